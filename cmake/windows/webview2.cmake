# The Windows backend of the web-view framework (src/framework/win32): our
# own WebView2 declarations, loader, views, windows and run loop, with the
# portable framework and the compiled-in context (whose generated sources,
# the asset table and the icon pixels, come from the Linux build). No SDK and
# no loader DLL.
file(GLOB MURMEL_WIN32_FRAMEWORK_SOURCES CONFIGURE_DEPENDS
  src/framework/win32/*.cpp src/framework/*.cpp src/context/*.cpp)
list(APPEND MURMEL_WIN32_FRAMEWORK_SOURCES
  src/framework/plugins/page_events.cpp src/framework/plugins/plugin_args.cpp src/framework/plugins/monitors.cpp
  ${MURMEL_HOST_BUILD_DIR}/generated/embedded_assets.cpp ${MURMEL_HOST_BUILD_DIR}/generated/default_icon.cpp)
add_library(murmel_win32_framework STATIC ${MURMEL_WIN32_FRAMEWORK_SOURCES})
target_include_directories(murmel_win32_framework PUBLIC src)
# The brotli decoder needs its common part after it (curl's import lists them the other way round).
target_link_libraries(murmel_win32_framework PUBLIC murmel_win_platform ole32 shlwapi user32 gdi32 advapi32
  ${murmel_brotli_brotlidec} ${murmel_brotli_brotlicommon})
