#include <cinttypes>
#include <cstdio>
#include <new>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "expand/unpack.h"

namespace {

struct Paths {
    const char* input;
    const char* output;
};

struct Unpacked {
    PackedHead head{};
    std::int64_t lines = 0;
};

void print_digest(const char* label, const ChunkDigest* digest) {
    std::fputs(label, stdout);
    for (const std::uint8_t byte : digest->bytes) std::printf("%02X ", byte);
    std::fputs("\n", stdout);
}

// The one place where an unpacking status becomes its message (the file causes that
// both modes word alike through report_file_status).
void report(Status status, const Paths& paths, const Unpacked& run) {
    if (report_file_status(status, paths.input, paths.output)) return;
    switch (status) {
        case Status::ok:
            if (run.lines == run.head.count) {
                std::printf("Wrote %" PRId64 " / %" PRId32 " Lychrels to \"%s\"\n", run.lines,
                            run.head.count, paths.output);
            } else {
                std::printf("Lychrel count mismatch (%" PRId64 " != %" PRId32 ")\n", run.lines,
                            run.head.count);
            }
            break;
        case Status::same_file:
            std::printf("Cannot unpack \"%s\" onto itself.\n", paths.output);
            break;
        case Status::too_short:
            std::printf("\"%s\" is too short to be a packed list (%" PRIu64 " bytes).\n",
                        paths.input, run.head.size);
            break;
        case Status::digest_mismatch:
            std::printf("MD5 checksum mismatch...\n");
            print_digest("stored MD5:  ", &run.head.stored);
            print_digest("actual MD5:  ", &run.head.actual);
            break;
        case Status::bad_lead:
            std::printf("Unknown count in file.\n");
            break;
        case Status::input_changed:
            std::printf("\"%s\" changed while it was being unpacked; nothing was written.\n",
                        paths.input);
            break;
        case Status::no_memory:
            std::printf("Not enough memory to unpack \"%s\".\n", paths.input);
            break;
        default:
            report_file_status(Status::write_failed, paths.input, paths.output);
            break;
    }
}

Status unpack_files(const Paths& paths, std::uint8_t* work, Unpacked* run) {
    // The codes are read twice (the digest, then the decoding): a pipe cannot be read
    // again, and a device such as /dev/zero has no end.
    File input;
    Status status = open_input(paths.input, "rb", false, &input);
    if (status != Status::ok) return status;
    // Writing the output could destroy the packed file before it is read.
    if (output_names_input(input.get(), paths.input, paths.output)) return Status::same_file;
    status = check_packed_file(input.get(), work, &run->head);
    if (status != Status::ok) return status;
    std::printf("MD5 checksum okay\n\n");

    OutputFile output;
    status = output.open(paths.output);
    if (status != Status::ok) return status;
    status = unpack_codes(input.get(), &run->head, output.stream(), work, &run->lines);
    // The lines before an invalid lead byte stay, as a count mismatch keeps the list.
    if (status != Status::ok && status != Status::bad_lead) return status;
    const Status committed = output.commit();
    return committed != Status::ok ? committed : status;
}

}  // namespace

int expand_list(const char* input_path, const char* output_path, std::uint8_t* work) {
    std::printf("decompressing \"%s\" to \"%s\"...\n\n", input_path, output_path);
    const Paths paths{input_path, output_path};
    Unpacked run;
    Status status = Status::no_memory;
    try {
        status = unpack_files(paths, work, &run);
    } catch (const std::bad_alloc&) {
        status = Status::no_memory;
    }
    report(status, paths, run);
    finish_run();
    return 0;
}
