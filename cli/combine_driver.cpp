// Modes m, i and x: packed files combined as the sorted sets of positions they are, one
// merge of their readers into one writer, and every line of their console.
#include <zentrok/combine.h>
#include <zentrok/packed_file.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "cli/messages.h"
#include "cli/packed_stage.h"
#include "cli/platform.h"
#include "cli/standard_streams.h"

namespace zentrok {

namespace {

// Memory here comes from malloc, not new: a shortage is a null pointer, as at the
// tightest limits of the address space not even the exception of a failed new could be
// made (and the library's new without exceptions throws one inside).
struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
};

struct Paths {
    const char* const* inputs;
    std::size_t count;
    const char* output;
};

// An input being read: its file, its reader and the reader as the engine's source.
struct Source {
    const char* path = nullptr;
    PackedInput input;
    std::optional<PackedReader> reader;
    std::optional<ReaderSource> positions;
};

// An input accepted with a code cut short behind its counted ones, told after the
// closing line.
struct CutInput {
    const char* path;
    std::uint64_t codes;
};

// The inputs being read.
class Sources {
public:
    Sources() = default;
    ~Sources() {
        for (Source& source : *this) source.~Source();
    }
    Sources(const Sources&) = delete;
    Sources& operator=(const Sources&) = delete;

    // Status::no_memory when the room for `count` inputs cannot be had.
    Status make(std::size_t count) {
        items_.reset(static_cast<Source*>(std::malloc(count * sizeof(Source))));
        if (!items_) return Status::no_memory;
        for (std::size_t i = 0; i < count; ++i) new (&items_[i]) Source;
        count_ = count;
        return Status::ok;
    }
    std::size_t size() const { return count_; }
    Source& operator[](std::size_t i) { return items_[i]; }
    const Source& operator[](std::size_t i) const { return items_[i]; }
    Source* begin() { return items_.get(); }
    Source* end() { return items_.get() + count_; }
    const Source* begin() const { return items_.get(); }
    const Source* end() const { return items_.get() + count_; }

private:
    std::unique_ptr<Source[], FreeMemory> items_;
    std::size_t count_ = 0;
};

// What the report tells: the input at fault and what its reader found, or the classes
// written.
struct Run {
    const char* input = nullptr;
    PackedCheck check;  // what the check of the input last read found
    std::uint64_t codes = 0;  // of the input at fault, or written
    bool count_differs = false;
    int reason = 0;  // the errno of the call that failed, 0 for none
    bool read_twice = false;  // the input at fault is a stream read by an input before it
    std::vector<CutInput> cut_inputs;
    bool writing = false;  // the inputs are checked: a temporary file is the output's
};

// The verb of a combination, and its form that opens the console.
struct Words {
    const char* verb;
    const char* doing;
};

Words words_of(Combination how) {
    switch (how) {
        case Combination::merge:
            return {"merge", "merging"};
        case Combination::intersect:
            return {"intersect", "intersecting"};
        case Combination::subtract:
            return {"subtract", "subtracting"};
    }
    return {"", ""};
}

SetOperation operation_of(Combination how) {
    switch (how) {
        case Combination::merge:
            return SetOperation::merge;
        case Combination::intersect:
            return SetOperation::intersect;
        case Combination::subtract:
            return SetOperation::subtract;
    }
    return SetOperation::merge;
}

void name_input(const Run& run) {
    std::printf("\"%s\": ", run.input);
}

// The one place where a combining status becomes its message.
void report(Status status, Combination how, const Paths& paths, const Run& run) {
    switch (status) {
        case Status::ok:
        // An input's code cut short by its end gives no position; its count tells it.
        case Status::cut_code:
            if (run.count_differs) {
                name_input(run);
                say_count_mismatch(run.codes, run.check.count);
            } else {
                std::printf("\nWrote %" PRIu64 " Lychrels to \"%s\"\n", run.codes, paths.output);
                for (const CutInput& input : run.cut_inputs) {
                    std::printf("\"%s\": ", input.path);
                    say_ends_in_cut_code(input.codes);
                }
            }
            break;
        case Status::input_open_failed:
            say_cannot_open_input(run.input, run.reason);
            break;
        case Status::input_unreadable:
            if (run.read_twice) {
                std::printf("Cannot read \"%s\" twice: the standard input and a pipe can be read "
                            "only once.\n",
                            run.input);
            } else {
                say_cannot_read(run.input, run.reason);
            }
            break;
        case Status::read_failed:
            say_cannot_read(run.input, run.reason);
            break;
        case Status::scratch_failed:
            if (run.writing) {
                std::printf("Cannot write a temporary file beside \"%s\".\n", paths.output);
            } else {
                say_cannot_spool(run.input, run.reason);
            }
            break;
        case Status::output_open_failed:
            say_cannot_open_output(paths.output, run.reason);
            break;
        case Status::same_file:
            std::printf("Cannot %s \"%s\" onto itself.\n", words_of(how).verb, paths.output);
            break;
        case Status::output_exists:
            std::printf("\"%s\" exists already: the output must be a new file.\n", paths.output);
            break;
        case Status::too_short:
            say_too_short(run.input, run.check.head_size);
            break;
        case Status::digest_mismatch:
            name_input(run);
            say_digest_mismatch(run.check.stored, run.check.actual);
            break;
        case Status::bad_lead:
            name_input(run);
            say_unknown_count();
            break;
        case Status::input_changed:
            say_changed_while_read(run.input);
            break;
        case Status::no_memory:
            std::printf("Not enough memory to %s into \"%s\".\n", words_of(how).verb, paths.output);
            break;
        case Status::too_many_classes:
            std::printf("Cannot write \"%s\": more than %" PRId64 " classes.\n", paths.output,
                        kMaxCount);
            break;
        // The causes of reading a list cannot arise from packed files, nor a position out
        // of order from a merge; were one to, the file is not written.
        case Status::write_failed:
        case Status::beyond_reach:
        case Status::not_in_order:
        case Status::packed_input:
        case Status::compressed_input:
        case Status::ended_before_numbers:
        case Status::output_other_kind:
        case Status::no_room:
            say_cannot_write(paths.output, run.reason);
            break;
    }
}

// `status`, with the errno of the call that failed (which the step had cleared).
Status failed(Status status, Run* run) {
    run->reason = errno;
    return status;
}

// Whether `later` is a stream that an input before it reads already: the standard input
// named twice, or one pipe by two names.
bool read_before(const Sources& sources, const Source& later) {
    for (const Source* source = sources.begin(); source != &later; ++source) {
        if (names_standard_input(source->path) && names_standard_input(later.path)) return true;
        // Each way round: "-" names no file of its own.
        if (source->input.piped() && later.input.piped() &&
            (output_names_input(source->input.stream(), source->path, later.path) ||
             output_names_input(later.input.stream(), later.path, source->path))) {
            return true;
        }
    }
    return false;
}

Status combine_files(Combination how, const Paths& paths, Run* run) {
    Sources sources;
    if (sources.make(paths.count) != Status::ok) return Status::no_memory;
    std::size_t pipes = 0;
    for (std::size_t i = 0; i < paths.count; ++i) {
        Source& source = sources[i];
        source.path = paths.inputs[i];
        run->input = source.path;
        errno = 0;
        const Status status = source.input.open(source.path);
        if (status != Status::ok) return failed(status, run);
        // A second reader of one stream would take bytes of the first one's.
        if (read_before(sources, source)) {
            run->read_twice = true;
            return Status::input_unreadable;
        }
        if (output_names_input(source.input.stream(), source.path, paths.output)) {
            return Status::same_file;
        }
        pipes += source.input.piped();
    }
    // The standard output takes the file whole, made first beside it: its head is
    // written last.
    const bool to_standard_output = names_standard_output(paths.output);
    // Told before the inputs are read, which may take long.
    if (!to_standard_output && file_present(paths.output)) return Status::output_exists;
    for (Source& source : sources) {
        run->input = source.path;
        // The pipes share the memory that one packed file read at once may hold.
        errno = 0;
        Status status = source.input.take(pipes == 0 ? 0 : kHeldCodeBytes / pipes);
        if (status != Status::ok) return failed(status, run);
        // Each input is read again to be decoded, so that memory stays that of the
        // buffers however large the inputs are.
        source.input.reader_into(&source.reader, 0);
        source.positions.emplace(&*source.reader);
        const PackedReader& reader = *source.reader;
        errno = 0;
        status = source.reader->check();
        run->check = check_of(reader);
        if (status != Status::ok) return failed(status, run);
        std::printf("\"%s\": MD5 checksum okay\n", source.path);
    }

    run->writing = true;
    OutputFile output;
    errno = 0;
    Status status = to_standard_output ? output.open(paths.output) : output.open_new(paths.output);
    if (status != Status::ok) return failed(status, run);
    PackedStage stage(paths.output);
    std::FILE* staged = nullptr;
    if (to_standard_output) {
        errno = 0;
        staged = stage.open();
        if (staged == nullptr) {
            return failed(errno == ENOMEM ? Status::no_memory : Status::scratch_failed, run);
        }
    }
    FileSink stage_sink(staged);
    OutputSink sink(&output);
    PackedWriter writer(staged != nullptr ? static_cast<ByteSink*>(&stage_sink) : &sink, paths.output);
    errno = 0;
    status = writer.start();
    if (status != Status::ok) return failed(status, run);
    const std::unique_ptr<PositionSource*[], FreeMemory> inputs(
        static_cast<PositionSource**>(std::malloc(paths.count * sizeof(PositionSource*))));
    if (!inputs) return Status::no_memory;
    for (std::size_t i = 0; i < paths.count; ++i) inputs[i] = &*sources[i].positions;
    WriterSink into_writer(&writer);
    errno = 0;
    const zentrok::Combined combined =
        combine_sources(operation_of(how), inputs.get(), paths.count, &into_writer);
    if (combined.input != kNoInput) {
        const PackedReader& reader = *sources[combined.input].reader;
        run->input = sources[combined.input].path;
        run->check.count = reader.declared_count();
        run->codes = reader.codes();
        run->count_differs = combined.count_differs;
    }
    // An input at fault leaves the output unwritten: it is never committed.
    status = combined.status;
    if (status != Status::ok || run->count_differs) return failed(status, run);
    status = writer.finish();
    if (status == Status::ok && staged != nullptr) status = stage.copy_to(output.stream());
    if (status != Status::ok) return failed(status, run);
    run->codes = writer.codes();
    for (const Source& source : sources) {
        if (source.reader->end_status() == Status::cut_code) run->cut_inputs.push_back({source.path, source.reader->codes()});
    }
    errno = 0;
    status = output.commit();
    return status != Status::ok ? failed(status, run) : status;
}

}  // namespace

void combine_files(Combination how, const char* const* input_paths, std::size_t inputs,
                   const char* output_path) {
    std::fputs(words_of(how).doing, stdout);
    for (std::size_t i = 0; i < inputs; ++i) {
        std::printf("%s \"%s\"", i == 0 ? "" : ",", input_paths[i]);
    }
    std::printf(" to \"%s\"...\n\n", output_path);
    const Paths paths{input_paths, inputs, output_path};
    Run run;
    const Status status = telling_shortage([&] { return combine_files(how, paths, &run); });
    report(status, how, paths, run);
    finish_run();
}

}  // namespace zentrok
