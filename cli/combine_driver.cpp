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
#include <vector>

#include "cli/combine_inputs.h"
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

// An input accepted with a code cut short behind its counted ones, told after the
// closing line.
struct CutInput {
    const char* path;
    std::uint64_t codes;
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

Outcome combine_files(Combination how, const Paths& paths, Run* run) {
    Sources sources;
    Outcome outcome = open_inputs(paths.inputs, paths.count, paths.output, &sources, &run->told);
    if (!outcome.ok()) return outcome;
    // The standard output takes the file whole, made first beside it: its head is
    // written last.
    const bool to_standard_output = names_standard_output(paths.output);
    // Told before the inputs are read, which may take long.
    if (!to_standard_output && file_present(paths.output)) return Cause::output_exists;
    outcome = check_inputs(&sources, &run->told);
    if (!outcome.ok()) return outcome;
    PackedReader* const* readers = sources.readers();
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
                merge_files_within_records(readers, records.data(), paths.count, &writer);
            combined = within.combined;
            run->disagreement = within.disagreement;
        } else {
            combined = combine_files(operation, readers, paths.count, &writer);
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
