// The gap-code decoder over arbitrary bytes. Each code must decode by its lead byte
// alone, re-encode to the shortest form of its value, and the packed-file reader must
// give the same lines and ending from the codes it holds and from the codes it reads
// again; where the walk is short enough, its seeds must be those of a walk one next_seed
// at a time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zentrok/packed_file.h>

#include "expand/line_writer.h"
#include "expand/unpack.h"
#include "format/chunk_digest.h"
#include "format/compact_code.h"
#include "format/packed_file.h"
#include "format/reader_tuning.h"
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

// The codes as a packed file with their digest, unpacked by a reader that holds the codes
// it checked (`hold`) or reads them again.
Decoded decode(const std::uint8_t* data, std::size_t size, std::size_t hold,
               fuzz_support::MemoryFile* codes_file, fuzz_support::MemoryFile* lines_file) {
    static std::vector<std::uint8_t> work(kWorkBufferSize);
    std::string file(kInfoBlockSize, static_cast<char>(kInfoFiller));
    file.append(reinterpret_cast<const char*>(data), size);
    codes_file->assign(file);
    std::FILE* input = codes_file->open("rb");
    std::fseek(input, static_cast<long>(kInfoBlockSize), SEEK_SET);
    ChunkDigest digest;
    if (compute_chunk_digest(input, work.data(), &digest) != Status::ok) std::abort();
    std::fclose(input);
    file.replace(kDigestOffset, sizeof digest.bytes, reinterpret_cast<const char*>(digest.bytes),
                 sizeof digest.bytes);
    codes_file->assign(file);
    input = codes_file->open("rb");
    std::FILE* output = lines_file->open("wb");
    Decoded d{Status::no_memory, -1, {}};
    {
        PackedReader reader(input);
        ReaderTuning::hold_at_most(reader, hold);
        if (reader.check() != Status::ok) std::abort();
        d.outcome = unpack_positions(&reader, output, &d.lines);
    }
    std::fclose(input);
    std::fclose(output);
    d.text = lines_file->contents();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz_support::MemoryFile codes_file("zentrok-codes");
    static fuzz_support::MemoryFile lines_file("zentrok-lines");
    // A code stream that begins with 0xFF is the compact form, which its own targets cover.
    if (size == 0 || data[0] == kCompactLead) return 0;

    // The codes one by one, and the walk they describe.
    std::vector<std::uint64_t> gaps;
    Status ending = Status::ok;
    std::uint64_t total_steps = 0;
    for (std::size_t at = 0; at < size;) {
        std::uint64_t gap = 0;
        std::size_t length = 0;
        const Status code = decode_gap(data + at, size - at, &gap, &length);
        const bool defined =
            data[at] < 0xF0 || data[at] == 0xF2 || data[at] == 0xF4 || data[at] == 0xF8;
        if (code == Status::bad_lead) {
            if (defined) std::abort();
            ending = Status::bad_lead;
            break;
        }
        if (code == Status::cut_code) {
            if (data[at] < 0xF0 || !defined) std::abort();
            ending = Status::cut_code;
            break;
        }
        const std::size_t expected_length = data[at] < 0xF0    ? 1
                                            : data[at] == 0xF2 ? 3
                                            : data[at] == 0xF4 ? 5
                                                               : 9;
        if (length != expected_length) std::abort();
        // Any value may stand in a longer code than needed, but the writer gives each
        // its shortest.
        std::uint8_t shortest[kMaxGapCodeSize];
        const std::size_t shortest_length = encode_gap(gap, shortest);
        const std::size_t shortest_expected =
            gap < 0xF0 ? 1 : gap < 0xF000 ? 3 : gap <= kMaxFiveByteGap ? 5 : 9;
        std::uint64_t again = 0;
        std::size_t again_length = 0;
        if (shortest_length != shortest_expected ||
            decode_gap(shortest, shortest_length, &again, &again_length) != Status::ok ||
            again_length != shortest_length || again != gap) {
            std::abort();
        }
        // The walk ends where a position would lie past 2^64 - 1.
        if (gap >= UINT64_MAX - total_steps) {
            ending = Status::bad_lead;
            break;
        }
        gaps.push_back(gap);
        total_steps += gap + 1;
        at += length;
    }

    const Decoded whole = decode(data, size, kHeldCodeBytes, &codes_file, &lines_file);
    if (whole.outcome != ending || whole.lines != static_cast<std::int64_t>(gaps.size())) {
        std::abort();
    }
    const Decoded pieces = decode(data, size, 0, &codes_file, &lines_file);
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
        if (!seed_position(&seed, &position) || position != total_steps) std::abort();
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
