# What the two MinGW-w64 toolchains share. The including file sets ZENTROK_MINGW_TRIPLET.
set(CMAKE_SYSTEM_NAME Windows)
# The compilers of the POSIX thread model: the win32 model of GCC 12 has no std::mutex,
# which GoogleTest needs.
set(CMAKE_C_COMPILER ${ZENTROK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZENTROK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZENTROK_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZENTROK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A static executable carries its C++ runtime with it, so it runs from any folder, and
# under Wine, without the compiler's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
