// The gap-code decoder over arbitrary bytes. Each code must decode by its lead byte
// alone, re-encode to the shortest form of its value, and the decoding loop must give the
// same lines and ending whatever the size of its reads; where the walk is short enough,
// its seeds must be those of a walk one next_seed at a time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "expand/decoder.h"
#include "expand/line_writer.h"
#include "format/packed_file.h"
#include "fuzz/fuzz_support.h"
#include "seed/seed_record.h"

using namespace zentrok;

namespace {

constexpr std::uint64_t kStepwiseLimit = 200000;

struct Decoded {
    Status outcome;
    std::int64_t lines;
    std::string text;
};

Decoded decode(const fuzz_support::MemoryFile& codes, std::size_t read_size,
               fuzz_support::MemoryFile* lines_file) {
    static std::vector<std::uint8_t> read_buffer(kChunkSize);
    static std::vector<char> line_buffer(kOutputBufferSize);
    std::FILE* input = codes.open("rb");
    std::FILE* output = lines_file->open("wb");
    Decoded d{Status::no_memory, -1, {}};
    CodeSource source{input, read_buffer.data(), read_size, nullptr};
    TextWriter text;
    start_text(&text, output, line_buffer.data());
    d.outcome = decode_codes(&source, &text, &d.lines);
    if (finish_text(&text) != 0) d.outcome = Status::write_failed;
    std::fclose(input);
    std::fclose(output);
    d.text = lines_file->contents();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz_support::MemoryFile codes_file("zentrok-codes");
    static fuzz_support::MemoryFile lines_file("zentrok-lines");
    if (size == 0) return 0;
    // The first byte picks the read size of the second decoding, from the smallest the
    // loop accepts up.
    const std::size_t small_read = kMaxGapCodeSize + data[0] % 16;
    ++data;
    --size;

    // The codes one by one, and the walk they describe.
    std::vector<std::uint32_t> gaps;
    Status ending = Status::ok;
    std::uint64_t total_steps = 0;
    for (std::size_t at = 0; at < size;) {
        std::uint32_t gap = 0;
        const int length = decode_gap(data + at, size - at, &gap);
        if (length == kBadLead) {
            if (data[at] < 0xF0 || data[at] == 0xF2 || data[at] == 0xF4) std::abort();
            ending = Status::bad_lead;
            break;
        }
        if (length == 0) {
            if (data[at] != 0xF2 && data[at] != 0xF4) std::abort();
            break;
        }
        const std::size_t expected_length = data[at] < 0xF0 ? 1 : data[at] == 0xF2 ? 3 : 5;
        if (static_cast<std::size_t>(length) != expected_length) std::abort();
        // Values of 0xF000 and more may stand in a three-byte code, but the writer
        // gives them five bytes.
        std::uint8_t shortest[kMaxGapCodeSize];
        const std::size_t shortest_length = encode_gap(gap, shortest);
        const std::size_t shortest_expected = gap < 0xF0 ? 1 : gap < 0xF000 ? 3 : 5;
        std::uint32_t again = 0;
        if (shortest_length != shortest_expected ||
            decode_gap(shortest, shortest_length, &again) != static_cast<int>(shortest_length) ||
            again != gap) {
            std::abort();
        }
        gaps.push_back(gap);
        total_steps += std::uint64_t{gap} + 1;
        at += static_cast<std::size_t>(length);
    }

    codes_file.assign(data, size);
    const Decoded whole = decode(codes_file, kChunkSize, &lines_file);
    if (whole.outcome != ending || whole.lines != static_cast<std::int64_t>(gaps.size())) {
        std::abort();
    }
    const Decoded pieces = decode(codes_file, small_read, &lines_file);
    if (pieces.outcome != whole.outcome || pieces.lines != whole.lines ||
        pieces.text != whole.text) {
        std::abort();
    }

    // The last line is the smallest member of the seed total_steps after the zero seed.
    if (!gaps.empty()) {
        SeedRecord seed;
        set_zero_seed(&seed);
        if (total_steps <= kStepwiseLimit) {
            for (std::uint64_t i = 0; i < total_steps; ++i) next_seed(&seed);
        } else {
            advance_seed(&seed, total_steps);
        }
        std::uint64_t position = 0;
        if (seed_position(&seed, &position) != 1 || position != total_steps) std::abort();
        // The smallest member's digits, right-aligned in 32 columns.
        PackedNumber number;
        smallest_member(&seed, &number);
        std::string line;
        for (int p = 127; p >= 0; --p) {
            const int digit = number.bytes[p / 2] >> (p % 2 * 4) & 0x0F;
            if (!line.empty() || digit != 0) line += static_cast<char>('0' + digit);
        }
        if (line.size() < kLineColumns) line.insert(0, kLineColumns - line.size(), ' ');
        line += kLineEnd;
        if (whole.text.size() < line.size() ||
            whole.text.compare(whole.text.size() - line.size(), line.size(), line) != 0) {
            std::abort();
        }
    }
    return 0;
}
