// The standard output as a run's output and the standard input as its input.
#pragma once

#include <cstdio>

namespace zentrok {

// Whether `path` stands for the standard output: "-", "/dev/stdout" or "/dev/fd/1".
bool names_standard_output(const char* path);
// Whether `path` stands for the standard input: "-".
bool names_standard_input(const char* path);

// Once called with an output that names the standard output, the console goes to the
// standard error, so that the data alone reach the standard output. The entry calls it
// before its first line.
void route_console_for(const char* output);

// The stream of the data on the standard output, routing the console first if that was
// not done; null when it cannot be had. Taken once: the caller closes it.
std::FILE* take_standard_output();

}  // namespace zentrok
