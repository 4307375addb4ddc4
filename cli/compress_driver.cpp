#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "compress/pack.h"
#include "format/chunk_digest.h"
#include "format/packed_file.h"
#include "seed/packed_number.h"

namespace {

struct Paths {
    const char* input;
    const char* output;
};

// The one place where a packing status becomes its message (the file causes that both
// modes word alike through report_file_status).
void report(Status status, const Paths& paths, const PackResult& result) {
    if (report_file_status(status, paths.input, paths.output)) return;
    switch (status) {
        case Status::same_file:
            std::printf("Cannot pack \"%s\" onto itself.\n", paths.output);
            break;
        case Status::no_memory:
            std::printf("Not enough memory to pack \"%s\".\n", paths.output);
            break;
        case Status::scratch_failed:
            std::printf("Cannot write a temporary file beside \"%s\".\n", paths.output);
            break;
        case Status::beyond_reach:
            std::printf("Cannot pack \"%s\": its highest seed lies beyond the reach of the gap "
                        "codes.\n",
                        paths.input);
            break;
        case Status::run_too_long:
            std::printf("Cannot pack \"%s\": a run of %" PRIu64
                        " unlisted seeds exceeds the largest gap code (%" PRIu32 ").\n",
                        paths.input, result.figures.longest_run, kMaxGap);
            break;
        case Status::too_many_classes:
            std::printf("Cannot pack \"%s\": more than %" PRId64 " classes.\n", paths.input,
                        kMaxCount);
            break;
        default:
            report_file_status(Status::write_failed, paths.input, paths.output);
            break;
    }
}

void report_success(const Paths& paths, const PackResult& result) {
    std::printf("\nWrote %" PRIu64 " Lychrels to \"%s\"\n", result.codes, paths.output);
    if (result.figures.numbers > result.codes) {
        std::printf("%" PRIu64 " entries shared their class with another.\n",
                    result.figures.numbers - result.codes);
    }
    if (result.stopped_line != 0) {
        std::printf("The list ended at line %" PRIu64 ": %" PRIu64
                    " bytes after it were not read.\n",
                    result.stopped_line, result.unread);
    }
}

Status pack_files(const Paths& paths, std::uint8_t* work, std::size_t budget, PackResult* result) {
    File input;
    Status status = open_input(paths.input, "rt", true, &input);
    if (status != Status::ok) return status;
    // Opening the output could destroy the list before it is read.
    if (output_names_input(input.get(), paths.input, paths.output)) return Status::same_file;
    std::unique_ptr<unsigned char[]> list_buffer(new (std::nothrow) unsigned char[kListBufferSize]);
    if (!list_buffer) return Status::no_memory;
    OutputFile output;
    status = output.open(paths.output);
    if (status != Status::ok) return status;

    ListStream list;
    list_attach(&list, input.get(), list_buffer.get(), kListBufferSize);
    ScratchBeside scratch{paths.output, {}};
    const PackJob job{&list, output.stream(), paths.output, work, budget, scratch_beside(&scratch)};
    status = pack_list(&job, result);
    if (status != Status::ok) return status;
    return output.commit();
}

}  // namespace

int compress_list(const char* input_path, const char* output_path, std::uint8_t* work,
                  std::size_t budget) {
    std::printf("compressing \"%s\" to \"%s\"...\n\n", input_path, output_path);
    const Paths paths{input_path, output_path};
    PackResult result{};
    Status status = Status::no_memory;
    try {
        status = pack_files(paths, work, budget, &result);
    } catch (const std::bad_alloc&) {
        // The standard library's own allocations (names, buffers) report a shortage so.
        status = Status::no_memory;
    }
    if (status == Status::ok) {
        report_success(paths, result);
    } else {
        report(status, paths, result);
    }
    finish_run();
    return 0;
}
