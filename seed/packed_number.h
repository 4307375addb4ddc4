// Decimal numbers as the list holds them, and the reader of text lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zentrok {

// 128 decimal digits, two a byte: byte k holds digit 2k in its low nibble and
// digit 2k+1 in its high nibble, digit 0 being the units digit. Every nibble is 0..9.
struct PackedNumber {
    std::uint8_t bytes[64];
};
static_assert(sizeof(PackedNumber) == 64);
inline constexpr std::size_t kMaxDigits = 2 * sizeof(PackedNumber);

// A line is read 1,019 characters at a time: a longer line comes in pieces, each read
// as a line of its own.
inline constexpr std::size_t kLineMaxChars = 1019;

// A text list open for reading through a large buffer, so that scanning a list costs
// no call per line. The caller owns `file` and `buffer`.
struct ListStream {
    std::FILE* file;
    unsigned char* buffer;
    std::size_t capacity;
    std::size_t begin;  // next unread byte in buffer
    std::size_t end;    // one past the last buffered byte
    int at_end;         // the file has delivered its last byte into the buffer
    int failed;         // a read failed (not the end of the file)
    std::uint64_t lines;     // line ends passed so far
    std::uint64_t end_line;  // the line that ended the list (from 1), 0 if none did
};
// The smallest buffer: room for a few line pieces between two reads.
inline constexpr std::size_t kListBufferMin = 4096;
inline constexpr std::size_t kListBufferSize = std::size_t{1} << 20;

// Wraps an open stream and a caller's buffer of `capacity` >= kListBufferMin bytes.
void list_attach(ListStream* list, std::FILE* file, unsigned char* buffer, std::size_t capacity);

// Sets the list back to its first byte. Returns true; false when the stream cannot be
// rewound (a pipe): the list then reads as ended.
bool list_rewind(ListStream* list);

// The next number of a list as its text holds it: the last (up to 128) digits of a
// line's first run of digits, most significant first, leading zeros included.
struct DigitRun {
    const unsigned char* digits;  // '0'..'9', inside the list's buffer until the next read
    std::size_t count;            // 1..128
    int begins_line;              // 1 when the run starts at the first byte of its line
};

// Reads the next number of the list with the line rules of read_number.
// Returns 1 with `run` filled; 0 when the list has ended (end of file, read error or a
// line that ends the list). Never reads outside the list's buffer.
int read_digit_run(ListStream* list, DigitRun* run);

// After a line that ended the list (end_line not 0): reads the stream to its end.
// *rest receives the bytes that followed that line.
// Returns 1 when any of them is more than line ends, blanks and tabs; else 0.
int list_text_after_end(ListStream* list, std::uint64_t* rest);

// Writes the number of `digits[0..count-1]` ('0'..'9', most significant first) into
// `number`, whole; of more than kMaxDigits digits the last kMaxDigits are kept.
void pack_digits(const unsigned char* digits, std::size_t count, PackedNumber* number);

// Reads the next number of the list into `number` (zero first, also at the end).
// Lines: one whose first byte is below 0x20 (unsigned) is skipped whole; in any other
// the first run of digits is the number, its last 128 digits kept; a control byte
// before the first digit ends the list.
// Returns the digit positions taken (1..128: the digits packed, plus one when their
// count is odd and the run does not begin the line); 0 when the list has ended (end of
// file, read error or such a line). Never reads or writes outside the list's buffer
// and `number`.
int read_number(ListStream* list, PackedNumber* number);

}  // namespace zentrok
