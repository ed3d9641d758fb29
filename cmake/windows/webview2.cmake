# The Windows backend of the web-view framework (src/framework/win32): our
# own WebView2 declarations, loader, views, windows and run loop, with the
# portable framework and the compiled-in context (whose generated sources,
# the asset table and the icon pixels, come from the Linux build). No SDK and
# no loader DLL.
file(GLOB MURMEL_WIN32_FRAMEWORK_SOURCES CONFIGURE_DEPENDS src/framework/win32/*.cpp)
add_library(murmel_win32_framework STATIC ${MURMEL_WIN32_FRAMEWORK_SOURCES})
target_include_directories(murmel_win32_framework PUBLIC src)
# murmel_core brings the portable framework, the context and the generated sources.
target_link_libraries(murmel_win32_framework PUBLIC murmel_core ole32 shlwapi user32 gdi32 advapi32)

# The program: the composition root on this backend, a Windows (GUI) program
# with no console of its own.
add_executable(murmel WIN32 src/main/main.cpp)
target_link_libraries(murmel PRIVATE murmel_app murmel_win32_framework murmel_identity)
