// Mode a: packs a text list into a packed file.
#pragma once

#include <cstdint>

// Packs the list at `input_path` into `output_path`, printing the survey, progress lines
// and the closing message ("Wrote N Lychrels", N the classes stored, then a line with
// the count of entries that shared their class with another, if any). `work` is the
// entry's work buffer (kWorkBufferSize bytes). Reports every failure on standard output.
// The output is not opened when the list cannot be opened, is not a regular file (a pipe
// cannot be read again, a device may never end), names the same file as the output, or
// the arrays cannot be allocated; a list whose classes lie too far apart for
// gap codes is refused before the first block. Every failure after the output was
// created (a read, write, flush, seek or close that fails, or such a refusal) removes
// it, unless it is not a regular file; only a failed reopen for the info block leaves
// the file with its placeholder header, which fails the digest check. Always returns 0.
int compress_list(const char* input_path, const char* output_path, std::uint8_t* work);
