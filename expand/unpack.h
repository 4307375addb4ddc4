// Mode d's engine: the classes of a checked packed file written as lines.
#pragma once

#include <cstdint>
#include <cstdio>

#include <zentrok/packed_file.h>
#include <zentrok/status.h>

#include "expand/text_writer.h"

namespace zentrok {

// Writes one line per position that `reader` (checked) hands out to `output` (binary):
// the smallest member of the class, right-aligned in 32 columns, ending in the platform's
// text line end. *lines receives the lines given.
// Returns the reader's end status (ok; bad_lead or cut_code with the lines before it
// written; input_changed; read_failed), or write_failed or no_memory. `after_piece` is
// called for every whole piece written.
Status unpack_positions(PackedReader* reader, std::FILE* output, std::int64_t* lines,
                        PieceHook after_piece = {});

}  // namespace zentrok
