# The targets every build makes from murmel_core, whichever platform it is for:
# the composition root (start-up, the plugin list, the setup step), and the
# headless host, the back end without windows for tests and scripts.
file(GLOB MURMEL_APP_SOURCES CONFIGURE_DEPENDS src/app/*.cpp)
add_library(murmel_app STATIC ${MURMEL_APP_SOURCES})
target_link_libraries(murmel_app PUBLIC murmel_core)

file(GLOB MURMEL_HEADLESS_SOURCES CONFIGURE_DEPENDS src/framework/headless/*.cpp)
add_executable(murmel-invoke src/main/invoke.cpp ${MURMEL_HEADLESS_SOURCES})
target_link_libraries(murmel-invoke PRIVATE murmel_app)
