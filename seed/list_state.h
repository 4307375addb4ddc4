// The state of a list being read, behind ListStream: the reader's, and a test's that
// sets a list back to its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include <zentrok/list_reader.h>

namespace zentrok {

struct ListState {
    std::FILE* file = nullptr;
    unsigned char* buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t begin = 0;       // next unread byte in buffer
    std::size_t end = 0;         // one past the last buffered byte
    bool at_end = false;         // the file has delivered its last byte into the buffer
    bool failed = false;         // a read failed (not the end of the file)
    std::uint64_t lines = 0;     // line ends passed so far
    std::uint64_t end_line = 0;  // the line that ended the list (from 1), 0 if none did
    std::uint64_t skipped_digit_lines = 0;  // lines skipped whole that hold a digit
    std::uint64_t first_skipped_line = 0;   // the first of them (from 1), 0 if none

    static ListState* of(ListStream* list) {
        return std::launder(reinterpret_cast<ListState*>(list->state_));
    }
    static const ListState* of(const ListStream* list) {
        return std::launder(reinterpret_cast<const ListState*>(list->state_));
    }
};

}  // namespace zentrok
