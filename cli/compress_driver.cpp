// Mode a: the list read, packed and put in place, and every line of its console.
#include <cerrno>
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
#include "cli/packed_stage.h"
#include "cli/platform.h"
#include "cli/standard_streams.h"
#include "cli/survey_report.h"
#include "compress/pack.h"
#include "compress/progress_plan.h"
#include "format/packed_file.h"

namespace zentrok {

namespace {

struct FreeBuffer {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};

struct Paths {
    const char* input;
    const char* output;
};

// What the start of a file shows it to be when it cannot be a list, by the signatures
// of the compressors and the info text that begins every packed file.
struct Signature {
    const char* bytes;
    std::size_t size;
    const char* compressor;  // null for a packed file
};
// The first is the longest.
constexpr Signature kNotLists[] = {
    {kInfoTextHead, sizeof kInfoTextHead - 1, nullptr},
    {"\x1F\x8B", 2, "gzip"},
    {"\xFD" "7zXZ\0", 6, "xz"},
    {"\x28\xB5\x2F\xFD", 4, "zstd"},
    // "BZh", the block size, then the magic of a first block or of the stream's end.
    {"BZh?1AY&SY", 10, "bzip2"},
    {"BZh?\x17\x72\x45\x38\x50\x90", 10, "bzip2"},
};

// The signature the start of the list begins with, or null. A '?' stands for the one
// digit of bzip2's block size.
const Signature* not_a_list(ListStream* list) {
    const unsigned char* start = nullptr;
    const std::size_t size = list_peek(list, sizeof kInfoTextHead - 1, &start);
    for (const Signature& signature : kNotLists) {
        if (size < signature.size) continue;
        std::size_t i = 0;
        while (i < signature.size &&
               (signature.bytes[i] == '?'
                    ? start[i] >= '1' && start[i] <= '9'
                    : start[i] == static_cast<unsigned char>(signature.bytes[i]))) {
            ++i;
        }
        if (i == signature.size) return &signature;
    }
    return nullptr;
}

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

// What the list's text made the reader skip or guess, told after the closing line.
void report_guesses(const ListFigures& figures) {
    if (figures.skipped_lines == 1) {
        std::printf("1 line with digits was skipped: it begins with a tab or another control "
                    "byte (line %" PRIu64 ").\n",
                    figures.first_skipped_line);
    } else if (figures.skipped_lines > 1) {
        std::printf("%" PRIu64 " lines with digits were skipped: they begin with a tab or "
                    "another control byte (the first is line %" PRIu64 ").\n",
                    figures.skipped_lines, figures.first_skipped_line);
    }
    if (figures.mixed_lines == 1) {
        std::printf("1 line held more than a number: only its first run of digits was read "
                    "(line %" PRIu64 ": \"%s\").\n",
                    figures.first_mixed_line, figures.first_mixed_text);
    } else if (figures.mixed_lines > 1) {
        std::printf("%" PRIu64 " lines held more than a number: only the first run of digits "
                    "of each was read (the first is line %" PRIu64 ": \"%s\").\n",
                    figures.mixed_lines, figures.first_mixed_line, figures.first_mixed_text);
    }
}

// The one place where a packing status becomes its message.
// What a failed run found beside its status.
struct Failure {
    const char* compressor = nullptr;  // of a compressed list
    int reason = 0;                    // the errno of the call that failed, 0 for none
};

void report(Status status, const Paths& paths, const PackResult& result,
            const Failure& failure) {
    switch (status) {
        case Status::ok:
            std::printf("\nWrote %" PRIu64 " Lychrels to \"%s\"\n", result.codes, paths.output);
            if (result.figures.numbers > result.codes) {
                std::printf("%" PRIu64 " entries shared their class with another.\n",
                            result.figures.numbers - result.codes);
            }
            if (result.stopped_line != 0 && result.unread == kUnknownRest) {
                std::printf("The list ended at line %" PRIu64
                            ": the text after it was not read.\n",
                            result.stopped_line);
            } else if (result.stopped_line != 0) {
                std::printf("The list ended at line %" PRIu64 ": %" PRIu64
                            " bytes after it were not read.\n",
                            result.stopped_line, result.unread);
            }
            report_guesses(result.figures);
            break;
        case Status::input_open_failed:
            say_cannot_open_input(paths.input, failure.reason);
            break;
        case Status::input_unreadable:
        case Status::read_failed:
            say_cannot_read(paths.input, failure.reason);
            break;
        case Status::output_open_failed:
            say_cannot_open_output(paths.output, failure.reason);
            break;
        case Status::same_file:
            std::printf("Cannot pack \"%s\" onto itself.\n", paths.output);
            break;
        case Status::packed_input:
            std::printf("Cannot pack \"%s\": it is a packed file, not a list. Unpack it with d.\n",
                        paths.input);
            break;
        case Status::compressed_input:
            std::printf("Cannot pack \"%s\": it is compressed with %s, not a list. Decompress it first, "
                        "for example through a pipe:\n%s -dc \"%s\" | zentrok a - \"%s\"\n",
                        paths.input, failure.compressor, failure.compressor, paths.input,
                        paths.output);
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
            say_cannot_write(paths.output, failure.reason);
            break;
    }
}

// `status`, with the errno of the call that failed (which the step had cleared).
Status failed(Status status, Failure* failure) {
    failure->reason = errno;
    return status;
}

Status pack_files(const Paths& paths, std::size_t budget, PackResult* result,
                  Failure* failure) {
    File input;
    errno = 0;
    Status status = open_input(paths.input, "rt", true, &input);
    if (status != Status::ok) return failed(status, failure);
    // Opening the output could destroy the list before it is read.
    if (output_names_input(input.get(), paths.input, paths.output)) return Status::same_file;
    // malloc: a shortage here must give the message, and at the tightest limits even
    // the exception of a failed new could not be made.
    const std::unique_ptr<unsigned char, FreeBuffer> list_buffer(
        static_cast<unsigned char*>(std::malloc(kListBufferSize)));
    if (!list_buffer) return Status::no_memory;
    ListStream list;
    list_attach(&list, input.get(), list_buffer.get(), kListBufferSize);
    // Refused before the output is opened, which would replace it.
    errno = 0;
    if (const Signature* signature = not_a_list(&list)) {
        failure->compressor = signature->compressor;
        return signature->compressor == nullptr ? Status::packed_input : Status::compressed_input;
    }
    if (list.failed) return failed(Status::read_failed, failure);
    OutputFile output;
    errno = 0;
    status = output.open(paths.output);
    if (status != Status::ok) return failed(status, failure);

    PackedStage stage(paths.output);
    std::FILE* packed = output.stream();
    const bool staged = names_standard_output(paths.output) || written_in_place(paths.output);
    if (staged) {
        errno = 0;
        packed = stage.open();
        if (packed == nullptr) return failed(Status::scratch_failed, failure);
    }
    ScratchBeside scratch{paths.output, {}};
    FileSink staged_sink(packed);
    OutputSink output_sink(&output);
    PackedWriter writer(staged ? static_cast<ByteSink*>(&staged_sink) : &output_sink, paths.output);
    Console console;
    const PackJob job{&list, &writer, budget, scratch_beside(&scratch),
                      PackEvents{&console, on_surveyed, on_progress}};
    errno = 0;
    status = pack_list(&job, result);
    if (status == Status::ok && staged) status = stage.copy_to(output.stream());
    if (status != Status::ok) return failed(status, failure);
    errno = 0;
    status = output.commit();
    return status != Status::ok ? failed(status, failure) : status;
}

}  // namespace

void compress_list(const char* input_path, const char* output_path, std::size_t budget) {
    std::printf("compressing \"%s\" to \"%s\"...\n\n", input_path, output_path);
    const Paths paths{input_path, output_path};
    PackResult result{};
    Failure failure;
    const Status status = telling_shortage([&] { return pack_files(paths, budget, &result, &failure); });
    report(status, paths, result, failure);
    finish_run();
}

}  // namespace zentrok
