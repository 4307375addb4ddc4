// The code stream of a packed file decoded into the lines of its classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "expand/text_writer.h"
#include "format/chunk_digest.h"
#include "format/status.h"

// Where the codes come from: a binary stream, read through `buffer` (`size` bytes, at
// least kMaxGapCodeSize), every byte read also added to `hasher` when it is given; or,
// with `file` null, the whole code stream in `buffer`, `size` bytes.
struct CodeSource {
    std::FILE* file;
    std::uint8_t* buffer;
    std::size_t size;
    ChunkHasher* hasher;
};

// Decodes the codes from where the stream stands to its end, walking the enumeration
// from the zero seed: a code g moves the walk g + 1 seeds on (any five-byte value, up to
// 2^32 - 1, as it is), and the seed reached gives one line (write_seed_line) to `text`.
// A code cut short by the end of the file gives no line. *lines receives the lines
// given. Returns ok at the end of the stream; bad_lead at an invalid lead byte and
// read_failed at a failed read, each after the lines before; write_failed when `text`
// cannot be written. Leaves the last lines in `text` (finish_text writes them).
Status decode_codes(CodeSource* source, TextWriter* text, std::int64_t* lines);

// Reads the stream to its end, adding every byte to the source's hasher.
// Returns ok, or read_failed.
Status hash_rest(CodeSource* source);
