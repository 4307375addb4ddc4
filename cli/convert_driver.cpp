// Modes c and s of a packed file: its classes checked, decoded and written again in the
// other form (or the same), and every line of their console.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <zentrok/packed_file.h>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "cli/messages.h"
#include "cli/packed_stage.h"
#include "cli/platform.h"
#include "cli/standard_streams.h"

namespace zentrok {

namespace {

// Positions decoded at a time.
constexpr std::size_t kBatch = 4096;

struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
};

struct Paths {
    const char* input;
    const char* output;
};

struct Converted {
    PackedCheck check;         // what the check of the input found
    std::uint64_t codes = 0;   // decoded from the input, or written
    bool count_differs = false;
    bool cut_code = false;  // the input ended in a code cut short, behind its counted ones
    int reason = 0;         // the errno of the call that failed, 0 for none
    bool writing = false;   // the input is checked: a temporary file is the output's
};

const char* form_name(PackedForm form) {
    return form == PackedForm::compact ? "compact" : "standard";
}

// The one place where a converting status becomes its message.
void report(Status status, const Paths& paths, PackedForm form, const Converted& run) {
    switch (status) {
        case Status::ok:
        // A code cut short by the end gives no class; the count check tells it.
        case Status::cut_code:
            if (run.count_differs) {
                say_count_mismatch(run.codes, run.check.count);
                std::printf("Nothing was written.\n");
            } else {
                std::printf("\nWrote %" PRIu64 " Lychrels to \"%s\"\n", run.codes, paths.output);
                if (run.cut_code) say_ends_in_cut_code(run.codes);
            }
            break;
        case Status::too_many_classes:
            std::printf("Cannot write \"%s\" in the standard form: \"%s\" holds more than its "
                        "%" PRId64 " classes. Keep it in the compact form.\n",
                        paths.output, paths.input, kMaxCount);
            break;
        case Status::input_open_failed:
            say_cannot_open_input(paths.input, run.reason);
            break;
        case Status::input_unreadable:
        case Status::read_failed:
            say_cannot_read(paths.input, run.reason);
            break;
        case Status::output_open_failed:
            say_cannot_open_output(paths.output, run.reason);
            break;
        case Status::same_file:
            std::printf("Cannot convert \"%s\" onto itself.\n", paths.output);
            break;
        case Status::too_short:
            say_too_short(paths.input, run.check.head_size);
            break;
        case Status::digest_mismatch:
            say_digest_mismatch(run.check.stored, run.check.actual);
            break;
        case Status::bad_lead:
            say_unknown_count();
            break;
        case Status::damaged_blocks:
            say_damaged_blocks(run.codes);
            break;
        case Status::input_changed:
            say_changed_while_read(paths.input);
            break;
        case Status::no_memory:
            std::printf("Not enough memory to write the %s form of \"%s\".\n", form_name(form),
                        paths.input);
            break;
        case Status::scratch_failed:
            if (run.writing) {
                std::printf("Cannot write a temporary file beside \"%s\".\n", paths.output);
            } else {
                say_cannot_spool(paths.input, run.reason);
            }
            break;
        case Status::output_other_kind:
            std::printf("Cannot replace \"%s\" with a packed file: it is not one (a list, say). "
                        "Name another output, or remove it first.\n",
                        paths.output);
            break;
        // The causes of reading a list cannot arise from a packed file, nor a position out
        // of order from its reader; were one to, the file is not written.
        case Status::write_failed:
        case Status::output_exists:
        case Status::beyond_reach:
        case Status::not_in_order:
        case Status::packed_input:
        case Status::compressed_input:
        case Status::ended_before_numbers:
        case Status::no_room:
            say_cannot_write(paths.output, run.reason);
            break;
    }
}

// `status`, with the errno of the call that failed (which the step had cleared).
Status failed(Status status, Converted* run) {
    run->reason = errno;
    return status;
}

// Every class of `reader` into `writer`. ok once the input ended whole (its count
// matching, run->count_differs told otherwise); else the input's fault or the writer's.
Status copy_classes(PackedReader* reader, PackedWriter* writer, Converted* run) {
    const std::unique_ptr<std::uint64_t, FreeMemory> batch(
        static_cast<std::uint64_t*>(std::malloc(kBatch * sizeof(std::uint64_t))));
    if (!batch) return Status::no_memory;
    for (std::size_t count; (count = reader->next(batch.get(), kBatch)) != 0;) {
        const Status status = writer->put(batch.get(), count);
        if (status != Status::ok) return status;
    }
    run->codes = reader->codes();
    const Status ended = reader->end_status();
    if (ended != Status::ok && ended != Status::cut_code) return ended;
    run->count_differs = run->check.count < 0 || run->codes != static_cast<std::uint64_t>(run->check.count);
    run->cut_code = ended == Status::cut_code;
    return Status::ok;
}

Status convert_files(const Paths& paths, PackedForm form, Converted* run) {
    // The codes are read twice (the digest, then the decoding): a pipe is taken whole
    // first.
    PackedInput input;
    errno = 0;
    Status status = input.open(paths.input);
    if (status != Status::ok) return failed(status, run);
    // Writing the output could destroy the packed file before it is read.
    if (output_names_input(input.stream(), paths.input, paths.output)) return Status::same_file;
    status = check_replaced_kind(paths.output, Holds::packed_file);
    if (status != Status::ok) return status;
    errno = 0;
    status = input.take();
    if (status != Status::ok) return failed(status, run);
    PackedReader reader = input.reader();
    errno = 0;
    status = reader.check();
    run->check = check_of(reader);
    if (status != Status::ok) return failed(status, run);
    say_digest_okay();
    // Told before the output is opened: a count past the standard form's is refused.
    if (form == PackedForm::standard && run->check.count > kMaxCount) return Status::too_many_classes;

    run->writing = true;
    OutputFile output;
    errno = 0;
    status = output.open(paths.output);
    if (status != Status::ok) return failed(status, run);
    PackedStage stage(paths.output);
    std::FILE* packed = output.stream();
    const bool staged = names_standard_output(paths.output) || written_in_place(paths.output);
    if (staged) {
        errno = 0;
        packed = stage.open();
        if (packed == nullptr) return failed(Status::scratch_failed, run);
    }
    FileSink staged_sink(packed);
    OutputSink output_sink(&output);
    PackedWriter writer(staged ? static_cast<ByteSink*>(&staged_sink) : &output_sink, paths.output, form);
    errno = 0;
    status = writer.start();
    if (status == Status::ok) status = copy_classes(&reader, &writer, run);
    // An input at fault leaves the output unwritten: it is never committed.
    if (status != Status::ok || run->count_differs) return failed(status, run);
    status = writer.finish();
    if (status == Status::ok && staged) status = stage.copy_to(output.stream());
    if (status != Status::ok) return failed(status, run);
    run->codes = writer.codes();
    errno = 0;
    status = output.commit();
    return status != Status::ok ? failed(status, run) : status;
}

}  // namespace

void convert_packed(const char* input_path, const char* output_path, PackedForm form) {
    std::printf("converting \"%s\" to \"%s\" in the %s form...\n\n", input_path, output_path,
                form_name(form));
    const Paths paths{input_path, output_path};
    Converted run;
    const Status status = telling_shortage([&] { return convert_files(paths, form, &run); });
    report(status, paths, form, run);
    finish_run();
}

}  // namespace zentrok
