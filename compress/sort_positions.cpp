// The sort of the packer's positions: a pass for keys in order, a map for dense ones, a
// radix sort from the highest differing bit for the rest.
#include "compress/sort_positions.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zentrok {

namespace {

// Below this many keys a bucket is finished by insertion.
constexpr std::size_t kInsertionKeys = 48;

template <typename Key>
void insertion_sort(Key* keys, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i) {
        const Key held = keys[i];
        std::size_t j = i;
        for (; j > 0 && held < keys[j - 1]; --j) keys[j] = keys[j - 1];
        keys[j] = held;
    }
}

// Buckets of up to this many keys are sorted through a scratch array of that size,
// which stays in the cache: least significant byte first, one counting pass a byte.
constexpr std::size_t kScratchKeys = std::size_t{1} << 15;
constexpr unsigned kTopDigitBits = 11;

template <typename Key>
void scratch_sort(Key* keys, std::size_t n, unsigned bits, Key* scratch) {
    // As few counting passes as digits of up to 11 bits allow, the bits shared evenly.
    const unsigned passes = (bits + kTopDigitBits - 1) / kTopDigitBits;
    const unsigned digit_bits = (bits + passes - 1) / passes;
    const std::size_t digits = std::size_t{1} << digit_bits;
    const std::uint64_t mask = digits - 1;
    Key* from = keys;
    Key* to = scratch;
    for (unsigned shift = 0; shift < bits; shift += digit_bits) {
        std::size_t counts[std::size_t{1} << kTopDigitBits];
        std::memset(counts, 0, digits * sizeof *counts);
        for (std::size_t i = 0; i < n; ++i) ++counts[(from[i] >> shift) & mask];
        std::size_t sum = 0;
        for (std::size_t v = 0; v < digits; ++v) {
            const std::size_t c = counts[v];
            counts[v] = sum;
            sum += c;
        }
        for (std::size_t i = 0; i < n; ++i) to[counts[(from[i] >> shift) & mask]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys) std::memcpy(keys, from, n * sizeof *keys);
}

// Sorts keys that agree above bit `bits` by their lower bits: a bucket too large for the
// scratch array is split in place by its top 11 bits (American flag sort: count, then
// swap every key into its bucket) and each part sorted in turn.
template <typename Key>
void sort_bits(Key* keys, std::size_t n, unsigned bits, Key* scratch) {
    if (n <= kInsertionKeys) {
        insertion_sort(keys, n);
        return;
    }
    if (n <= kScratchKeys) {
        scratch_sort(keys, n, bits, scratch);
        return;
    }
    const unsigned digit_bits = bits < kTopDigitBits ? bits : kTopDigitBits;
    const unsigned shift = bits - digit_bits;
    const std::size_t digits = std::size_t{1} << digit_bits;
    const std::uint64_t mask = digits - 1;
    std::size_t counts[std::size_t{1} << kTopDigitBits] = {};
    for (std::size_t i = 0; i < n; ++i) ++counts[(keys[i] >> shift) & mask];
    std::size_t head[std::size_t{1} << kTopDigitBits];
    std::size_t tail[std::size_t{1} << kTopDigitBits];
    std::size_t sum = 0;
    for (std::size_t v = 0; v < digits; ++v) {
        head[v] = sum;
        sum += counts[v];
        tail[v] = sum;
    }
    for (std::size_t v = 0; v < digits; ++v) {
        while (head[v] < tail[v]) {
            const Key key = keys[head[v]];
            const auto value = static_cast<std::size_t>((key >> shift) & mask);
            if (value == v) {
                ++head[v];
            } else {
                std::swap(keys[head[v]], keys[head[value]++]);
            }
        }
    }
    if (shift == 0) return;
    std::size_t begin = 0;
    for (std::size_t v = 0; v < digits; ++v) {
        if (counts[v] > 1) sort_bits(keys + begin, counts[v], shift, scratch);
        begin += counts[v];
    }
}

// The widest spans, in positions an entry, that a map orders: a bit a position, at most
// 8 bytes an entry like the entries themselves; a byte a position where there are repeats.
constexpr std::uint64_t kBitMapSpan = 64;
constexpr std::uint64_t kCountMapSpan = 8;

// Orders keys[0..n-1], all within lowest + 0..span-1, through a bit a position: false,
// leaving the keys as they were, when two are equal or the map cannot be had.
template <typename Key>
bool order_by_bits(Key* keys, std::size_t n, Key lowest, std::size_t span) {
    const std::size_t words = span / 64 + 1;
    auto* map = static_cast<std::uint64_t*>(std::calloc(words, sizeof(std::uint64_t)));
    if (map == nullptr) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t offset = keys[i] - lowest;
        const std::uint64_t bit = std::uint64_t{1} << (offset % 64);
        std::uint64_t& word = map[offset / 64];
        if ((word & bit) != 0) {
            std::free(map);
            return false;
        }
        word |= bit;
    }
    Key* out = keys;
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t base = lowest + std::uint64_t{w} * 64;
        for (std::uint64_t word = map[w]; word != 0; word &= word - 1) {
            *out++ = static_cast<Key>(base + static_cast<unsigned>(std::countr_zero(word)));
        }
    }
    std::free(map);
    return true;
}

// The same through a count a position: false, leaving the keys as they were, when a
// position holds more than 255 entries or the map cannot be had.
template <typename Key>
bool order_by_counts(Key* keys, std::size_t n, Key lowest, std::size_t span) {
    auto* counts = static_cast<std::uint8_t*>(std::calloc(span, 1));
    if (counts == nullptr) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (++counts[keys[i] - lowest] == 0) {
            std::free(counts);
            return false;
        }
    }
    // Each position is written once whatever its count, and the output steps over it
    // by the count: no branch on a count of 0 or 1. Until the highest position (a count
    // of at least 1) there is room for it.
    Key* out = keys;
    for (std::size_t at = 0; at < span; ++at) {
        const unsigned count = counts[at];
        const auto key = static_cast<Key>(lowest + at);
        *out = key;
        for (unsigned c = 1; c < count; ++c) out[c] = key;
        out += count;
    }
    std::free(counts);
    return true;
}

template <typename Key>
void sort_keys(Key* keys, std::size_t n) {
    // Lists unpacked by this program, and many made by a walk, come in order already.
    std::size_t sorted = 1;
    while (sorted < n && keys[sorted - 1] <= keys[sorted]) ++sorted;
    if (sorted >= n) return;
    Key lowest = keys[0];
    Key highest = keys[0];
    for (std::size_t i = 1; i < n; ++i) {
        if (keys[i] < lowest) lowest = keys[i];
        if (keys[i] > highest) highest = keys[i];
    }
    // Dense keys are placed in a map and read back in order: a pass over each, where
    // the radix sort takes several over the keys and scatters in the cache's misses.
    const std::uint64_t width = highest - lowest;
    if (width < kBitMapSpan * n && width < SIZE_MAX) {
        const auto span = static_cast<std::size_t>(width + 1);
        if (order_by_bits(keys, n, lowest, span)) return;
        if (width < kCountMapSpan * n && order_by_counts(keys, n, lowest, span)) return;
    }
    // Keys that agree above a bit agree there with the lowest and the highest.
    static thread_local Key scratch[kScratchKeys];
    sort_bits(keys, n, static_cast<unsigned>(64 - std::countl_zero(std::uint64_t{highest} ^ lowest)), scratch);
}


}  // namespace

void sort_positions(std::uint64_t* keys, std::size_t n) { sort_keys(keys, n); }

void sort_positions(std::uint32_t* keys, std::size_t n) { sort_keys(keys, n); }

}  // namespace zentrok
