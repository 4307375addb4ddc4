// Mode d: unpacks a packed file into a text list.
#pragma once

#include <cstdint>

// Checks the digest of the packed file at `input_path`, then writes the smallest member
// of every stored seed, one line each in enumeration order, to `output_path`. The output
// is opened only after the digest is found correct. `work` is the entry's work buffer
// (kWorkBufferSize bytes). Reports every failure on standard output. Always returns 0.
int expand_list(const char* input_path, const char* output_path, std::uint8_t* work);
