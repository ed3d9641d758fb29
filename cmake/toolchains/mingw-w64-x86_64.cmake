# Cross build for 64-bit Windows with Debian's mingw-w64 compilers.
# The posix thread model is required: the win32 one has no std::thread and an
# incomplete std::future.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MURMEL_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${MURMEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MURMEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MURMEL_MINGW_TRIPLE}-windres)

# Look for libraries and headers only in the mingw tree and the prefixes of
# the cross-built libraries, never in the build machine's /usr.
# MURMEL_MINGW_PREFIXES: the prefixes of scripts/mingw-libs, a ";" list.
set(CMAKE_FIND_ROOT_PATH /usr/${MURMEL_MINGW_TRIPLE} ${MURMEL_MINGW_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run their programs through Wine.
find_program(MURMEL_WINE wine)
if(MURMEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MURMEL_WINE})
endif()
