#include "compress/gap_writer.h"

#include <cstddef>

#include "compress/block.h"
#include "format/list_file.h"

namespace {

// Unlisted seeds met since the last code of the run; 64 bits, so that a run too long for
// a code is seen for what it is instead of wrapping.
std::uint64_t gap_counter = 0;

constexpr std::size_t kCodeBufferSize = 64 * 1024;

inline bool marked(const SeedRecord* record) {
    return (record->bytes[kSeedMarkByte] & kMarkBit) != 0;
}

// The first marked record from `j` on, or kBlockSeeds. Marks are sparse: eight mark
// bytes are tested at once, one byte of each record read.
inline std::size_t next_marked(const SeedRecord* block, std::size_t j) {
    // kBlockSeeds is a multiple of 8, so this first loop stays inside the block.
    for (; j % 8 != 0; ++j) {
        if (marked(block + j)) return j;
    }
    while (j < kBlockSeeds) {
        const SeedRecord* r = block + j;
        const int any = r[0].bytes[kSeedMarkByte] | r[1].bytes[kSeedMarkByte] |
                        r[2].bytes[kSeedMarkByte] | r[3].bytes[kSeedMarkByte] |
                        r[4].bytes[kSeedMarkByte] | r[5].bytes[kSeedMarkByte] |
                        r[6].bytes[kSeedMarkByte] | r[7].bytes[kSeedMarkByte];
        if ((any & kMarkBit) != 0) break;
        j += 8;
    }
    while (j < kBlockSeeds && !marked(block + j)) ++j;
    return j;
}

}  // namespace

std::int64_t write_gap_codes(std::FILE* stream, const SeedRecord* block) {
    if (stream == nullptr || block == nullptr) {
        gap_counter = 0;
        return 0;
    }
    std::uint8_t codes[kCodeBufferSize];
    std::size_t used = 0;
    std::int64_t count = 0;
    // The counter stands for the seeds before record `start`; records from there on are
    // counted by their index when the next mark is met.
    std::uint64_t gap = gap_counter;
    std::size_t start = 0;
    for (std::size_t j = next_marked(block, 0); j < kBlockSeeds; j = next_marked(block, j + 1)) {
        const std::uint64_t value = gap + (j - start);
        if (value > kMaxGap) return kGapTooLarge;
        if (kCodeBufferSize - used < kMaxGapCodeSize) {
            if (std::fwrite(codes, 1, used, stream) != used) return kGapWriteFailed;
            used = 0;
        }
        used += encode_gap(static_cast<std::uint32_t>(value), codes + used);
        ++count;
        gap = 0;
        start = j + 1;
    }
    gap_counter = gap + (kBlockSeeds - start);
    if (used > 0 && std::fwrite(codes, 1, used, stream) != used) return kGapWriteFailed;
    if (std::fflush(stream) != 0) return kGapWriteFailed;
    return count;
}
