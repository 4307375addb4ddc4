#include "cli/messages.h"

#include <cstdio>
#include <cstring>

namespace zentrok {

namespace {

void say_reason(int reason) {
    if (reason != 0) std::printf("(%s)\n", std::strerror(reason));
}

}  // namespace

void say_cannot_open_input(const char* input, int reason) {
    std::printf("Cannot open \"%s\" for input.\n", input);
    say_reason(reason);
}

void say_cannot_read(const char* input, int reason) {
    std::printf("Cannot read \"%s\".\n", input);
    say_reason(reason);
}

void say_cannot_open_output(const char* output, int reason) {
    std::printf("Cannot open \"%s\" for output.\n", output);
    say_reason(reason);
}

void say_cannot_write(const char* output, int reason) {
    std::printf("Cannot write \"%s\".\n", output);
    say_reason(reason);
}

}  // namespace zentrok
