/*
 * Turns the positions of a packed file into text lines: each batch from the reader moves one seed
 * forward by the differences between neighbours, and the line of the seed reached goes through a
 * TextWriter. Seed, line and last position carry over between batches, so positions must not
 * descend.
 */
#include "expand/unpack.h"

#include <cstdlib>
#include <memory>

#include "expand/line_writer.h"
#include "seed/seed_record.h"
#include "seed/seed_walk.h"

namespace zentrok {

namespace {

struct FreeBuffer {
    void operator()(void* bytes) const { std::free(bytes); }
};

// Positions taken from the reader at a time.
constexpr std::size_t kBatch = 4096;

}  // namespace

Status unpack_positions(PackedReader* reader, std::FILE* output, std::int64_t* lines,
                        PieceHook after_piece) {
    *lines = 0;
    std::unique_ptr<char, FreeBuffer> line_buffer(static_cast<char*>(std::malloc(kOutputBufferSize)));
    std::unique_ptr<std::uint64_t, FreeBuffer> batch(
        static_cast<std::uint64_t*>(std::malloc(kBatch * sizeof(std::uint64_t))));
    if (!line_buffer || !batch) return Status::no_memory;
    TextWriter text(output, line_buffer.get(), after_piece);
    SeedRecord seed;
    set_zero_seed(&seed);
    SeedLine line;
    clear_seed_line(&line);
    std::uint64_t at = 0;
    for (std::size_t count; (count = reader->next(batch.get(), kBatch)) != 0;) {
        const std::uint64_t* positions = batch.get();
        for (std::size_t i = 0; i < count; ++i) {
            // Positions 5 and 9 walk 5 steps, then 4.
            walk_seed(&seed, positions[i] - at);
            at = positions[i];
            const Status status = text.commit(write_seed_line(&line, &seed, text.end()));
            if (status != Status::ok) return status;
        }
        *lines += static_cast<std::int64_t>(count);
    }
    // Comes before the reader's status, so the lines ahead of a bad code are written.
    const Status written = text.finish();
    if (written != Status::ok) return written;
    return reader->end_status();
}

}  // namespace zentrok
