#include "seed/packed_number.h"

#include <cstring>

namespace zentrok {

namespace {

// Makes at least one whole line piece (kLineMaxChars bytes, or what is left of the file)
// contiguous from list->begin, so that a piece never straddles a refill.
void refill(ListStream* list) {
    const std::size_t rest = list->end - list->begin;
    if (rest != 0 && list->begin != 0) {
        std::memmove(list->buffer, list->buffer + list->begin, rest);
    }
    list->begin = 0;
    list->end = rest;
    const std::size_t want = list->capacity - rest;
    const std::size_t got = std::fread(list->buffer + rest, 1, want, list->file);
    list->end += got;
    if (got < want) {
        list->at_end = 1;
        if (std::ferror(list->file)) list->failed = 1;
    }
}

inline bool is_digit(unsigned char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

}  // namespace

void list_attach(ListStream* list, std::FILE* file, unsigned char* buffer, std::size_t capacity) {
    list->file = file;
    list->buffer = buffer;
    list->capacity = capacity;
    list->begin = 0;
    list->end = 0;
    list->at_end = 0;
    list->failed = 0;
    list->lines = 0;
    list->end_line = 0;
}

bool list_rewind(ListStream* list) {
    list->begin = 0;
    list->end = 0;
    if (std::fseek(list->file, 0, SEEK_SET) != 0) {
        list->at_end = 1;
        list->failed = 1;
        return false;
    }
    std::clearerr(list->file);
    list->at_end = 0;
    list->failed = 0;
    list->lines = 0;
    list->end_line = 0;
    return true;
}

// Where the piece that starts at `start` ends, searching from `from`: behind its newline,
// or at `limit` (the piece's longest length).
inline std::size_t piece_end(ListStream* list, const unsigned char* start, std::size_t from,
                             std::size_t limit) {
    const void* newline = std::memchr(start + from, '\n', limit - from);
    if (newline == nullptr) return limit;
    ++list->lines;
    return static_cast<std::size_t>(static_cast<const unsigned char*>(newline) - start) + 1;
}

int read_digit_run(ListStream* list, DigitRun* run) {
    // One scan of each piece: the digits are found, then only the rest of the piece is
    // searched for its newline.
    for (;;) {
        if (list->end - list->begin < kLineMaxChars && !list->at_end) refill(list);
        const std::size_t available = list->end - list->begin;
        if (available == 0) return 0;
        const unsigned char* start = list->buffer + list->begin;
        const std::size_t limit = available < kLineMaxChars ? available : kLineMaxChars;
        if (start[0] < 0x20) {
            list->begin += piece_end(list, start, 0, limit);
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
            return 0;
        }
        std::size_t last = first;
        while (last < limit && is_digit(start[last])) ++last;
        list->begin += piece_end(list, start, last, limit);
        const std::size_t kept = last - first < kMaxDigits ? last - first : kMaxDigits;
        run->digits = start + last - kept;
        run->count = kept;
        run->begins_line = first == 0 ? 1 : 0;
        return 1;
    }
}

int list_text_after_end(ListStream* list, std::uint64_t* rest) {
    *rest = 0;
    int text = 0;
    for (;;) {
        for (std::size_t i = list->begin; i < list->end; ++i) {
            const unsigned char c = list->buffer[i];
            if (c != '\n' && c != '\r' && c != ' ' && c != '\t') text = 1;
        }
        *rest += list->end - list->begin;
        list->begin = list->end;
        if (list->at_end) return text;
        refill(list);
    }
}

void pack_digits(const unsigned char* digits, std::size_t count, PackedNumber* number) {
    std::memset(number->bytes, 0, sizeof number->bytes);
    if (count > kMaxDigits) {
        digits += count - kMaxDigits;
        count = kMaxDigits;
    }
    // Digit k (from the units) goes to bits 4k mod 64 of word k / 16, gathered in a
    // register and stored as a whole word: seed_of_number reads the number back a word
    // at a time, and a word load of bytes stored one by one waits for the stores.
    const unsigned char* digit = digits + count;
    std::uint64_t word = 0;
    unsigned shift = 0;
    std::uint8_t* out = number->bytes;
    for (std::size_t k = 0; k < count; ++k) {
        --digit;
        word |= std::uint64_t{static_cast<unsigned char>(*digit - '0')} << shift;
        shift += 4;
        if (shift == 64) {
            std::memcpy(out, &word, sizeof word);
            out += sizeof word;
            word = 0;
            shift = 0;
        }
    }
    if (shift != 0) std::memcpy(out, &word, sizeof word);
}

int read_number(ListStream* list, PackedNumber* number) {
    DigitRun run;
    if (read_digit_run(list, &run) == 0) {
        std::memset(number->bytes, 0, sizeof number->bytes);
        return 0;
    }
    pack_digits(run.digits, run.count, number);
    const bool odd_inside_line = (run.count & 1) != 0 && run.begins_line == 0;
    return static_cast<int>(run.count) + (odd_inside_line ? 1 : 0);
}

}  // namespace zentrok
