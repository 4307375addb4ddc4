#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "examples/reverse_and_add.h"
#include "seed/class_members.h"
#include "seed/packed_number.h"
#include "seed/seed_record.h"

using namespace zentrok;

namespace {

// The offsets of the Lychrel candidate classes of `length` digits (no palindrome within
// 200 reverse-and-add steps), tested on each class's smallest member as the sample
// search's classes are.
std::vector<std::uint64_t> candidate_offsets(int length) {
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t offset = 0; offset < seeds_of_length(length); ++offset) {
        SeedRecord seed;
        seed_at_offset(length, offset, &seed);
        PackedNumber number;
        smallest_member(&seed, &number);
        std::uint64_t value = 0;
        for (int k = length - 1; k >= 0; --k) {
            value = value * 10 + (number.bytes[k / 2] >> (k % 2 * 4) & 0x0F);
        }
        if (lychrel::is_candidate(value, 200)) offsets.push_back(offset);
    }
    return offsets;
}

bool discard(void*, const char*, std::size_t) {
    return true;
}

}  // namespace

// Mode e's walk over the candidate classes of 1..7 digits: every candidate below 10^7,
// one a line, into a 1 MiB buffer whose flush drops the text.
static void BM_MemberWalkUpTo7Digits(benchmark::State& state) {
    std::vector<std::uint64_t> offsets[8];
    for (int length = 1; length <= 7; ++length) offsets[length] = candidate_offsets(length);
    std::vector<char> buffer(std::size_t{1} << 20);
    std::int64_t lines = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        MemberSink sink{buffer.data(), buffer.size(), 0, &discard, nullptr};
        for (int length = 1; length <= 7; ++length) {
            std::uint64_t written = 0;
            write_members(length, offsets[length].data(), offsets[length].size(), {}, &sink,
                          &written);
            lines += static_cast<std::int64_t>(written);
            bytes += static_cast<std::int64_t>(written) * (length + 1);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(lines);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_MemberWalkUpTo7Digits)->Unit(benchmark::kMillisecond);
