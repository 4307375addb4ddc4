#include "compress/block.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The cursor in registers with the mark byte cleared, as every block record holds it.
inline RecordRegisters unmarked_copy(const SeedRecord* cursor) {
    RecordRegisters r = load_record(cursor);
    r.part[3][kSeedMarkByte - 48] = 0;
    return r;
}

// The block is larger than the caches: ordinary stores would first read every line of it
// from memory, streaming stores write the lines whole without reading them.
inline void store_record(SeedRecord* record, const RecordRegisters& r) {
#ifdef __SSE2__
    for (int i = 0; i < 4; ++i) {
        __m128i v;
        std::memcpy(&v, &r.part[i], 16);
        _mm_stream_si128(reinterpret_cast<__m128i*>(record->bytes + 16 * i), v);
    }
#else
    std::memcpy(record->bytes, r.part, sizeof r.part);
#endif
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
        if (compare_seeds(records + low + step, key) >= 0) {
            high = low + step;
            break;
        }
        low += step;
    }
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        if (compare_seeds(records + mid, key) < 0) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return high;
}

// The block's first record, with its position once a candidate of another digit count
// asks for it.
constexpr std::size_t kMarkBatch = 32;

struct BlockStart {
    const SeedRecord* seed;
    int position_known;  // 0 not yet computed, 1 computed, -1 beyond 64 bits
    std::uint64_t position;
};

// The index in the block that `candidate` (not below the block's first record) would
// have, or kBlockSeeds when it lies above the block. The block holds consecutive seeds,
// so the index is the candidate's distance from the first record in the enumeration.
std::size_t index_in_block(BlockStart* first, const SeedRecord* candidate) {
    const int length = candidate->bytes[kSeedCountByte];
    if (length == first->seed->bytes[kSeedCountByte]) {
        // The distance digit by digit from the top. For a candidate above the first record it
        // is 0 down to the highest differing digit and at least 1 from there on, never
        // shrinking: once past the block it stays past.
        std::int64_t distance = 0;
        for (int i = seed_counter_digits(length) - 1; i >= 0; --i) {
            distance = distance * static_cast<std::int64_t>(seed_radix(i, length)) +
                       candidate->bytes[i] - first->seed->bytes[i];
            if (distance < 0 || distance >= static_cast<std::int64_t>(kBlockSeeds)) {
                return kBlockSeeds;
            }
        }
        return static_cast<std::size_t>(distance);
    }
    // Only a block that crosses a digit-count change gets here.
    if (first->position_known == 0) {
        first->position_known = seed_position(first->seed, &first->position) ? 1 : -1;
    }
    std::uint64_t position = 0;
    if (first->position_known < 0 || !seed_position(candidate, &position) ||
        position - first->position >= kBlockSeeds) {
        return kBlockSeeds;
    }
    return static_cast<std::size_t>(position - first->position);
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
            RecordRegisters record = unmarked_copy(cursor);
            const Bytes16 step = {1};
            for (std::size_t k = 0; k < run; ++k) {
                record.part[0] += step;
                store_record(block + j + k, record);
            }
            cursor->bytes[0] = static_cast<std::uint8_t>(first + run);
            j += run;
        } else {
            next_seed(cursor);
            store_record(block + j, unmarked_copy(cursor));
            ++j;
        }
    }
#ifdef __SSE2__
    _mm_sfence();
#endif
}

std::int64_t mark_block(SeedRecord* block, const SeedRecord* window) {
    // The candidates below the block belong to earlier blocks of the window's run.
    std::size_t w = 0;
    if (!sentinel_at(window) && compare_seeds(window, block) < 0) {
        w = skip_below(window, 0, kBlockSeeds, block);
    }
    BlockStart first{block, 0, 0};
    std::int64_t count = 0;
    bool above = false;
    while (!above && w < kBlockSeeds && !sentinel_at(window + w)) {
        // The records of a batch of candidates are located and fetched first, so that
        // their cache misses overlap instead of following one another.
        std::size_t index[kMarkBatch];
        const std::size_t batch_start = w;
        std::size_t n = 0;
        for (; n < kMarkBatch && w < kBlockSeeds && !sentinel_at(window + w); ++n, ++w) {
            index[n] = index_in_block(&first, window + w);
            // The candidates ascend: once one lies above the block, so do all after it.
            if (index[n] >= kBlockSeeds) {
                above = true;
                break;
            }
            __builtin_prefetch(block + index[n], 1);
        }
        for (std::size_t k = 0; k < n; ++k) {
            SeedRecord* record = block + index[k];
            // A repeated candidate meets its record marked: it neither matches nor counts.
            if (compare_seeds(window + batch_start + k, record) == 0) {
                record->bytes[kSeedMarkByte] |= kMarkBit;
                ++count;
            }
        }
    }
    return count;
}
