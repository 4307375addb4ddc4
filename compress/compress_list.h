// Mode a: packs a text list into a packed file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compress/position_store.h"

// Packs the list at `input_path` (a regular file or a pipe) into `output_path`.
// Prints the survey, the progress lines and "Wrote N Lychrels to ..." (N the classes
// stored), then "N entries shared their class with another." when there are repeats.
// `work`: kWorkBufferSize bytes. `budget`: entries held in memory; a longer list is
// sorted in runs on a temporary file beside the output.
// Refused before any code is written: a seed beyond 64-bit positions, a run of 2^31
// or more unlisted seeds (the message carries the longest run), more than 2^31 - 1
// classes. Every failure is reported on standard output; a regular output is then
// removed. Always returns 0.
int compress_list(const char* input_path, const char* output_path, std::uint8_t* work,
                  std::size_t budget = kDefaultStoreBudget);
