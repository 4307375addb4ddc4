#include "expand/unpack.h"

#include <cstdlib>
#include <memory>

#include "expand/line_writer.h"
#include "expand/text_writer.h"
#include "seed/seed_record.h"

namespace zentrok {

namespace {

// Below this many steps the inline next_seed (about a nanosecond a step) beats
// advance_seed, whose cost does not grow with the steps but starts far higher.
constexpr std::uint64_t kStepwiseWalk = 32;

void walk(SeedRecord* seed, std::uint64_t steps) {
    if (steps >= kStepwiseWalk) {
        advance_seed(seed, steps);
        return;
    }
    // From 2 digits on, byte 0 counts 1..18 fastest: the steps that keep it within that
    // are one addition, as that many next_seed calls would add them one by one; the
    // step past 18 carries, and next_seed takes it.
    while (steps != 0) {
        const int length = seed->bytes[kSeedCountByte];
        if (length >= 2) {
            const std::uint64_t room = seed_radix(0, length) - seed->bytes[0];
            const std::uint64_t adds = room < steps ? room : steps;
            seed->bytes[0] = static_cast<std::uint8_t>(seed->bytes[0] + adds);
            steps -= adds;
            if (steps == 0) return;
        }
        next_seed(seed);
        --steps;
    }
}

struct FreeBuffer {
    void operator()(void* bytes) const { std::free(bytes); }
};

// Positions taken from the reader at a time.
constexpr std::size_t kBatch = 4096;

}  // namespace

Status unpack_positions(PackedReader* reader, std::FILE* output, std::int64_t* lines) {
    *lines = 0;
    std::unique_ptr<char, FreeBuffer> line_buffer(static_cast<char*>(std::malloc(kOutputBufferSize)));
    std::unique_ptr<std::uint64_t, FreeBuffer> batch(
        static_cast<std::uint64_t*>(std::malloc(kBatch * sizeof(std::uint64_t))));
    if (!line_buffer || !batch) return Status::no_memory;
    TextWriter text(output, line_buffer.get());
    SeedRecord seed;
    set_zero_seed(&seed);
    SeedLine line;
    clear_seed_line(&line);
    std::uint64_t at = 0;
    for (std::size_t count; (count = reader->next(batch.get(), kBatch)) != 0;) {
        const std::uint64_t* positions = batch.get();
        for (std::size_t i = 0; i < count; ++i) {
            walk(&seed, positions[i] - at);
            at = positions[i];
            const Status status = text.commit(write_seed_line(&line, &seed, text.end()));
            if (status != Status::ok) return status;
        }
        *lines += static_cast<std::int64_t>(count);
    }
    const Status written = text.finish();
    if (written != Status::ok) return written;
    return reader->end_status();
}

}  // namespace zentrok
