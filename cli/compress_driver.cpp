// Mode a: the list read, packed and put in place, and every line of its console.
#include <algorithm>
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
#include "cli/record_arguments.h"
#include "cli/standard_streams.h"
#include "cli/survey_report.h"
#include "compress/pack.h"
#include "compress/progress_plan.h"
#include "format/packed_file.h"

namespace zentrok {

namespace {

struct Paths {
    const char* input;
    const char* output;
};

// What the start of a file shows it to be when it cannot be a list, by the signatures
// of the compressors and archivers and the info text that begins every packed file.
struct Signature {
    std::size_t offset;
    const char* bytes;
    std::size_t size;
    const char* what;     // "compressed with gzip"; null for a packed file
    const char* undo;     // what to do first: "Decompress it"
    const char* command;  // that prints the list: "gzip -dc"
};
constexpr Signature kNotLists[] = {
    {0, kInfoTextHead, sizeof kInfoTextHead - 1, nullptr, nullptr, nullptr},
    {0, "\x1F\x8B", 2, "compressed with gzip", "Decompress it", "gzip -dc"},
    {0, "\xFD" "7zXZ\0", 6, "compressed with xz", "Decompress it", "xz -dc"},
    {0, "\x28\xB5\x2F\xFD", 4, "compressed with zstd", "Decompress it", "zstd -dc"},
    // "BZh", the block size, then the magic of a first block or of the stream's end.
    {0, "BZh?1AY&SY", 10, "compressed with bzip2", "Decompress it", "bzip2 -dc"},
    {0, "BZh?\x17\x72\x45\x38\x50\x90", 10, "compressed with bzip2", "Decompress it", "bzip2 -dc"},
    // A frame, and the legacy frame of the first versions.
    {0, "\x04\x22\x4D\x18", 4, "compressed with lz4", "Decompress it", "lz4 -dc"},
    {0, "\x02\x21\x4C\x18", 4, "compressed with lz4", "Decompress it", "lz4 -dc"},
    {0, "PK\x03\x04", 4, "a zip archive", "Extract it", "unzip -p"},
    {0, "7z\xBC\xAF\x27\x1C", 6, "a 7z archive", "Extract it", "7z x -so"},
    // The magic and version of a POSIX header, and those of GNU tar.
    {257, "ustar\0" "00", 8, "a tar archive", "Extract it", "tar -xOf"},
    {257, "ustar  \0", 8, "a tar archive", "Extract it", "tar -xOf"},
};
// The bytes of a list's start that the signatures look at.
constexpr std::size_t kSignatureReach = [] {
    std::size_t reach = 0;
    for (const Signature& signature : kNotLists) {
        reach = std::max(reach, signature.offset + signature.size);
    }
    return reach;
}();

// The signature the start of the list shows, or null. A '?' stands for the one digit of
// bzip2's block size.
const Signature* not_a_list(ListStream* list) {
    const unsigned char* start = nullptr;
    const std::size_t size = list_peek(list, kSignatureReach, &start);
    for (const Signature& signature : kNotLists) {
        if (size < signature.offset + signature.size) continue;
        const unsigned char* at = start + signature.offset;
        std::size_t i = 0;
        while (i < signature.size &&
               (signature.bytes[i] == '?'
                    ? at[i] >= '1' && at[i] <= '9'
                    : at[i] == static_cast<unsigned char>(signature.bytes[i]))) {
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
void report(Outcome outcome, PackedForm form, const PackResult& result, const Told& told) {
    if (!outcome.ok()) {
        say_outcome(form == PackedForm::compact ? Mode::c : Mode::a, outcome, told);
        return;
    }
    std::printf("\nWrote %" PRIu64 " Lychrels to \"%s\"\n", result.codes, told.output);
    if (result.figures.numbers > result.codes) {
        std::printf("%" PRIu64 " entries shared their class with another.\n",
                    result.figures.numbers - result.codes);
    }
    if (result.stopped_line != 0 && result.unread == kUnknownRest) {
        std::printf("The list ended at line %" PRIu64 ": the text after it was not read.\n",
                    result.stopped_line);
    } else if (result.stopped_line != 0) {
        std::printf("The list ended at line %" PRIu64 ": %" PRIu64
                    " bytes after it were not read.\n",
                    result.stopped_line, result.unread);
    }
    report_guesses(result.figures);
}

Outcome pack_files(const Paths& paths, PackedForm form, std::size_t budget,
                   const SearchRecord* record, PackResult* result, Told* told) {
    File input;
    errno = 0;
    const Outcome opened = open_input(paths.input, "rt", true, &input);
    if (!opened.ok()) return failed(opened, told);
    // Opening the output could destroy the list before it is read.
    if (output_names_input(input.get(), paths.input, paths.output)) return Cause::same_file;
    // From malloc (see FreeMemory).
    const std::unique_ptr<unsigned char, FreeMemory> list_buffer(
        static_cast<unsigned char*>(std::malloc(kListBufferSize)));
    if (!list_buffer) return Status::no_memory;
    ListStream list;
    list_attach(&list, input.get(), list_buffer.get(), kListBufferSize);
    // Refused before the output is opened, which would replace it.
    errno = 0;
    if (const Signature* signature = not_a_list(&list)) {
        if (signature->what == nullptr) return Cause::packed_input;
        told->what = signature->what;
        told->undo = signature->undo;
        told->command = signature->command;
        return Cause::compressed_input;
    }
    if (list.failed()) return failed(Status::read_failed, told);
    const Outcome replaced = check_replaced_kind(paths.output, Holds::packed_file);
    if (!replaced.ok()) return replaced;
    OutputFile output;
    errno = 0;
    const Outcome made = output.open(paths.output);
    if (!made.ok()) return failed(made, told);

    PackedOutput packed(&output, paths.output,
                        names_standard_output(paths.output) || written_in_place(paths.output));
    Status status = packed.open();
    if (status != Status::ok) return failed(status, told);
    ScratchBeside scratch{paths.output, {}};
    PackedWriter writer(packed.sink(), paths.output, form);
    if (record != nullptr) writer.set_record(record);
    Console console;
    const PackJob job{&list, &writer, budget, scratch_beside(&scratch),
                      PackEvents{&console, on_surveyed, on_progress}, record};
    errno = 0;
    status = pack_list(&job, result);
    told->line = result->stopped_line;
    if (status == Status::outside_record) {
        told->line = result->figures.outside_line;
        told->number = result->figures.outside_text;
    }
    if (status == Status::ok) status = packed.finish();
    if (status != Status::ok) return failed(status, told);
    errno = 0;
    const Outcome committed = output.commit();
    return committed.ok() ? committed : failed(committed, told);
}

}  // namespace

void compress_list(const char* input_path, const char* output_path, std::size_t budget,
                   PackedForm form, RecordArguments record_words) {
    std::printf("compressing \"%s\" to \"%s\"...\n\n", input_path, output_path);
    const Paths paths{input_path, output_path};
    PackResult result{};
    Told told;
    told.input = input_path;
    told.output = output_path;
    told.writing = true;
    const std::optional<Outcome> outcome =
        with_record_words(record_words, [&](const SearchRecord* record) {
            return pack_files(paths, form, budget, record, &result, &told);
        });
    if (outcome) report(*outcome, form, result, told);
    finish_run();
}

}  // namespace zentrok
