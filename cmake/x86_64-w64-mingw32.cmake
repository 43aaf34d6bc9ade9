# The same executable for 64-bit Windows (g++-mingw-w64-x86-64). Only the tests use it: where
# the machine cannot run 32-bit Linux programs, Wine runs only 64-bit Windows ones.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ZEGAR_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
