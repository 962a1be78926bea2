# Cross-building the Windows program on Debian with mingw-w64 (posix thread model: std::thread
# needs it with this GCC). Used for the program and for the libraries built from source.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VESK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VESK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VESK_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VESK_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VESK_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Libraries come from the mingw sysroot and the cross-built prefix (VESK_WIN_DEPS), never from
# the build machine's own folders.
set(CMAKE_FIND_ROOT_PATH /usr/${VESK_MINGW_TRIPLE})
if(DEFINED ENV{VESK_WIN_DEPS})
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{VESK_WIN_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run through Wine's 64-bit loader.
find_program(VESK_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VESK_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VESK_WINE64})
endif()
