// The sort of the positions the packer holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrok {

// Sorts keys[0..n-1] ascending in place. Keys already in order cost one pass. Keys
// whose span is at most 64 times their count go through a map of a bit a position (a
// byte a position where there are repeats and the span is at most 8 times their count),
// at most 8 bytes a key besides; others through a radix sort from the highest bit in
// which the keys differ, with 256 KiB of scratch besides.
void sort_positions(std::uint64_t* keys, std::size_t n);
// The same for keys of 32 bits.
void sort_positions(std::uint32_t* keys, std::size_t n);

}  // namespace zentrok
