# 32-bit Windows executables with Debian's g++-mingw-w64-i686.
set(CMAKE_SYSTEM_PROCESSOR i686)
# Doubles are computed as doubles (SSE2), not in the wider x87 registers, so that floating
# point gives what the 64-bit build gives: the time estimate 1 / 49 x 49 stays below 1.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(ZENTROK_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
