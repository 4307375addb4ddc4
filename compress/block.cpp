#include "compress/block.h"

#include <cstring>

#include "compress/window.h"

namespace {

// Sixteen bytes of a record in one vector register (SSE2 on x86-64, NEON on ARM).
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));

struct RecordRegisters {
    Bytes16 part[4];
};

inline RecordRegisters load_record(const SeedRecord* record) {
    RecordRegisters r;
    std::memcpy(r.part, record->bytes, sizeof r.part);
    return r;
}

inline void store_record(SeedRecord* record, const RecordRegisters& r) {
    std::memcpy(record->bytes, r.part, sizeof r.part);
}

// Copies the cursor into `record` with the mark byte cleared.
inline void copy_unmarked(SeedRecord* record, const SeedRecord* cursor) {
    std::memcpy(record->bytes, cursor->bytes, sizeof record->bytes);
    record->bytes[kSeedMarkByte] = 0;
}

// The seed order in the word view: the highest differing 64-bit word decides, which on
// a little-endian machine is the order of the sixteen 32-bit words from word 15 down.
inline int order(const SeedRecord* a, const SeedRecord* b) {
    for (int w = 7; w >= 0; --w) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a->bytes + 8 * w, 8);
        std::memcpy(&y, b->bytes + 8 * w, 8);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

inline bool sentinel_at(const SeedRecord* record) {
    std::uint32_t first = 0;
    std::memcpy(&first, record->bytes, sizeof first);
    return first == kSentinelWord;
}

// records[from] orders below `key`; returns the first index after `from` whose record
// does not, or `end`. The records up to `end` ascend. A gallop then a bisection, so a
// long stretch below the key costs a few probes instead of a read of every record.
std::size_t skip_below(const SeedRecord* records, std::size_t from, std::size_t end,
                       const SeedRecord* key) {
    std::size_t low = from;
    std::size_t high = end;
    for (std::size_t step = 1; low + step < end; step *= 2) {
        if (order(records + low + step, key) >= 0) {
            high = low + step;
            break;
        }
        low += step;
    }
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        if (order(records + mid, key) < 0) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return high;
}

}  // namespace

void fill_block(SeedRecord* cursor, SeedRecord* block) {
    std::size_t j = 0;
    while (j < kBlockSeeds) {
        const std::uint8_t first = cursor->bytes[0];
        if (first < 18 && cursor->bytes[kSeedCountByte] >= 2) {
            // The step without a carry raises byte 0 only: a run of records up to byte 0 =
            // 18 differs in that byte alone, so they come from one template in registers.
            std::size_t run = static_cast<std::size_t>(18 - first);
            if (run > kBlockSeeds - j) run = kBlockSeeds - j;
            RecordRegisters record = load_record(cursor);
            record.part[3][kSeedMarkByte - 48] = 0;
            const Bytes16 step = {1};
            for (std::size_t k = 0; k < run; ++k) {
                record.part[0] += step;
                store_record(block + j + k, record);
            }
            cursor->bytes[0] = static_cast<std::uint8_t>(first + run);
            j += run;
        } else {
            next_seed(cursor);
            copy_unmarked(block + j, cursor);
            ++j;
        }
    }
}

std::int64_t mark_block(SeedRecord* block, const SeedRecord* window) {
    std::size_t b = 0;
    std::size_t w = 0;
    std::int64_t count = 0;
    while (b < kBlockSeeds && w < kBlockSeeds && !sentinel_at(window + w)) {
        const int c = order(window + w, block + b);
        if (c == 0) {
            block[b].bytes[kSeedMarkByte] |= kMarkBit;
            ++count;
            ++b;
            ++w;
        } else if (c < 0) {
            // Sentinels order above every seed, so the skip never passes the first one.
            w = skip_below(window, w, kBlockSeeds, block + b);
        } else {
            // Only records after b are probed: none of them carries a mark yet.
            b = skip_below(block, b, kBlockSeeds, window + w);
        }
    }
    return count;
}
