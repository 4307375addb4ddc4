// The two modes as the entry runs them: paths in, every outcome said on standard output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compress/position_store.h"

namespace zentrok {

// Mode a: packs the list at `input_path` (a regular file or a pipe) into `output_path`.
// Prints the survey, the progress lines and "Wrote N Lychrels to ..." once the file is
// in place, then "N entries shared their class with another." for repeats, a line
// for a list that stopped early, and lines for the lines skipped and those that held
// more than a number. A packed or compressed file as the list is refused. `budget`:
// entries held in memory (above it, runs on a temporary file beside the output). On any
// failure the output path is left as it was.
void compress_list(const char* input_path, const char* output_path,
                   std::size_t budget = kDefaultStoreBudget);

// Mode d: checks the digest of the packed file at `input_path` (a regular file), then
// writes one line per stored class to `output_path` and compares the lines with the
// count the file declares. The output is written only after the digest is found right,
// and replaces `output_path` only when complete and when the codes decoded are those
// whose digest was checked.
void expand_list(const char* input_path, const char* output_path);

}  // namespace zentrok
