// The two modes as the entry runs them: paths in, every outcome said on standard output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compress/position_store.h"

namespace zentrok {

// Mode a: packs the list at `input_path` (a regular file or a pipe) into `output_path`.
// Prints the survey, the progress lines and "Wrote N Lychrels to ..." once the file is
// in place, then "N entries shared their class with another." for repeats and a line
// for a list that stopped early. `budget`: entries held
// in memory (above it, runs on a temporary file beside the output). On any failure the
// output path is left as it was.
void compress_list(const char* input_path, const char* output_path,
                   std::size_t budget = kDefaultStoreBudget);

// Mode d: checks the digest of the packed file at `input_path` (a regular file), then
// writes one line per stored class to `output_path` and compares the lines with the
// count the file declares. The output is written only after the digest is found right,
// and replaces `output_path` only when complete and when the codes decoded are those
// whose digest was checked.
void expand_list(const char* input_path, const char* output_path);

// Modes m, i and x: the classes stored in any of the packed files at `input_paths`
// (`inputs` of them, at least two), in every one, or in the first and in none of the
// others, written as the packed file that packing a list of them to `output_path` makes.
// Every input's digest is checked first, and an input at fault (a digest, a lead byte, a
// count) writes nothing. The output replaces no file: it is refused when something is at
// `output_path`. Prints "Wrote N Lychrels to ..." once it is in place.
enum class Combination { merge, intersect, subtract };
void combine_files(Combination how, const char* const* input_paths, std::size_t inputs,
                   const char* output_path);

}  // namespace zentrok
