// The list reader seen as numbers, for the tests and the fuzz targets: each entry packed
// as the seed arithmetic reads it.
#pragma once

#include <cstdio>
#include <cstring>

#include <zentrok/list_reader.h>

#include "seed/list_state.h"
#include "seed/packed_number.h"

namespace zentrok {

// The next number of `list` packed as the seed arithmetic reads it (zero first, also at
// the end), and the digit positions it takes: its digits, plus one when their count is
// odd and the run does not begin its line piece; 0 once the list has ended.
inline int read_number(ListStream* list, PackedNumber* number) {
    DigitRun run;
    if (!read_digit_run(list, &run)) {
        std::memset(number->bytes, 0, sizeof number->bytes);
        return 0;
    }
    pack_digits(run.digits, run.count, number);
    const bool odd_inside_line = (run.count & 1) != 0 && run.column != 0;
    return static_cast<int>(run.count) + (odd_inside_line ? 1 : 0);
}

// Sets the list back to its first byte: true; false when the stream cannot be rewound
// (a pipe), the list then reading as ended.
inline bool list_rewind(ListStream* stream) {
    ListState* const list = ListState::of(stream);
    list->begin = 0;
    list->end = 0;
    if (std::fseek(list->file, 0, SEEK_SET) != 0) {
        list->at_end = true;
        list->failed = true;
        return false;
    }
    std::clearerr(list->file);
    list->at_end = false;
    list->failed = false;
    list->lines = 0;
    list->end_line = 0;
    return true;
}

}  // namespace zentrok
