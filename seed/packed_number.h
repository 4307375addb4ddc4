// Decimal numbers as the list holds them, and the reader of text lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// 128 decimal digits, two a byte: byte k holds digit 2k in its low nibble and
// digit 2k+1 in its high nibble, digit 0 being the units digit. Every nibble is 0..9.
struct PackedNumber {
    std::uint8_t bytes[64];
};
static_assert(sizeof(PackedNumber) == 64);

// A line is read with a limit of 1,020 bytes including the terminating zero, into a
// 1,024-byte line buffer: at most 1,019 characters at a time. A longer line comes in
// pieces, each a line of its own.
inline constexpr std::size_t kLineBufferSize = 1024;
inline constexpr std::size_t kLineReadLimit = 1020;
inline constexpr std::size_t kLineMaxChars = kLineReadLimit - 1;

// A text list open for reading, with a large buffer of its own so that scanning a
// list costs no call per line. The caller owns `file` and `buffer` (at least
// kListBufferMin bytes); list_open/list_close handle both for the usual case.
struct ListStream {
    std::FILE* file;
    unsigned char* buffer;
    std::size_t capacity;
    std::size_t begin;  // next unread byte in buffer
    std::size_t end;    // one past the last buffered byte
    int at_end;         // the file has delivered its last byte into the buffer
    int failed;         // a read failed (not the end of the file)
    // What the pass since the last rewind has read: its bytes and a hash of them, and
    // the same of a pass remembered for comparison.
    std::uint64_t pass_bytes;
    std::uint64_t pass_hash;
    std::uint64_t remembered_bytes;
    std::uint64_t remembered_hash;
    int remembered;
};
inline constexpr std::size_t kListBufferMin = 4 * kLineBufferSize;
inline constexpr std::size_t kListBufferSize = std::size_t{1} << 20;

// Wraps an open stream and a caller's buffer of `capacity` >= kListBufferMin bytes.
void list_attach(ListStream* list, std::FILE* file, unsigned char* buffer, std::size_t capacity);

// Sets the list back to its first byte. Returns 0, or -1 when the stream cannot be
// rewound (a pipe); the list then reads as ended.
int list_rewind(ListStream* list);

// The passes over a list must all read the same bytes. list_remember_pass keeps what the
// pass since the last rewind has read; list_pass_repeated then tells whether the pass
// since the latest rewind read exactly that again (1), or the file changed between the
// two (0). Without a remembered pass every pass counts as repeated.
void list_remember_pass(ListStream* list);
int list_pass_repeated(const ListStream* list);

// Reads the next number of the list into `number`, which is set to zero first, also
// when the list has ended. Lines whose first byte is below 0x20 (unsigned) are skipped
// whole; in any other line the first run of digits is the number, reduced to its last
// 128 digits; a line with a control byte before its first digit ends the list.
// Returns 0 when the list has ended (end of file, read error or such a line), else
// the count of digit positions taken from the line (1..128; the digits packed, plus
// one when an odd count of digits was packed and the run does not begin the line).
// Never reads or writes outside the list's buffer and `number`.
int read_number(ListStream* list, PackedNumber* number);
