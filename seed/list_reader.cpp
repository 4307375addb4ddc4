// The reader of text lists: each line's first run of digits, straight from a large buffer.
#include <zentrok/list_reader.h>

#include <cstring>

#include "seed/list_state.h"
#include "seed/seed_record.h"

namespace zentrok {

namespace {

// Reads up to `more` bytes behind those buffered, after moving them to the front.
void read_more(ListState* list, std::size_t more) {
    const std::size_t rest = list->end - list->begin;
    if (rest != 0 && list->begin != 0) {
        std::memmove(list->buffer, list->buffer + list->begin, rest);
    }
    list->begin = 0;
    list->end = rest;
    const std::size_t got = std::fread(list->buffer + rest, 1, more, list->file);
    list->end += got;
    if (got < more) {
        list->at_end = true;
        if (std::ferror(list->file)) list->failed = true;
    }
}

// Makes at least one whole line piece (kLineMaxChars bytes, or what is left of the file)
// contiguous from list->begin, so that a piece never straddles a refill.
void refill(ListState* list) {
    read_more(list, list->capacity - (list->end - list->begin));
}

inline bool is_digit(unsigned char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

}  // namespace

ListStream::ListStream() {
    static_assert(sizeof(ListState) <= sizeof state_ && alignof(ListState) <= alignof(std::uint64_t),
                  "the state fits the room the header gives it");
    new (state_) ListState{};
}

bool ListStream::failed() const { return ListState::of(this)->failed; }
std::uint64_t ListStream::end_line() const { return ListState::of(this)->end_line; }
std::uint64_t ListStream::skipped_digit_lines() const {
    return ListState::of(this)->skipped_digit_lines;
}
std::uint64_t ListStream::first_skipped_line() const {
    return ListState::of(this)->first_skipped_line;
}

void list_attach(ListStream* stream, std::FILE* file, unsigned char* buffer, std::size_t capacity) {
    ListState* const list = ListState::of(stream);
    *list = ListState{};
    list->file = file;
    list->buffer = buffer;
    list->capacity = capacity;
}

// Where the piece that starts at `start` ends, searching from `from`: behind its newline,
// or at `limit` (the piece's longest length).
inline std::size_t piece_end(ListState* list, const unsigned char* start, std::size_t from,
                             std::size_t limit) {
    const void* newline = std::memchr(start + from, '\n', limit - from);
    if (newline == nullptr) return limit;
    ++list->lines;
    return static_cast<std::size_t>(static_cast<const unsigned char*>(newline) - start) + 1;
}

bool read_digit_run(ListStream* stream, DigitRun* run) {
    ListState* const list = ListState::of(stream);
    // One scan of each piece: the digits are found, then only the rest of the piece is
    // searched for its newline.
    for (;;) {
        if (list->end - list->begin < kLineMaxChars && !list->at_end) refill(list);
        const std::size_t available = list->end - list->begin;
        if (available == 0) return false;
        const unsigned char* start = list->buffer + list->begin;
        const std::size_t limit = available < kLineMaxChars ? available : kLineMaxChars;
        if (start[0] < 0x20) {
            const std::uint64_t line = list->lines + 1;
            const std::size_t end = piece_end(list, start, 0, limit);
            std::size_t i = 0;
            while (i < end && !is_digit(start[i])) ++i;
            if (i < end && list->skipped_digit_lines++ == 0) list->first_skipped_line = line;
            list->begin += end;
            continue;
        }
        // A control byte before the first digit (the newline, or the end of a piece
        // that stands for the line buffer's terminating zero) ends the list.
        std::size_t first = 0;
        while (first < limit && !is_digit(start[first])) {
            if (start[first] < 0x20) break;
            ++first;
        }
        if (first == limit || !is_digit(start[first])) {
            list->end_line = list->lines + 1;
            list->begin += piece_end(list, start, first, limit);
            return false;
        }
        std::size_t last = first;
        while (last < limit && is_digit(start[last])) ++last;
        run->line = list->lines + 1;
        const std::size_t end = piece_end(list, start, last, limit);
        list->begin += end;
        const std::size_t kept = last - first < kMaxRunDigits ? last - first : kMaxRunDigits;
        run->digits = start + last - kept;
        run->count = kept;
        run->column = first;
        run->piece = start;
        run->piece_size = start[end - 1] == '\n' ? end - 1 : end;
        return true;
    }
}

std::size_t read_plain_positions(ListStream* stream, std::uint64_t* positions, std::size_t room) {
    ListState* const list = ListState::of(stream);
    std::size_t taken = 0;
    const std::size_t lines = positions_of_plain_lines(
        list->buffer + list->begin, list->end - list->begin, positions, room, &taken);
    list->begin += taken;
    list->lines += lines;
    return lines;
}

bool run_stands_alone(const DigitRun* run) {
    bool signed_run = false;
    for (std::size_t i = 0; i < run->column; ++i) {
        const unsigned char c = run->piece[i];
        if (c == ' ') continue;
        if ((c != '+' && c != '-') || signed_run) return false;
        signed_run = true;
    }
    const std::size_t after = static_cast<std::size_t>(run->digits - run->piece) + run->count;
    for (std::size_t i = after; i < run->piece_size; ++i) {
        const unsigned char c = run->piece[i];
        if (c != ' ' && c != '\t' && c != '\r') return false;
    }
    return true;
}

std::size_t list_peek(ListStream* stream, std::size_t size, const unsigned char** bytes) {
    ListState* const list = ListState::of(stream);
    // No more than asked for: a pipe may hold back the rest for long.
    const std::size_t held = list->end - list->begin;
    if (held < size && !list->at_end) read_more(list, size - held);
    *bytes = list->buffer + list->begin;
    return list->end - list->begin;
}

bool list_text_after_end(ListStream* stream, std::uint64_t* rest) {
    ListState* const list = ListState::of(stream);
    // Whether the bytes buffered and not yet looked at hold text; all are then taken.
    const auto text_taken = [list] {
        bool text = false;
        for (std::size_t i = list->begin; i < list->end && !text; ++i) {
            const unsigned char c = list->buffer[i];
            text = c != '\n' && c != '\r' && c != ' ' && c != '\t';
        }
        list->begin = list->end;
        return text;
    };
    const std::uint64_t buffered = list->end - list->begin;
    *rest = kUnknownRest;
    // A file that seeks tells its size; a pipe does not, even when its end happens to be
    // buffered already.
    const long at = std::ftell(list->file);
    const bool seeks = at >= 0 && (list->at_end || std::fseek(list->file, 0, SEEK_END) == 0);
    if (seeks && list->at_end) {
        *rest = buffered;
    } else if (seeks) {
        const long size = std::ftell(list->file);
        if (size >= at) *rest = buffered + static_cast<std::uint64_t>(size - at);
        if (std::fseek(list->file, at, SEEK_SET) != 0) {
            list->failed = true;
            return false;
        }
    }
    for (int buffers = 0;; ++buffers) {
        if (text_taken()) return true;
        if (list->at_end || (!seeks && buffers == 1)) break;
        refill(list);
    }
    return false;
}

}  // namespace zentrok
