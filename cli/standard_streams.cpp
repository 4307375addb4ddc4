/*
 * Keeps a run's data apart from its console text when both would use standard output, and gives
 * the data stream to one taker.
 */
#include "cli/standard_streams.h"

#include <cstring>

#include "cli/platform.h"

namespace zentrok {

namespace {

std::FILE* data_stream = nullptr;
bool routed = false;

}  // namespace

bool names_standard_output(const char* path) {
    return std::strcmp(path, "-") == 0 || std::strcmp(path, "/dev/stdout") == 0 ||
           std::strcmp(path, "/dev/fd/1") == 0;
}

bool names_standard_input(const char* path) {
    return std::strcmp(path, "-") == 0;
}

void route_console_for(const char* output) {
    // A second move would duplicate descriptor 1 when it already leads to standard error, sending
    // the data there.
    if (routed || !names_standard_output(output)) return;
    routed = true;
    data_stream = move_console_to_standard_error();
}

std::FILE* take_standard_output() {
    route_console_for("-");
    std::FILE* stream = data_stream;
    data_stream = nullptr;
    return stream;
}

}  // namespace zentrok
