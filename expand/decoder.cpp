#include "expand/decoder.h"

#include <cstring>

#include "expand/line_writer.h"
#include "format/packed_file.h"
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

// The bytes read so far that no code has taken yet: buffer[begin..end).
struct Pending {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool at_end = false;
    bool failed = false;
};

// Keeps a whole code in the buffer unless the stream has none left. A failed read never
// sets the end-of-file indication: the bytes it delivered are still decoded, then the
// loop stops as at the end.
void refill(CodeSource* source, Pending* pending) {
    if (source->file == nullptr) {
        pending->end = source->size;
        pending->at_end = true;
        return;
    }
    if (pending->end - pending->begin >= kMaxGapCodeSize || pending->at_end) return;
    std::memmove(source->buffer, source->buffer + pending->begin, pending->end - pending->begin);
    pending->end -= pending->begin;
    pending->begin = 0;
    const std::size_t want = source->size - pending->end;
    const std::size_t got = std::fread(source->buffer + pending->end, 1, want, source->file);
    if (source->hasher != nullptr) chunk_hasher_add(source->hasher, source->buffer + pending->end, got);
    pending->end += got;
    if (got < want) {
        pending->at_end = true;
        pending->failed = std::ferror(source->file) != 0;
    }
}

}  // namespace

Status decode_codes(CodeSource* source, TextWriter* text, std::int64_t* lines) {
    SeedRecord seed;
    set_zero_seed(&seed);
    SeedLine line;
    clear_seed_line(&line);
    Pending pending;
    *lines = 0;
    for (;;) {
        refill(source, &pending);
        std::uint32_t gap = 0;
        const int length =
            decode_gap(source->buffer + pending.begin, pending.end - pending.begin, &gap);
        if (length == kBadLead) return Status::bad_lead;
        // No byte left, or a code cut short by the end of the file.
        if (length == 0) return pending.failed ? Status::read_failed : Status::ok;
        pending.begin += static_cast<std::size_t>(length);
        walk(&seed, std::uint64_t{gap} + 1);
        ++*lines;
        if (commit_text(text, write_seed_line(&line, &seed, text_end(text))) != 0) {
            return Status::write_failed;
        }
    }
}

Status hash_rest(CodeSource* source) {
    for (;;) {
        const std::size_t got = std::fread(source->buffer, 1, source->size, source->file);
        if (source->hasher != nullptr) chunk_hasher_add(source->hasher, source->buffer, got);
        if (got < source->size) return std::ferror(source->file) ? Status::read_failed : Status::ok;
    }
}

}  // namespace zentrok
