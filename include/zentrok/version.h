// The release of the library and the program.
#pragma once

#define ZENTROK_VERSION_MAJOR 3
#define ZENTROK_VERSION_MINOR 767
#define ZENTROK_VERSION_PATCH 0
// The release as the program's banner shows it: major.minor, then the build.
#define ZENTROK_VERSION_STRING "3.767b1"
// One number that grows with each release, for #if.
#define ZENTROK_VERSION_NUMBER \
    (ZENTROK_VERSION_MAJOR * 1000000 + ZENTROK_VERSION_MINOR * 1000 + ZENTROK_VERSION_PATCH)
