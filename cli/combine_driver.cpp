// Modes m, i and x: packed files combined as the sorted sets of positions they are, one
// merge of their readers into one writer, and every line of their console.
#include <zentrok/combine.h>
#include <zentrok/combine_records.h>
#include <zentrok/packed_file.h>
#include <zentrok/search_record.h>

#include <algorithm>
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

struct Paths {
    const char* const* inputs;
    std::size_t count;
    const char* output;
};

// The longest code stream of an input held in memory: no more than the 1 MiB chunk a longer
// one is hashed in.
constexpr std::size_t kHeldInputBytes = std::size_t{1} << 20;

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

// What the report tells: the classes written and the inputs that ended in a cut code, or
// what a failure found.
struct Run {
    Told told;
    std::uint64_t written = 0;
    std::vector<CutInput> cut_inputs;
    // An input with a record and one without, when the inputs are of both kinds.
    const char* with_record = nullptr;
    const char* without_record = nullptr;
    Disagreement disagreement;
};

// How each combination is told and run.
struct Kind {
    Mode mode;
    SetOperation operation;
    const char* doing;  // opens the console
};

Kind kind_of(Combination how) {
    switch (how) {
        case Combination::merge:
            return {Mode::m, SetOperation::merge, "merging"};
        case Combination::intersect:
            return {Mode::i, SetOperation::intersect, "intersecting"};
        case Combination::subtract:
            return {Mode::x, SetOperation::subtract, "subtracting"};
    }
    return {Mode::m, SetOperation::merge, "merging"};
}

void report(Outcome outcome, Combination how, const Paths& paths, const Run& run) {
    if (!outcome.ok()) {
        say_outcome(kind_of(how).mode, outcome, run.told);
        return;
    }
    std::printf("\nWrote %" PRIu64 " Lychrels to \"%s\"\n", run.written, paths.output);
    for (const CutInput& input : run.cut_inputs) {
        std::printf("\"%s\": ", input.path);
        say_ends_in_cut_code(input.codes);
    }
    if (run.without_record != nullptr) {
        std::printf("\"%s\" has no search record (\"%s\" has one): \"%s\" has none, and its "
                    "classes are combined as they are stored.\n",
                    run.without_record, run.with_record, paths.output);
    }
    const Disagreement& disagreement = run.disagreement;
    if (disagreement.classes != 0) {
        char smallest[kMaxMemberDigits];
        const std::size_t length = smallest_member_text(disagreement.first, smallest);
        std::printf("%" PRIu64 " %s on which the searches disagree, the first the class of %.*s: "
                    "\"%s\" stores it, \"%s\" searched a member of it and does not.\n",
                    disagreement.classes, disagreement.classes == 1 ? "class" : "classes",
                    static_cast<int>(length), smallest, paths.inputs[disagreement.stored_by],
                    paths.inputs[disagreement.missed_by]);
    }
}

// The records refused: the message names the two inputs at odds.
Outcome refused(const RecordsJoined& joined, const Sources& sources, Run* run) {
    switch (joined.outcome) {
        case RecordJoin::ok:
            break;
        case RecordJoin::caps_differ:
            run->told.input = sources[joined.first].path;
            run->told.other_input = sources[joined.second].path;
            run->told.cap = sources[joined.first].reader->record()->cap();
            run->told.other_cap = sources[joined.second].reader->record()->cap();
            return Cause::caps_differ;
        case RecordJoin::kinds_mixed:
            run->told.input = sources[joined.first].path;
            run->told.other_input = sources[joined.second].path;
            run->told.numbers = joined.numbers;
            run->told.classes = joined.classes;
            return Cause::kinds_mixed;
        case RecordJoin::no_memory:
            break;
    }
    return Status::no_memory;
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

Outcome combine_files(Combination how, const Paths& paths, Run* run) {
    Sources sources;
    if (sources.make(paths.count) != Status::ok) return Status::no_memory;
    std::size_t pipes = 0;
    for (std::size_t i = 0; i < paths.count; ++i) {
        Source& source = sources[i];
        source.path = paths.inputs[i];
        run->told.input = source.path;
        errno = 0;
        const Outcome opened = source.input.open(source.path);
        if (!opened.ok()) return failed(opened, run);
        // A second reader of one stream would take bytes of the first one's.
        if (read_before(sources, source)) {
            run->told.read_twice = true;
            return Cause::input_unreadable;
        }
        if (output_names_input(source.input.stream(), source.path, paths.output)) {
            return Cause::same_file;
        }
        pipes += source.input.piped();
    }
    // The standard output takes the file whole, made first beside it: its head is
    // written last.
    const bool to_standard_output = names_standard_output(paths.output);
    // Told before the inputs are read, which may take long.
    if (!to_standard_output && file_present(paths.output)) return Cause::output_exists;
    const std::unique_ptr<PackedReader*[], FreeMemory> readers(
        static_cast<PackedReader**>(std::malloc(paths.count * sizeof(PackedReader*))));
    if (!readers) return Status::no_memory;
    // A pipe is read to its end before it is checked: with pipes, the inputs are taken and
    // checked one by one, so that a fault is told of the first input that has one.
    // Without, they are checked at once, their short code streams hashed side by side.
    for (std::size_t first = 0; first < paths.count;) {
        const std::size_t last = pipes == 0 ? paths.count : first + 1;
        for (std::size_t i = first; i < last; ++i) {
            Source& source = sources[i];
            run->told.input = source.path;
            // The pipes share the memory that one packed file read at once may hold.
            errno = 0;
            const Status status = source.input.take(pipes == 0 ? 0 : kHeldCodeBytes / pipes);
            if (status != Status::ok) return failed(status, run);
            // A short file is held, read once; a longer one is read again to be decoded,
            // so that memory stays bounded however large the inputs are.
            source.input.reader_into(&source.reader, kHeldInputBytes);
            source.positions.emplace(&*source.reader);
            readers[i] = &*source.reader;
        }
        Status status = Status::ok;
        const std::size_t stop = first + PackedReader::check_all(readers.get() + first, last - first, &status);
        const int reason = errno;
        for (std::size_t i = first; i < stop; ++i) {
            run->told.check = check_of(*readers[i]);
            std::printf("\"%s\": MD5 checksum okay\n", sources[i].path);
        }
        if (stop < last) {
            run->told.input = sources[stop].path;
            run->told.check = check_of(*readers[stop]);
            errno = reason;
            return failed(status, run);
        }
        first = last;
    }
    // The result's record is known, or refused, before anything is written. Inputs with
    // a record and without one combine their classes alone, as files without records do.
    std::vector<const SearchRecord*> records;
    for (const Source& source : sources) {
        const SearchRecord* record = source.reader->record();
        if (record != nullptr) {
            records.push_back(record);
            if (run->with_record == nullptr) run->with_record = source.path;
        } else if (run->without_record == nullptr) {
            run->without_record = source.path;
        }
    }
    const bool within_records = records.size() == paths.count;
    if (records.empty()) run->without_record = nullptr;  // nothing to tell
    SearchRecord joined;
    if (within_records) {
        const RecordsJoined join =
            join_records(kind_of(how).operation, records.data(), records.size(), &joined);
        if (join.outcome != RecordJoin::ok) return refused(join, sources, run);
    }

    run->told.writing = true;
    OutputFile output;
    errno = 0;
    const Outcome opened =
        to_standard_output ? output.open(paths.output) : output.open_new(paths.output);
    if (!opened.ok()) return failed(opened, run);
    PackedOutput packed(&output, paths.output, to_standard_output);
    Status status = packed.open();
    if (status != Status::ok) return failed(status, run);
    // The classes of a compact input may be more than the standard form holds.
    const bool compact = std::any_of(sources.begin(), sources.end(), [](const Source& source) {
        return source.reader->form() == PackedForm::compact;
    });
    PackedWriter writer(packed.sink(), paths.output,
                        compact ? PackedForm::compact : PackedForm::standard);
    // Inputs with records are compact, and so is the output.
    if (within_records) writer.set_record(&joined);
    errno = 0;
    status = writer.start();
    if (status != Status::ok) return failed(status, run);
    const std::unique_ptr<PositionSource*[], FreeMemory> inputs(
        static_cast<PositionSource**>(std::malloc(paths.count * sizeof(PositionSource*))));
    if (!inputs) return Status::no_memory;
    errno = 0;
    zentrok::Combined combined;
    const SetOperation operation = kind_of(how).operation;
    if (within_records && operation != SetOperation::merge) {
        for (std::size_t i = 0; i < paths.count; ++i) inputs[i] = &*sources[i].positions;
        WriterSink into_writer(&writer);
        const RecordsCombined within = combine_within_records(
            operation, inputs.get(), records.data(), paths.count, joined, &into_writer);
        combined = within.combined;
        run->disagreement = within.disagreement;
    } else {
        // Files with records are compact, and merge block by block as those without do.
        if (within_records) {
            const RecordsCombined within =
                merge_files_within_records(readers.get(), records.data(), paths.count, &writer);
            combined = within.combined;
            run->disagreement = within.disagreement;
        } else {
            combined = combine_files(operation, readers.get(), paths.count, &writer);
        }
        // Compact inputs went block by block: the input at fault that is told is the one a
        // reading position by position finds first, from fresh readers.
        if (combined.input != kNoInput && compact) {
            for (Source& source : sources) {
                // A spooled copy is read from its start by the reader itself; a pipe does not seek.
                std::fseek(source.input.stream(), 0, SEEK_SET);
                source.input.reader_into(&source.reader, 0);
                source.positions.emplace(&*source.reader);
                errno = 0;
                source.reader->check();
            }
            for (std::size_t i = 0; i < paths.count; ++i) inputs[i] = &*sources[i].positions;
            errno = 0;
            combined = count_combined(operation, inputs.get(), paths.count);
        }
    }
    if (combined.input != kNoInput) {
        const PackedReader& reader = *sources[combined.input].reader;
        run->told.input = sources[combined.input].path;
        run->told.check.count = reader.declared_count();
        run->told.codes = reader.codes();
    }
    // An input at fault leaves the output unwritten: it is never committed.
    if (combined.count_differs) return Cause::count_mismatch;
    if (combined.status != Status::ok) return failed(combined.status, run);
    status = writer.finish();
    if (status == Status::ok) status = packed.finish();
    if (status != Status::ok) return failed(status, run);
    run->written = writer.codes();
    for (const Source& source : sources) {
        if (source.reader->end_status() == Status::cut_code) {
            run->cut_inputs.push_back({source.path, source.reader->codes()});
        }
    }
    errno = 0;
    const Outcome committed = output.commit();
    return committed.ok() ? committed : failed(committed, run);
}

}  // namespace

void combine_files(Combination how, const char* const* input_paths, std::size_t inputs,
                   const char* output_path) {
    std::fputs(kind_of(how).doing, stdout);
    for (std::size_t i = 0; i < inputs; ++i) {
        std::printf("%s \"%s\"", i == 0 ? "" : ",", input_paths[i]);
    }
    std::printf(" to \"%s\"...\n\n", output_path);
    const Paths paths{input_paths, inputs, output_path};
    Run run;
    run.told.output = output_path;
    const Outcome outcome = telling_shortage([&] { return combine_files(how, paths, &run); });
    report(outcome, how, paths, run);
    finish_run();
}

}  // namespace zentrok
