// The reader of text lists: text in, the first run of digits of each line out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zentrok {

// A line is read 1,019 characters at a time: a longer line comes in pieces, each read
// as a line of its own.
inline constexpr std::size_t kLineMaxChars = 1019;
// The longest number a run gives: of a longer run of digits the last 128 are kept.
inline constexpr std::size_t kMaxRunDigits = 128;

// A text list open for reading through a caller's buffer, so that scanning a list costs
// no call per line. Its state is the reader's (list_attach sets it; the calls below read
// and advance it); a caller asks it what the reading found.
class ListStream {
public:
    ListStream();
    ListStream(const ListStream&) = delete;
    ListStream& operator=(const ListStream&) = delete;

    // Whether a read failed (not the end of the file).
    bool failed() const;
    // The line that ended the list (from 1), 0 if none did.
    std::uint64_t end_line() const;
    // The lines skipped whole that hold a digit, and the first of them (from 1, 0 if none).
    std::uint64_t skipped_digit_lines() const;
    std::uint64_t first_skipped_line() const;

private:
    friend struct ListState;
    alignas(std::uint64_t) unsigned char state_[96];
};
// The smallest buffer: room for a few line pieces between two reads.
inline constexpr std::size_t kListBufferMin = 4096;
inline constexpr std::size_t kListBufferSize = std::size_t{1} << 20;

// Gives: `list` reading `file` from where it stands through `buffer` (`capacity` >=
// kListBufferMin bytes).
void list_attach(ListStream* list, std::FILE* file, unsigned char* buffer, std::size_t capacity);

// One number of the list as its text holds it.
struct DigitRun {
    const unsigned char* digits;  // '0'..'9', most significant first, leading zeros kept;
                                  // inside the list's buffer until the next read
    std::size_t count;            // 1..kMaxRunDigits
    std::size_t column;           // bytes of its line piece before the run's first digit
    std::uint64_t line;           // the line of the piece, from 1
    const unsigned char* piece;   // the line piece, in the list's buffer like `digits`
    std::size_t piece_size;       // its bytes before its line feed
};

// Whether the run is all its line piece holds but for blanks, one sign before it and
// line ends: false for "# 9 digits", "1,997", "1 997" or "1<TAB>196".
bool run_stands_alone(const DigitRun* run);

// Gives the next number of the list: true with `run` filled; false when the list has
// ended: at the end of the file, on a read error (list->failed()), or at a line that ends
// the list (list->end_line()): one whose first byte is 0x20 or above and which reaches a
// byte below 0x20 (its line end, say) or the end of its piece before any digit.
// Lines whose first byte is below 0x20 (empty lines, a leading tab) are skipped whole;
// those that hold a digit are counted in the list's skipped_digit_lines.
// Never reads outside the list's buffer, whatever the text holds.
bool read_digit_run(ListStream* list, DigitRun* run);

// The fast path of a list scan: takes the lines from the next one on while each is 1..19
// digits, the first not '0', ended by a line feed, and the buffer holds 24 bytes from its
// start; up to `room` lines. Gives their positions (position_of_digits) and returns how
// many it took; every other line is left to read_digit_run.
std::size_t read_plain_positions(ListStream* list, std::uint64_t* positions, std::size_t room);

// Buffers the first `size` bytes of the list (fewer when it is shorter; `size` at most the
// buffer's capacity) and gives the bytes buffered, none of them taken: what a caller may
// look at before the list is read.
std::size_t list_peek(ListStream* list, std::size_t size, const unsigned char** bytes);

// After a line that ended the list (end_line() not 0): true when more than line ends,
// blanks and tabs follows it. Reads no further than it needs: up to the first such byte,
// and of a stream that cannot seek (a pipe, which may never end) at most one buffer more.
// Gives *rest, the bytes that followed that line, when the stream seeks (a file), else
// kUnknownRest (a pipe, even one that ended within that buffer).
inline constexpr std::uint64_t kUnknownRest = UINT64_MAX;
bool list_text_after_end(ListStream* list, std::uint64_t* rest);

}  // namespace zentrok
