// Mode d: unpacks a packed file into a text list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "expand/text_writer.h"

// How decode_codes ended.
inline constexpr int kDecodeEnd = 0;         // the code stream ended
inline constexpr int kDecodeBadLead = 1;     // an invalid lead byte stopped it
inline constexpr int kDecodeReadError = 2;   // reading `input` failed
inline constexpr int kDecodeWriteError = 3;  // writing `output` failed

// Decodes the gap codes from where `input` (binary) stands to its end, walking the
// enumeration from the zero seed: each code g moves the walk g + 1 seeds on (any value a
// five-byte code holds, up to 2^32 - 1, is taken as it is) and writes the smallest
// member of the seed reached as one line (write_seed_line, ending in kLineEnd) to
// `output`, which is binary. Reads through `read_buffer` (`read_size` bytes, at least
// kMaxGapCodeSize) and collects the lines in `line_buffer` (kOutputBufferSize bytes),
// written out in pieces of kWritePiece bytes. A code cut short by the end of the file
// gives no line. A failed read stops the loop once the bytes it delivered are decoded.
// The lines collected are written out on every return, so the lines before an invalid
// lead byte or a read error stay in `output`; a failed write makes the result
// kDecodeWriteError whatever else happened. *lines receives the lines decoded. Does not
// flush or close `output`.
int decode_codes(std::FILE* input, std::uint8_t* read_buffer, std::size_t read_size,
                 std::FILE* output, char* line_buffer, std::int64_t* lines);

// Checks the digest of the packed file at `input_path`, then writes the smallest member
// of every stored seed, one line each in enumeration order, to `output_path` (the
// platform's text line ends), and compares the lines written with the count the file
// declares. The output is opened only after the digest is found correct; an input that
// is not a regular file (a pipe, a device), a file shorter than its 512-byte info block,
// or an output path that names the input file, is refused before it. `work` is the
// entry's work buffer (kWorkBufferSize bytes). Reports every step and failure on
// standard output; after a read or write failure neither count message is printed.
// Always returns 0.
int expand_list(const char* input_path, const char* output_path, std::uint8_t* work);
