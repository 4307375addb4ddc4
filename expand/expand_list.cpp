// Mode d: checks a packed file's digest, then walks the enumeration along its gap codes
// and writes the smallest member of every stored seed as a line.
#include "expand/expand_list.h"

#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include "cli/platform.h"
#include "expand/line_writer.h"
#include "expand/text_writer.h"
#include "format/chunk_digest.h"
#include "format/list_file.h"
#include "seed/seed_record.h"

namespace {

// Below this many steps the inline next_seed (about a nanosecond a step) beats
// advance_seed, whose cost does not grow with the steps but starts far higher.
constexpr std::uint64_t kStepwiseWalk = 32;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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

void print_digest(const char* label, const ChunkDigest* digest) {
    std::fputs(label, stdout);
    for (const std::uint8_t byte : digest->bytes) std::printf("%02X ", byte);
    std::fputs("\n", stdout);
}

}  // namespace

int decode_codes(std::FILE* input, std::uint8_t* read_buffer, std::size_t read_size,
                 std::FILE* output, char* line_buffer, std::int64_t* lines) {
    SeedRecord seed;
    set_zero_seed(&seed);
    SeedLine line;
    clear_seed_line(&line);
    TextWriter text;
    start_text(&text, output, line_buffer);
    std::int64_t decoded = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool at_end = false;
    bool failed = false;
    int outcome = kDecodeEnd;
    for (;;) {
        // Keep a whole code in the buffer unless the file has none left.
        if (end - begin < kMaxGapCodeSize && !at_end) {
            std::memmove(read_buffer, read_buffer + begin, end - begin);
            end -= begin;
            begin = 0;
            const std::size_t want = read_size - end;
            const std::size_t got = std::fread(read_buffer + end, 1, want, input);
            end += got;
            // A failed read never sets the end-of-file indication; the bytes it
            // delivered are still decoded, then the loop stops as at the end.
            if (got < want) {
                at_end = true;
                failed = std::ferror(input) != 0;
            }
        }
        std::uint32_t gap = 0;
        const int length = decode_gap(read_buffer + begin, end - begin, &gap);
        if (length < 0) {
            outcome = kDecodeBadLead;
            break;
        }
        // No byte left, or a code cut short by the end of the file.
        if (length == 0) {
            if (failed) outcome = kDecodeReadError;
            break;
        }
        begin += static_cast<std::size_t>(length);

        walk(&seed, std::uint64_t{gap} + 1);
        ++decoded;
        if (commit_text(&text, write_seed_line(&line, &seed, text_end(&text))) != 0) {
            *lines = decoded;
            return kDecodeWriteError;
        }
    }
    *lines = decoded;
    if (finish_text(&text) != 0) return kDecodeWriteError;
    return outcome;
}

int expand_list(const char* input_path, const char* output_path, std::uint8_t* work) {
    std::printf("decompressing \"%s\" to \"%s\"...\n\n", input_path, output_path);
    // Opening the output for writing would empty the packed file before it is read.
    if (paths_name_same_file(input_path, output_path)) {
        std::printf("Cannot unpack \"%s\" onto itself.\n", output_path);
        return 0;
    }
    // The codes are read again after the digest pass, which reads to the end of the file:
    // a pipe cannot be read again, and a device such as /dev/zero has no end. Either is
    // refused before its digest could be reported as okay; a named pipe before it is
    // opened, since opening one waits for a writer.
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::status(input_path, error).type();
    if (type == std::filesystem::file_type::fifo) {
        std::printf("Cannot read \"%s\".\n", input_path);
        return 0;
    }
    File input(std::fopen(input_path, "rb"));
    if (!input) {
        std::printf("Cannot open \"%s\" for input.\n", input_path);
        return 0;
    }
    if (type != std::filesystem::file_type::regular) {
        std::printf("Cannot read \"%s\".\n", input_path);
        return 0;
    }

    InfoBlock info;
    const std::size_t head = std::fread(info.bytes, 1, sizeof info.bytes, input.get());
    if (std::ferror(input.get())) {
        std::printf("Cannot read \"%s\".\n", input_path);
        return 0;
    }
    // Such a file has no digest to check and would pass as an empty list.
    if (head < sizeof info.bytes) {
        std::printf("\"%s\" is too short to be a packed list (%" PRIu64 " bytes).\n", input_path,
                    std::uint64_t{head});
        return 0;
    }
    const std::int32_t count = read_info_count(info.bytes, kCountWindow);
    ChunkDigest stored;
    std::memcpy(stored.bytes, info.bytes + kDigestOffset, sizeof stored.bytes);

    ChunkDigest actual;
    if (compute_chunk_digest(input.get(), work, &actual) != 0) {
        std::printf("Cannot read \"%s\".\n", input_path);
        return 0;
    }
    if (std::memcmp(stored.bytes, actual.bytes, sizeof stored.bytes) != 0) {
        std::printf("MD5 checksum mismatch...\n");
        print_digest("stored MD5:  ", &stored);
        print_digest("actual MD5:  ", &actual);
        return 0;
    }
    std::printf("MD5 checksum okay\n\n");

    if (std::fseek(input.get(), static_cast<long>(kInfoBlockSize), SEEK_SET) != 0) {
        std::printf("Cannot read \"%s\".\n", input_path);
        return 0;
    }
    std::unique_ptr<char[]> lines_buffer(new (std::nothrow) char[kOutputBufferSize]);
    if (!lines_buffer) {
        std::printf("Not enough memory to unpack \"%s\".\n", input_path);
        return 0;
    }
    // Binary: the lines carry the text line end themselves.
    File output(std::fopen(output_path, "wb"));
    if (!output) {
        std::printf("Cannot open \"%s\" for output.\n", output_path);
        return 0;
    }

    std::int64_t lines = 0;
    int outcome =
        decode_codes(input.get(), work, kChunkSize, output.get(), lines_buffer.get(), &lines);
    // Closing flushes what the stream still holds: a full disk may show only here.
    if (std::fclose(output.release()) != 0) outcome = kDecodeWriteError;

    switch (outcome) {
        case kDecodeWriteError:
            std::printf("Cannot write \"%s\".\n", output_path);
            break;
        case kDecodeReadError:
            std::printf("Cannot read \"%s\".\n", input_path);
            break;
        case kDecodeBadLead:
            std::printf("Unknown count in file.\n");
            break;
        default:
            if (lines == count) {
                std::printf("Wrote %" PRId64 " / %" PRId32 " Lychrels to \"%s\"\n", lines, count,
                            output_path);
            } else {
                std::printf("Lychrel count mismatch (%" PRId64 " != %" PRId32 ")\n", lines, count);
            }
            break;
    }
    return 0;
}
