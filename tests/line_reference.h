// The list reader written the plain way, shared by the tests and the fuzz targets as the
// reference that read_number must match byte for byte: lines taken with fgets, each
// scanned for its first run of digits; a zero byte ends a line's text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "seed/packed_number.h"

namespace line_reference {

using namespace zentrok;

// read_number's rules and result over the lines of a C stream.
inline int read_number(std::FILE* file, PackedNumber* number) {
    std::memset(number->bytes, 0, sizeof number->bytes);
    char line[kLineMaxChars + 1];
    do {
        if (std::fgets(line, static_cast<int>(sizeof line), file) == nullptr) return 0;
    } while (static_cast<unsigned char>(line[0]) < 0x20);
    std::size_t first = 0;
    while (line[first] < '0' || line[first] > '9') {
        if (static_cast<unsigned char>(line[first]) < 0x20) return 0;
        ++first;
    }
    std::size_t last = first;
    while (line[last] >= '0' && line[last] <= '9') ++last;
    std::size_t packed = 0;
    for (std::size_t i = last; i > first && packed < kMaxDigits; --i, ++packed) {
        const auto digit = static_cast<std::uint8_t>(line[i - 1] - '0');
        number->bytes[packed / 2] |= static_cast<std::uint8_t>(packed % 2 ? digit << 4 : digit);
    }
    return static_cast<int>(packed) + (packed % 2 == 1 && first > 0 ? 1 : 0);
}

}  // namespace line_reference
