// The code stream of a packed file decoded into the lines of its classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "expand/text_writer.h"
#include "format/chunk_digest.h"
#include <zentrok/status.h>

namespace zentrok {

// Where the codes come from: a binary stream, read through `buffer` (`size` bytes, at
// least kMaxGapCodeSize), every byte read also added to `hasher` when it is given; or,
// with `file` null, the whole code stream in `buffer`, `size` bytes.
struct CodeSource {
    std::FILE* file;
    std::uint8_t* buffer;
    std::size_t size;
    ChunkHasher* hasher;
};

// Decodes the codes from where the stream stands to its end, walking from the zero
// seed: a code g (up to 2^32 - 1) moves g + 1 seeds on, and the seed reached gives one
// line (write_seed_line) to `text`; a code cut short by the end gives none.
// *lines receives the lines given; the last stay in `text` for finish_text.
// Returns ok at the end of the stream; bad_lead or read_failed after the lines before;
// write_failed when `text` cannot be written.
Status decode_codes(CodeSource* source, TextWriter* text, std::int64_t* lines);

// Reads the stream to its end, adding every byte to the source's hasher.
// Returns ok, or read_failed.
Status hash_rest(CodeSource* source);

}  // namespace zentrok
