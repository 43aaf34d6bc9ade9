# What both MinGW-w64 toolchain files share; ZEGAR_MINGW_TRIPLET names the target.
find_program(CMAKE_CXX_COMPILER NAMES ${ZEGAR_MINGW_TRIPLET}-g++-win32 ${ZEGAR_MINGW_TRIPLET}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ZEGAR_MINGW_TRIPLET}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEGAR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The static zlib, so that the executable needs no DLL beyond those of Windows.
set(ZLIB_USE_STATIC_LIBS ON)
set(ZLIB_LIBRARY /usr/${ZEGAR_MINGW_TRIPLET}/lib/libz.a CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR /usr/${ZEGAR_MINGW_TRIPLET}/include CACHE PATH "")

# On MinGW the stack protector and the fortified functions of the hardened build live in libssp,
# which the driver links (statically with -static) when the flag is also given at link time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fstack-protector-strong")
