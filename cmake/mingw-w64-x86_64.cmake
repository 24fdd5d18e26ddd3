# Cross-builds gridpin's programs for 64-bit Windows with Debian's MinGW-w64
# compilers of the posix thread model (std::thread and std::mutex need it).
# Programs built with it run on Linux through wine, which the build uses to
# list the tests and ctest to run them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Debian's MinGW-w64 libraries (zlib among them), and libzip, which
# `scripts/setup windows` builds for MinGW into the source tree's build/.
set(GRIDPIN_MINGW_PREFIX ${CMAKE_CURRENT_LIST_DIR}/../build/mingw-w64-x86_64 CACHE PATH
    "Where scripts/setup windows puts the libraries it cross-builds (libzip)")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${GRIDPIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The wrapper the build folder gets (see the top CMakeLists.txt): wine with
# a prefix of the build's own, never the user's.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/run-under-wine)
