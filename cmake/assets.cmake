# The embedded front end: Vite builds web/ into the build tree, then
# tools/asset_packer compresses every file into the perfect-hash asset table
# that murmel_core compiles in. The default window icon is rendered from its
# SVG with rsvg-convert and embedded as RGBA pixels.
find_program(NPM_EXECUTABLE npm REQUIRED)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

set(MURMEL_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(MURMEL_WEB_DIST ${CMAKE_BINARY_DIR}/web-dist)
set(MURMEL_GENERATED ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${MURMEL_GENERATED})

add_executable(asset_packer tools/asset_packer.cpp src/context/perfect_hash.cpp)
target_include_directories(asset_packer PRIVATE src)
target_link_libraries(asset_packer PRIVATE PkgConfig::BROTLI)

add_executable(icon_pixels tools/icon_pixels.cpp)
target_link_libraries(icon_pixels PRIVATE PkgConfig::GDK_PIXBUF)

file(GLOB_RECURSE MURMEL_WEB_SOURCES CONFIGURE_DEPENDS
  ${MURMEL_WEB_DIR}/src/* ${MURMEL_WEB_DIR}/public/*)
list(APPEND MURMEL_WEB_SOURCES ${MURMEL_WEB_DIR}/index.html ${MURMEL_WEB_DIR}/package.json
  ${MURMEL_WEB_DIR}/package-lock.json ${MURMEL_WEB_DIR}/vite.config.ts ${MURMEL_WEB_DIR}/tsconfig.json)

# npm ci only when the dependencies are missing (scripts/setup normally ran it).
add_custom_command(
  OUTPUT ${MURMEL_WEB_DIST}/index.html
  COMMAND sh -c "[ -d node_modules ] || ${NPM_EXECUTABLE} ci --no-audit --no-fund --loglevel=error"
  COMMAND ${NPM_EXECUTABLE} run --silent build -- --outDir ${MURMEL_WEB_DIST} --logLevel warn
  WORKING_DIRECTORY ${MURMEL_WEB_DIR}
  DEPENDS ${MURMEL_WEB_SOURCES}
  COMMENT "Building the front end (Vite)"
  VERBATIM)

add_custom_command(
  OUTPUT ${MURMEL_GENERATED}/embedded_assets.cpp
  COMMAND asset_packer ${MURMEL_WEB_DIST} ${MURMEL_GENERATED}/embedded_assets.cpp
  DEPENDS asset_packer ${MURMEL_WEB_DIST}/index.html
  COMMENT "Packing the front end into the asset table")

add_custom_command(
  OUTPUT ${MURMEL_GENERATED}/default_icon.cpp
  COMMAND ${RSVG_CONVERT} -w 128 -h 128 ${CMAKE_SOURCE_DIR}/src/context/default_icon.svg
          -o ${MURMEL_GENERATED}/default_icon.png
  COMMAND icon_pixels ${MURMEL_GENERATED}/default_icon.png ${MURMEL_GENERATED}/default_icon.cpp
  DEPENDS icon_pixels ${CMAKE_SOURCE_DIR}/src/context/default_icon.svg
  COMMENT "Rendering the default window icon")

target_sources(murmel_core PRIVATE ${MURMEL_GENERATED}/embedded_assets.cpp ${MURMEL_GENERATED}/default_icon.cpp)
