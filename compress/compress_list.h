// Mode a: packs a text list into a packed file.
#pragma once

#include <cstdint>

// Packs the list at `input_path` into `output_path`, printing the survey, progress lines
// and the closing message. `work` is the entry's work buffer (kWorkBufferSize bytes).
// Reports every failure on standard output; a failed run leaves no file that looks
// complete. Always returns 0.
int compress_list(const char* input_path, const char* output_path, std::uint8_t* work);
