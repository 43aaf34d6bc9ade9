# Cross build of the 32-bit Windows executable with Debian's MinGW-w64 (g++-mingw-w64-i686,
# libz-mingw-w64-dev). The win32 thread model is enough: the program has one thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(ZEGAR_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
