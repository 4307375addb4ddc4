/*
 * Prints the reports on a faulty packed file to standard output, each function giving one fixed
 * wording from its arguments alone, with print_digest shared by both lines of a digest mismatch.
 */
#include "cli/packed_messages.h"

#include <cinttypes>
#include <cstdio>

namespace zentrok {

namespace {

void print_digest(const char* label, const ChunkDigest& digest) {
    std::fputs(label, stdout);
    // Each byte becomes two uppercase digits and a space, so 10 prints as "0A " and the line keeps
    // a trailing space.
    for (const std::uint8_t byte : digest.bytes) std::printf("%02X ", byte);
    std::fputs("\n", stdout);
}

}  // namespace

void say_too_short(const char* input, std::uint64_t head_size) {
    std::printf("\"%s\" is too short to be a packed list (%" PRIu64 " bytes).\n", input, head_size);
}

void say_digest_mismatch(const ChunkDigest& stored, const ChunkDigest& actual) {
    std::printf("MD5 checksum mismatch...\n");
    print_digest("stored MD5:  ", stored);
    print_digest("actual MD5:  ", actual);
}

void say_bad_lead() {
    std::printf("Unknown count in file.\n");
}

void say_input_changed(const char* input) {
    std::printf("\"%s\" changed while it was being unpacked; nothing was written.\n", input);
}

void say_count_mismatch(std::int64_t codes, std::int32_t count) {
    // The format macros must follow the parameter types, here both signed.
    std::printf("Lychrel count mismatch (%" PRId64 " != %" PRId32 ")\n", codes, count);
}

}  // namespace zentrok
