# Installer launch on Linux: GIO opens a verified installer with the desktop's
# default handler.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(murmel_core PUBLIC PkgConfig::GIO)
