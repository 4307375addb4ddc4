// Modes c and s of a packed file: its classes checked, decoded and written again in the
// other form (or the same), and the lines of their console.
#include <zentrok/classes.h>
#include <zentrok/packed_file.h>
#include <zentrok/record_coverage.h>
#include <zentrok/search_record.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "cli/messages.h"
#include "cli/packed_reading.h"
#include "cli/packed_stage.h"
#include "cli/platform.h"
#include "cli/record_arguments.h"
#include "cli/standard_streams.h"

namespace zentrok {

namespace {

// Positions decoded at a time.
constexpr std::size_t kBatch = 4096;

struct Converted {
    Told told;                // what a failure tells: the check of the input, its classes
    std::uint64_t written = 0;
    bool cut_code = false;  // the input ended in a code cut short, behind its counted ones
    bool record_dropped = false;  // the input's search record, which the standard form cannot hold
};

const char* form_name(PackedForm form) {
    return form == PackedForm::compact ? "compact" : "standard";
}

// Finds the classes with no member within a record, a batch at a time: of a digit count
// the record covers whole or not at all, every class is told at once, and the others
// from their smallest and largest members.
class OutsideCheck {
public:
    explicit OutsideCheck(const SearchRecord& record) : covered_(record) {}

    // The first of `positions[0..count)` (increasing, count at most kBatch) whose class has
    // no member within the record, or 0.
    std::uint64_t first_outside(const std::uint64_t* positions, std::size_t count) {
        covered_.mark(positions, count, marks_);
        for (std::size_t i = 0; i < count; ++i) {
            if (marks_[i] == 0) return positions[i];
        }
        return 0;
    }

private:
    CoveredClasses covered_;
    std::uint8_t marks_[kBatch];
};

// `given`: the record the output takes in place of the input's, or null.
Outcome convert_files(PackedForm form, const SearchRecord* given, Converted* run) {
    Told& told = run->told;
    // The codes are read twice: the digest, then the decoding.
    PackedInput input;
    std::optional<PackedReader> checked;
    Outcome outcome = open_packed_input(&input, &checked, Holds::packed_file, &told);
    if (!outcome.ok()) return outcome;
    PackedReader& reader = *checked;
    // Told before the output is opened: a count past the standard form's is refused.
    if (form == PackedForm::standard && told.check.count > kMaxCount) {
        return Status::too_many_classes;
    }

    told.writing = true;
    OutputFile output;
    errno = 0;
    outcome = output.open(told.output);
    if (!outcome.ok()) return failed(outcome, run);
    PackedOutput packed(&output, told.output,
                        names_standard_output(told.output) || written_in_place(told.output));
    Status status = packed.open();
    if (status != Status::ok) return failed(status, run);
    PackedWriter writer(packed.sink(), told.output, form);
    const SearchRecord* record = given != nullptr ? given : reader.record();
    if (record != nullptr) run->record_dropped = !writer.set_record(record);
    errno = 0;
    status = writer.start();
    if (status != Status::ok) return failed(status, run);
    const std::unique_ptr<std::uint64_t, FreeMemory> batch(
        static_cast<std::uint64_t*>(std::malloc(kBatch * sizeof(std::uint64_t))));
    if (!batch) return Status::no_memory;
    const SearchRecord empty;
    OutsideCheck outside(given != nullptr ? *given : empty);
    for (std::size_t count; (count = reader.next(batch.get(), kBatch)) != 0;) {
        // A class the new record leaves wholly outside would stand for members found where
        // no search looked: refused, and the output never put in place.
        if (given != nullptr) {
            told.position = outside.first_outside(batch.get(), count);
            if (told.position != 0) return Cause::class_outside_record;
        }
        status = writer.put(batch.get(), count);
        if (status != Status::ok) return failed(status, run);
    }
    told.codes = reader.codes();
    // An input at fault leaves the output unwritten: it is never committed.
    outcome = verdict_of(reader.end_status(), reader.codes(), reader.declared_count());
    if (!outcome.ok()) return failed(outcome, run);
    run->cut_code = reader.end_status() == Status::cut_code;
    status = writer.finish();
    if (status == Status::ok) status = packed.finish();
    if (status != Status::ok) return failed(status, run);
    run->written = writer.codes();
    errno = 0;
    const Outcome committed = output.commit();
    return committed.ok() ? committed : failed(committed, run);
}

}  // namespace

void convert_packed(const char* input_path, const char* output_path, PackedForm form,
                    RecordArguments record_words) {
    std::printf("converting \"%s\" to \"%s\" in the %s form...\n\n", input_path, output_path,
                form_name(form));
    Converted run;
    run.told.input = input_path;
    run.told.output = output_path;
    const std::optional<Outcome> outcome = with_record_words(
        record_words, [&](const SearchRecord* given) { return convert_files(form, given, &run); });
    if (!outcome) {
        finish_run();
        return;
    }
    if (outcome->ok()) {
        std::printf("\nWrote %" PRIu64 " Lychrels to \"%s\"\n", run.written, output_path);
        if (run.cut_code) say_ends_in_cut_code(run.written);
        if (run.record_dropped) say_record_dropped(input_path);
    } else {
        say_outcome(form == PackedForm::compact ? Mode::c_of_packed : Mode::s, *outcome, run.told);
    }
    finish_run();
}

}  // namespace zentrok
