# The Windows backend of the web-view framework (src/framework/win32): our
# own WebView2 declarations, loader and views. No SDK and no loader DLL.
file(GLOB MURMEL_WIN32_FRAMEWORK_SOURCES CONFIGURE_DEPENDS src/framework/win32/*.cpp)
add_library(murmel_win32_framework STATIC ${MURMEL_WIN32_FRAMEWORK_SOURCES})
target_include_directories(murmel_win32_framework PUBLIC src)
target_link_libraries(murmel_win32_framework PUBLIC murmel_header_only ole32 shlwapi user32 advapi32)
