// Mode a: the list read, packed and put in place, and every line of its console.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "cli/messages.h"
#include "cli/survey_report.h"
#include "compress/pack.h"
#include "compress/progress_plan.h"

namespace zentrok {

namespace {

struct FreeBuffer {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};

struct Paths {
    const char* input;
    const char* output;
};

// The console of a packing run as the packer tells its progress.
struct Console {
    std::time_t start = 0;
};

void on_surveyed(void* context, const ListFigures& figures, bool packable) {
    print_survey(figures, packable);
    static_cast<Console*>(context)->start = std::time(nullptr);
}

void on_progress(void* context, std::uint64_t blocks_done, std::uint64_t planned_blocks,
                 std::uint64_t codes, std::uint64_t numbers) {
    const auto elapsed =
        static_cast<std::int64_t>(std::time(nullptr) - static_cast<Console*>(context)->start);
    std::printf("Block = %" PRIu64 " / %" PRIu64 "    Lychrels = %" PRIu64 " / %" PRIu64
                "    Time = %" PRId64 " / %" PRId64 "\n",
                blocks_done, planned_blocks, codes, numbers, elapsed,
                estimate_seconds(elapsed, blocks_done, planned_blocks));
    std::fflush(stdout);
}

// The one place where a packing status becomes its message.
void report(Status status, const Paths& paths, const PackResult& result) {
    switch (status) {
        case Status::ok:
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
            break;
        case Status::input_open_failed:
            say_cannot_open_input(paths.input);
            break;
        case Status::input_unreadable:
        case Status::read_failed:
            say_cannot_read(paths.input);
            break;
        case Status::output_open_failed:
            say_cannot_open_output(paths.output);
            break;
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
        case Status::too_many_classes:
            std::printf("Cannot pack \"%s\": more than %" PRId64 " classes.\n", paths.input,
                        kMaxCount);
            break;
        // The writer's own refusal and the causes of reading a packed file cannot arise
        // from a list; were one to, the file is not written.
        case Status::not_in_order:
        case Status::write_failed:
        case Status::output_exists:
        case Status::too_short:
        case Status::digest_mismatch:
        case Status::bad_lead:
        case Status::cut_code:
        case Status::input_changed:
            say_cannot_write(paths.output);
            break;
    }
}

Status pack_files(const Paths& paths, std::size_t budget, PackResult* result) {
    File input;
    Status status = open_input(paths.input, "rt", true, &input);
    if (status != Status::ok) return status;
    // Opening the output could destroy the list before it is read.
    if (output_names_input(input.get(), paths.input, paths.output)) return Status::same_file;
    // malloc: a shortage here must give the message, and at the tightest limits even
    // the exception of a failed new could not be made.
    const std::unique_ptr<unsigned char, FreeBuffer> list_buffer(
        static_cast<unsigned char*>(std::malloc(kListBufferSize)));
    if (!list_buffer) return Status::no_memory;
    OutputFile output;
    status = output.open(paths.output);
    if (status != Status::ok) return status;

    ListStream list;
    list_attach(&list, input.get(), list_buffer.get(), kListBufferSize);
    ScratchBeside scratch{paths.output, {}};
    FileSink sink(output.stream());
    PackedWriter writer(&sink, paths.output);
    Console console;
    const PackJob job{&list, &writer, budget, scratch_beside(&scratch),
                      PackEvents{&console, on_surveyed, on_progress}};
    status = pack_list(&job, result);
    if (status != Status::ok) return status;
    return output.commit();
}

}  // namespace

void compress_list(const char* input_path, const char* output_path, std::size_t budget) {
    std::printf("compressing \"%s\" to \"%s\"...\n\n", input_path, output_path);
    const Paths paths{input_path, output_path};
    PackResult result{};
    Status status = Status::no_memory;
    try {
        status = pack_files(paths, budget, &result);
    } catch (const std::bad_alloc&) {
        // The standard library's own allocations (names, buffers) report a shortage so.
        status = Status::no_memory;
    }
    report(status, paths, result);
    finish_run();
}

}  // namespace zentrok
