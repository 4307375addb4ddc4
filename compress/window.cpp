#include "compress/window.h"

#include <cstring>
#include <utility>

#include "compress/block.h"

namespace {

// Blocks the window array still serves, the current one included. 0 forces a rebuild.
std::int32_t window_countdown = 0;

constexpr std::uint64_t kBlockSteps = kBlockSeeds;
constexpr std::int64_t kWindowRecords = kBlockSeeds;

// The seed order over the word view: the highest 64-bit word first. Every comparison
// of the plan, the collection and the sort goes through these.
inline bool below(const SeedRecord* a, const SeedRecord* b) {
    return compare_seeds(a, b) < 0;
}

// Slot k of the plan counts the seeds above T[k] up to and including T[k+1]; slot 0
// also takes T[0] itself. `seed` lies from T[0] up to, not including, T[255].
inline int slot_of(const SeedRecord* seed, const SeedRecord* checkpoints) {
    int lower = 0;
    int upper = kCheckpoints - 1;
    while (upper - lower >= 2) {
        const int mid = (lower + upper) / 2;
        const int c = compare_seeds(seed, &checkpoints[mid]);
        if (c <= 0) upper = mid;
        if (c >= 0) lower = mid;
    }
    return upper - 1;
}

void fill_sentinels(SeedRecord* window, std::size_t from) {
    for (std::size_t i = from; i < kBlockSeeds; ++i) set_sentinel(&window[i]);
}

// The range a window collects: from the block's first seed up to and including the
// upper bound.
struct Run {
    const SeedRecord* first;
    const SeedRecord* upper_bound;
    int lowest_length;
    int highest_length;
};

// Clears byte 62 of `seed`, as the block holds its seeds, and tells whether it lies
// in the run.
inline bool in_run(SeedRecord* seed, const Run* run) {
    // Most entries outside the run differ in digit count: no compare for them.
    const int length = seed->bytes[kSeedCountByte];
    if (length < run->lowest_length || length > run->highest_length) return false;
    seed->bytes[kSeedMarkByte] = 0;
    return !below(seed, run->first) && !below(run->upper_bound, seed);
}

// The range of a one-block window holds more entries than the window has records. Its
// seeds are those of the block and the upper bound, which no seed of the block
// matches, so each listed seed of the block is kept once: the window becomes the
// listed records of the block, in the block's order. The window is full of candidates
// on entry, `seed` is the one that found no room, and the list goes on after it.
// Returns the number of records kept, or -1 when a read fails.
std::int64_t keep_listed_block_seeds(ListStream* input, const SeedRecord* block, const Run* run,
                                     SeedRecord* window, SeedRecord* seed) {
    std::uint64_t listed[kBlockSeeds / 64] = {};
    // The block holds consecutive seeds: a candidate's index is its distance from the
    // block's first seed, found without a search while the positions fit 64 bits.
    std::uint64_t block_position = 0;
    const bool positions = seed_position(&block[0], &block_position) != 0;
    const auto note = [&](const SeedRecord* candidate) {
        std::uint64_t position = 0;
        if (positions && seed_position(candidate, &position) != 0) {
            const std::uint64_t index = position - block_position;
            if (position >= block_position && index < kBlockSeeds) {
                listed[index / 64] |= std::uint64_t{1} << (index % 64);
            }
            return;
        }
        std::size_t first = 0;
        std::size_t count = kBlockSeeds;
        while (count > 0) {
            const std::size_t half = count / 2;
            if (below(&block[first + half], candidate)) {
                first += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        if (first < kBlockSeeds && compare_seeds(&block[first], candidate) == 0) {
            listed[first / 64] |= std::uint64_t{1} << (first % 64);
        }
    };
    for (std::size_t i = 0; i < kBlockSeeds; ++i) note(&window[i]);
    note(seed);
    std::uint64_t zero_entries = 0;
    while (read_list_seed(input, seed, &zero_entries) > 0) {
        if (in_run(seed, run)) note(seed);
    }
    if (input->failed) return -1;
    if (!list_pass_repeated(input)) return kWindowListChanged;

    std::size_t n = 0;
    for (std::size_t i = 0; i < kBlockSeeds; ++i) {
        if (listed[i / 64] >> (i % 64) & 1) window[n++] = block[i];
    }
    fill_sentinels(window, n);
    return static_cast<std::int64_t>(n);
}

// Reads the list once and fills the window for the run of `blocks` blocks from
// block[0] up to and including `upper_bound`. Returns the number of records filled
// before the sentinels, or -1 (see refresh_window).
std::int64_t collect_window(ListStream* input, const SeedRecord* block,
                            const SeedRecord* upper_bound, int blocks, SeedRecord* window) {
    if (list_rewind(input) != 0) return -1;
    const Run run = {&block[0], upper_bound, block[0].bytes[kSeedCountByte],
                     upper_bound->bytes[kSeedCountByte]};
    std::uint64_t zero_entries = 0;
    std::size_t n = 0;
    SeedRecord seed;
    while (read_list_seed(input, &seed, &zero_entries) > 0) {
        if (!in_run(&seed, &run)) continue;
        if (n == kBlockSeeds) {
            // The plan lets at most 1,040,384 candidates into a run of two or more
            // blocks; more means the list no longer reads as it did for the plan.
            if (blocks != 1) return kWindowListChanged;
            return keep_listed_block_seeds(input, block, &run, window, &seed);
        }
        window[n++] = seed;
    }
    if (input->failed) return -1;
    if (!list_pass_repeated(input)) return kWindowListChanged;
    fill_sentinels(window, n);
    sort_seed_records(static_cast<std::int64_t>(n), window);
    return static_cast<std::int64_t>(n);
}

// The sort. A heapsort over a full window misses the cache on nearly every sift step
// (half a second for a million records); sorting byte by byte from byte 63 down, in
// place, reads the window a few times from front to back instead. Equal records are
// equal in all 64 bytes, so any correct sort leaves the same window.
constexpr int kRecordBytes = 64;
// Below this many records a bucket is finished by insertion.
constexpr std::size_t kInsertionRecords = 24;

// The bytes in which some record differs from the first, from byte 63 down: the only
// ones the radix passes have to look at. Returns how many there are.
int varying_bytes(const SeedRecord* records, std::size_t n, std::uint8_t* varying) {
    typedef std::uint8_t Lanes __attribute__((vector_size(16)));
    Lanes first[4];
    std::memcpy(first, records[0].bytes, sizeof first);
    Lanes differ[4] = {};
    for (std::size_t i = 1; i < n; ++i) {
        Lanes r[4];
        std::memcpy(r, records[i].bytes, sizeof r);
        for (int k = 0; k < 4; ++k) differ[k] |= r[k] ^ first[k];
    }
    std::uint8_t bytes[kRecordBytes];
    std::memcpy(bytes, differ, sizeof bytes);
    int levels = 0;
    for (int b = kRecordBytes - 1; b >= 0; --b) {
        if (bytes[b] != 0) varying[levels++] = static_cast<std::uint8_t>(b);
    }
    return levels;
}

void insertion_sort(SeedRecord* records, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i) {
        if (!below(&records[i], &records[i - 1])) continue;
        const SeedRecord held = records[i];
        std::size_t j = i;
        for (; j > 0 && below(&held, &records[j - 1]); --j) records[j] = records[j - 1];
        records[j] = held;
    }
}

// Swaps every record into the bucket of its value of `byte`; counts[v] records have
// value v. Apart from the caller, so that its arrays leave the stack before the
// recursion into the buckets.
__attribute__((noinline)) void partition(SeedRecord* records, int byte, const std::size_t* counts) {
    std::size_t head[256];
    std::size_t tail[256];
    std::size_t sum = 0;
    for (int v = 0; v < 256; ++v) {
        head[v] = sum;
        sum += counts[v];
        tail[v] = sum;
    }
    for (int v = 0; v < 256; ++v) {
        while (head[v] < tail[v]) {
            const std::uint8_t value = records[head[v]].bytes[byte];
            if (value == v) {
                ++head[v];
            } else {
                std::swap(records[head[v]], records[head[value]++]);
            }
        }
    }
}

// Sorts records[0..n-1], which agree in every byte above varying[0], by the bytes
// varying[0..levels-1] in turn (American flag sort: each pass counts one byte's
// values, then swaps every record into its bucket).
void radix_sort(SeedRecord* records, std::size_t n, const std::uint8_t* varying, int levels) {
    while (levels > 0 && n > kInsertionRecords) {
        const int byte = varying[0];
        std::size_t counts[256] = {};
        for (std::size_t i = 0; i < n; ++i) ++counts[records[i].bytes[byte]];
        if (counts[records[0].bytes[byte]] == n) {
            // One value in this bucket: the next byte decides.
            ++varying;
            --levels;
            continue;
        }
        partition(records, byte, counts);
        std::size_t begin = 0;
        for (int v = 0; v < 256; ++v) {
            if (counts[v] > 1) radix_sort(records + begin, counts[v], varying + 1, levels - 1);
            begin += counts[v];
        }
        return;
    }
    if (levels > 0) insertion_sort(records, n);
}

}  // namespace

void set_sentinel(SeedRecord* record) {
    for (int w = 0; w < 16; ++w) std::memcpy(record->bytes + 4 * w, &kSentinelWord, 4);
}

int is_sentinel(const SeedRecord* record) {
    std::uint32_t first = 0;
    std::memcpy(&first, record->bytes, sizeof first);
    return first == kSentinelWord ? 1 : 0;
}

int refresh_window(ListStream* input, const SeedRecord* block, SeedRecord* window) {
    if (!input || !block || !window) {
        window_countdown = 0;
        return 0;
    }
    if (window_countdown >= 2) return --window_countdown;

    SeedRecord upper_bound;
    const int blocks = plan_window(input, &block[0], &upper_bound);
    const std::int64_t collected =
        blocks < 0 ? blocks : collect_window(input, block, &upper_bound, blocks, window);
    if (collected < 0) {
        window_countdown = 0;
        return static_cast<int>(collected);
    }
    window_countdown = blocks;
    return window_countdown;
}

int plan_window(ListStream* input, const SeedRecord* first_seed, SeedRecord* upper_bound) {
    // T[k] is the first seed of the k-th block from the current one.
    SeedRecord checkpoints[kCheckpoints];
    checkpoints[0] = *first_seed;
    for (int k = 1; k < kCheckpoints; ++k) {
        checkpoints[k] = checkpoints[k - 1];
        advance_seed(&checkpoints[k], kBlockSteps);
    }
    std::int64_t slots[kCheckpoints - 1] = {};

    if (list_rewind(input) != 0) return -1;
    std::uint64_t zero_entries = 0;
    SeedRecord seed;
    while (read_list_seed(input, &seed, &zero_entries) > 0) {
        if (below(&seed, &checkpoints[0]) || !below(&seed, &checkpoints[kCheckpoints - 1])) {
            continue;
        }
        ++slots[slot_of(&seed, checkpoints)];
    }
    if (input->failed) return -1;
    if (!list_pass_repeated(input)) return kWindowListChanged;

    // The window covers two blocks fewer than the slots that fit, at least one, and
    // keeps the reserve free besides.
    std::int64_t total = kWindowReserve;
    int fitting = 0;
    while (fitting < kMaxWindowBlocks + 2 && total + slots[fitting] <= kWindowRecords) {
        total += slots[fitting];
        ++fitting;
    }
    const int blocks = fitting - 2 < 2 ? 1 : fitting - 2;
    *upper_bound = checkpoints[blocks];
    return blocks;
}

void sort_seed_records(std::int64_t n, SeedRecord* records) {
    if (n < 2) return;
    const auto count = static_cast<std::size_t>(n);
    std::uint8_t varying[kRecordBytes];
    const int levels = varying_bytes(records, count, varying);
    radix_sort(records, count, varying, levels);
}
