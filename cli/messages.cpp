#include "cli/messages.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace zentrok {

namespace {

void say_reason(int reason) {
    if (reason != 0) std::printf("(%s)\n", std::strerror(reason));
}

}  // namespace

void say_cannot_open_input(const char* input, int reason) {
    std::printf("Cannot open \"%s\" for input.\n", input);
    say_reason(reason);
}

void say_cannot_read(const char* input, int reason) {
    std::printf("Cannot read \"%s\".\n", input);
    say_reason(reason);
}

void say_cannot_open_output(const char* output, int reason) {
    std::printf("Cannot open \"%s\" for output.\n", output);
    say_reason(reason);
}

void say_cannot_write(const char* output, int reason) {
    std::printf("Cannot write \"%s\".\n", output);
    say_reason(reason);
}

void say_folder_not_synced(const char* output, int reason) {
    std::printf("The folder of \"%s\" could not be synced: the new file is in place, but may "
                "not outlast a power cut.\n",
                output);
    say_reason(reason);
}

void say_content_kept(const char* temporary) {
    std::printf("The complete new content is kept in \"%s\".\n", temporary);
}

void say_cannot_spool(const char* input, int reason) {
    std::printf("Cannot write a temporary file for \"%s\".\n", input);
    say_reason(reason);
}

namespace {

// The line is made whole first: the console is written line by line.
void print_digest(const char* label, const ChunkDigest& digest) {
    char hex[sizeof digest.bytes * 3 + 1];
    for (std::size_t i = 0; i < sizeof digest.bytes; ++i) {
        std::snprintf(hex + 3 * i, sizeof hex - 3 * i, "%02X ", digest.bytes[i]);
    }
    std::printf("%s%s\n", label, hex);
}

}  // namespace

PackedCheck check_of(const PackedReader& reader) {
    return PackedCheck{reader.head_size(), reader.declared_count(), reader.stored_digest(),
                       reader.actual_digest()};
}

void say_digest_okay() {
    std::printf("MD5 checksum okay\n\n");
}

void say_digest_mismatch(const ChunkDigest& stored, const ChunkDigest& actual) {
    std::printf("MD5 checksum mismatch...\n");
    print_digest("stored MD5:  ", stored);
    print_digest("actual MD5:  ", actual);
}

void say_too_short(const char* input, std::uint64_t size) {
    std::printf("\"%s\" is too short to be a packed list (%" PRIu64 " bytes).\n", input, size);
}

void say_unknown_count() {
    std::printf("Unknown count in file.\n");
}

void say_count_mismatch(std::uint64_t codes, std::int64_t declared) {
    std::printf("Lychrel count mismatch (%" PRIu64 " != %" PRId64 ")\n", codes, declared);
}

void say_damaged_blocks(std::uint64_t classes) {
    std::printf("The compact code stream is damaged after its %" PRIu64 " classes.\n", classes);
}

void say_ends_in_cut_code(std::uint64_t classes) {
    std::printf("The file ends in a cut code after its %" PRIu64 " classes.\n", classes);
}

void say_packed_file_kept(const char* output) {
    std::printf("Cannot replace \"%s\" with a list: it is a packed file. Name another output, "
                "or remove it first.\n",
                output);
}

void say_input_changed(const char* input) {
    std::printf("\"%s\" changed while it was being unpacked; nothing was written.\n", input);
}

void say_changed_while_read(const char* input) {
    std::printf("\"%s\" changed while it was being read; nothing was written.\n", input);
}

bool report_read_once(Status ended, const char* input, const PackedCheck& check,
                      std::uint64_t codes, const char* doing) {
    switch (ended) {
        case Status::ok:
        // A code cut short by the end gives no class; the count check tells it.
        case Status::cut_code:
            say_digest_okay();
            if (check.count >= 0 && codes == static_cast<std::uint64_t>(check.count)) return true;
            say_count_mismatch(codes, check.count);
            break;
        case Status::bad_lead:
            say_digest_okay();
            say_unknown_count();
            break;
        case Status::damaged_blocks:
            say_digest_okay();
            say_damaged_blocks(codes);
            break;
        case Status::input_open_failed:
            say_cannot_open_input(input);
            break;
        case Status::input_unreadable:
        case Status::read_failed:
            say_cannot_read(input);
            break;
        case Status::too_short:
            say_too_short(input, check.head_size);
            break;
        case Status::digest_mismatch:
            say_digest_mismatch(check.stored, check.actual);
            break;
        case Status::no_memory:
            std::printf("Not enough memory to %s \"%s\".\n", doing, input);
            break;
        // A file read once is not compared with a read before; the causes of writing or
        // of packing a list do not arise in a mode that writes nothing.
        case Status::input_changed:
        case Status::same_file:
        case Status::output_open_failed:
        case Status::write_failed:
        case Status::scratch_failed:
        case Status::beyond_reach:
        case Status::output_exists:
        case Status::too_many_classes:
        case Status::not_in_order:
        case Status::packed_input:
        case Status::compressed_input:
        case Status::ended_before_numbers:
        case Status::output_other_kind:
        case Status::no_room:
            say_cannot_read(input);
            break;
    }
    return false;
}

}  // namespace zentrok
