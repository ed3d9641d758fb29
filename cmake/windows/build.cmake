# The Windows build: cross-compiled with mingw-w64 (cmake/toolchains/) into
# its own build folder, tested under Wine. scripts/setup --all configures it after
# the Linux build, whose generated sources (asset table, default icon) it
# reuses, and with the prefixes of the cross-built libraries (scripts/mingw-libs).
set(MURMEL_HOST_BUILD_DIR "${CMAKE_SOURCE_DIR}/build" CACHE PATH
    "The Linux build whose generated sources this build compiles in")

# One self-contained program file: libstdc++, libgcc and winpthread are linked in.
add_link_options(-static)
add_compile_definitions(UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00
  # Program files have no indirect functions, so no per-CPU clones either.
  MURMEL_NO_TARGET_CLONES)

# Header-only libraries of the build machine, reached through links so that
# the rest of /usr/include stays out of the cross build.
set(MURMEL_HEADER_LINKS ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${MURMEL_HEADER_LINKS})
foreach(entry nlohmann asio asio.hpp)
  if(NOT EXISTS ${MURMEL_HEADER_LINKS}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${MURMEL_HEADER_LINKS}/${entry} SYMBOLIC)
  endif()
endforeach()
add_library(murmel_header_only INTERFACE)
target_include_directories(murmel_header_only SYSTEM INTERFACE ${MURMEL_HEADER_LINKS})

# Cross-built static libraries (their prefixes are on CMAKE_FIND_ROOT_PATH).
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(CURL REQUIRED CONFIG)
# Each library becomes an imported one that links the next after it, so the
# linker sees them in the order given (users before what they use).
function(murmel_static_library target header)
  find_path(${target}_INCLUDE ${header} REQUIRED)
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${${target}_INCLUDE})
  set(previous ${target})
  foreach(name ${ARGN})
    find_library(${target}_${name} NAMES lib${name}.a REQUIRED)
    add_library(${target}_${name}_imported STATIC IMPORTED)
    set_target_properties(${target}_${name}_imported PROPERTIES IMPORTED_LOCATION ${${target}_${name}})
    target_link_libraries(${previous} INTERFACE ${target}_${name}_imported)
    set(previous ${target}_${name}_imported)
  endforeach()
endfunction()
murmel_static_library(murmel_zstd zstd.h zstd)
murmel_static_library(murmel_brotli brotli/decode.h brotlienc brotlidec brotlicommon)

set(MURMEL_WIN32_LIBRARIES ole32 shell32 uuid user32 kernel32 advapi32 bcrypt wintrust crypt32 winmm version)

# The back end: the portable sources with the Windows platform layer, and the
# sources the Linux build generated (asset table, default icon).
file(GLOB MURMEL_WIN_CORE_SOURCES CONFIGURE_DEPENDS
  src/lib/*.cpp src/shell/*.cpp src/commands/*.cpp src/pipeline/*.cpp
  src/speech/*.cpp src/output/*.cpp src/context/*.cpp src/framework/*.cpp
  src/framework/plugins/*.cpp
  src/platform/*.cpp src/platform/windows/*.cpp)
set(MURMEL_HOST_GENERATED ${MURMEL_HOST_BUILD_DIR}/generated)
add_library(murmel_core STATIC ${MURMEL_WIN_CORE_SOURCES}
  ${MURMEL_HOST_GENERATED}/embedded_assets.cpp ${MURMEL_HOST_GENERATED}/default_icon.cpp)
target_include_directories(murmel_core PUBLIC src)
# The speech toolkit this build ships: 1.12.37, since no 1.12.6-1.12.9 exists
# for Windows (speech/sherpa_records.h has its recogniser record).
target_compile_definitions(murmel_core PUBLIC MURMEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  MURMEL_SHERPA_ONNX_VERSION="1.12.37" MURMEL_SHERPA_ONNX_LIBRARY="sherpa-onnx-c-api.dll")
target_link_libraries(murmel_core PUBLIC murmel_header_only CURL::libcurl murmel_zstd murmel_brotli
  BZip2::BZip2 ZLIB::ZLIB Threads::Threads ${MURMEL_WIN32_LIBRARIES})

include(cmake/common/app_targets.cmake)

# The program file's identity: version resource, icon group 32512 (the default
# window icon, 128 x 128 at 32 bits, from the Linux build's rendering), the
# common-controls manifest, and the packaging marker's section.
enable_language(RC)
set(MURMEL_ICON_FILE ${CMAKE_BINARY_DIR}/generated/murmel.ico)
set(MURMEL_MANIFEST_FILE ${CMAKE_SOURCE_DIR}/src/main/windows/identity.manifest)
add_custom_command(OUTPUT ${MURMEL_ICON_FILE}
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/make_ico.py ${MURMEL_HOST_GENERATED}/default_icon.png ${MURMEL_ICON_FILE}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_ico.py ${MURMEL_HOST_GENERATED}/default_icon.png
  COMMENT "Wrapping the default window icon as the program's icon")
configure_file(src/main/windows/identity.rc.in ${CMAKE_BINARY_DIR}/generated/identity.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/identity.rc PROPERTIES
  OBJECT_DEPENDS "${MURMEL_ICON_FILE};${MURMEL_MANIFEST_FILE}")
add_library(murmel_identity OBJECT ${CMAKE_BINARY_DIR}/generated/identity.rc src/main/windows/package_marker.cpp)
target_include_directories(murmel_identity PRIVATE src)
# Both program files carry it (murmel.exe in webview2.cmake).
target_link_libraries(murmel-invoke PRIVATE murmel_identity)

# The speech toolkit's DLLs go into lib/ beside the programs.
set(MURMEL_SHERPA_WIN_DIR "${MURMEL_THIRD_PARTY}/sherpa-onnx-win")
if(EXISTS "${MURMEL_SHERPA_WIN_DIR}/sherpa-onnx-c-api.dll")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  foreach(dll sherpa-onnx-c-api.dll onnxruntime.dll onnxruntime_providers_shared.dll)
    file(CREATE_LINK "${MURMEL_SHERPA_WIN_DIR}/${dll}" "${CMAKE_BINARY_DIR}/lib/${dll}" COPY_ON_ERROR)
  endforeach()
endif()

include(cmake/windows/webview2.cmake)

# The shipped program files carry no debug information (it lies beside them).
include(cmake/common/debug_files.cmake)
murmel_split_debug(murmel)
murmel_split_debug(murmel-invoke)

if(MURMEL_TESTS)
  enable_testing()
  add_subdirectory(tests/wine)
endif()
