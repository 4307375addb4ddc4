#include "cli/messages.h"

#include <cstdio>

namespace zentrok {

void say_cannot_open_input(const char* input) {
    std::printf("Cannot open \"%s\" for input.\n", input);
}

void say_cannot_read(const char* input) {
    std::printf("Cannot read \"%s\".\n", input);
}

void say_cannot_open_output(const char* output) {
    std::printf("Cannot open \"%s\" for output.\n", output);
}

void say_cannot_write(const char* output) {
    std::printf("Cannot write \"%s\".\n", output);
}

}  // namespace zentrok
