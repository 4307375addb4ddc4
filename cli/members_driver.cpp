// Mode e: the packed file checked, and every member of its classes written in numeric
// order, one a line, and put in place.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <zentrok/classes.h>
#include <zentrok/query.h>
#include <zentrok/packed_file.h>
#include <zentrok/search_record.h>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "cli/messages.h"
#include "cli/packed_reading.h"
#include "cli/platform.h"
#include "cli/standard_streams.h"
#include "seed/portable.h"

namespace zentrok {

namespace {

struct Paths {
    const char* input;
    const char* output;
};

struct Members {
    Told told;  // what a failure tells: the check of the file, the bytes and the room
    MemberCount count;  // what the first pass found: the numbers to write
    Count128 lines;    // written
    bool cut_code = false;  // the codes end in one cut short, behind the counted ones
};

// The member walk ends its lines in "\n"; the list ends them as the platform's text does.
class LineOutput final : public LineSink {
public:
    explicit LineOutput(std::FILE* file) : file_(file) {}
    bool write(const char* bytes, std::size_t count) override {
        if constexpr (kLineEndSize == 1) {
            return std::fwrite(bytes, 1, count, file_) == count;
        } else {
            translated_.clear();
            for (std::size_t i = 0; i < count; ++i) {
                if (bytes[i] == '\n') {
                    translated_.insert(translated_.end(), kLineEnd, kLineEnd + kLineEndSize);
                } else {
                    translated_.push_back(bytes[i]);
                }
            }
            const std::size_t size = translated_.size();
            return std::fwrite(translated_.data(), 1, size, file_) == size;
        }
    }

private:
    std::FILE* file_;
    std::vector<char> translated_;
};

void report(Outcome outcome, const Paths& paths, const Members& run) {
    if (!outcome.ok()) {
        say_outcome(Mode::e, outcome, run.told);
        return;
    }
    std::printf("Wrote %s numbers to \"%s\"\n", run.lines.decimal().c_str(), paths.output);
    if (run.cut_code) say_ends_in_cut_code(run.count.codes);
}

Outcome write_files(const Paths& paths, const MemberLimit& limit, Members* run) {
    // The codes are read twice: counted, then written.
    PackedInput input;
    std::optional<PackedReader> first;
    const Outcome opened = open_packed_input(&input, &first, Holds::text_list, &run->told);
    if (!opened.ok()) return opened;
    // The record, kept for the second pass: a copy of the first reader's.
    std::optional<SearchRecord> record;
    if (first->record() != nullptr) record = *first->record();
    const SearchRecord* within = record ? &*record : nullptr;
    {
        ReaderSource source(&*first);
        Status status = count_members(&source, limit, &run->count, within);
        run->told.codes = run->count.codes;
        if (status != Status::ok) return status;
        // A damaged file is told and nothing is written.
        const Outcome verdict = verdict_of(source);
        if (!verdict.ok()) return verdict;
        run->cut_code = first->end_status() == Status::cut_code;
    }
    first.reset();
    run->told.bytes = run->count.digits;
    for (std::size_t i = 0; i < kLineEndSize; ++i) run->told.bytes.add(run->count.numbers);
    std::printf("Writing %s numbers...\n\n", run->count.numbers.decimal().c_str());
    std::fflush(stdout);

    // The copy of a pipe is read from its start by every reader.
    if (!input.piped() && !seek_to(input.stream(), 0)) return Status::read_failed;
    PackedReader reader = input.reader();
    Status status = reader.check();
    // A shortage or a failed read or seek is no sign of a change, and leaves no digest
    // to compare.
    if (status != Status::ok && status != Status::digest_mismatch) return status;
    if (status == Status::digest_mismatch ||
        std::memcmp(reader.actual_digest().bytes, run->told.check.actual.bytes,
                    sizeof run->told.check.actual.bytes) != 0) {
        return Status::input_changed;
    }
    OutputFile output;
    errno = 0;
    const Outcome made = output.open(paths.output);
    if (!made.ok()) return failed(made, run);
    // Refused before a byte is written rather than when the disk is full. A file replaced
    // frees its room only once the new one is complete.
    if (output.room(&run->told.room) && run->told.bytes > Count128(run->told.room)) {
        return Cause::no_room;
    }
    // The standard output, a device or a pipe takes the lines as they are made.
    run->told.lines_out = names_standard_output(paths.output) || written_in_place(paths.output);
    errno = 0;
    ReaderSource source(&reader);
    LineOutput lines(output.stream());
    status = write_member_lines(&source, limit, run->count.numbers, &lines, &run->lines, within);
    if (status != Status::ok) return failed(status, run);
    errno = 0;
    const Outcome committed = output.commit();
    return committed.ok() ? committed : failed(committed, run);
}

}  // namespace

void write_members_list(const char* input_path, const char* output_path, const char* largest) {
    std::printf("writing the members of \"%s\" to \"%s\"...\n\n", input_path, output_path);
    MemberLimit limit;
    if (!member_limit_of(largest, &limit)) {
        std::printf("\"%s\" is no largest number to write: give it in decimal digits, or "
                    "leave it out. Nothing was written.\n",
                    largest);
        finish_run();
        return;
    }
    // An output of digits with no bound behind it is most likely a bound whose output
    // was left out: written, it could fill the disk with a list under that name.
    MemberLimit output_as_limit;
    if (largest == nullptr && member_limit_of(output_path, &output_as_limit)) {
        std::printf("\"%s\" looks like a largest number, and no list to write is named: give "
                    "the list before it, or write \"./%s\" for a list of that name. Nothing "
                    "was written.\n",
                    output_path, output_path);
        finish_run();
        return;
    }
    const Paths paths{input_path, output_path};
    Members run;
    run.told.input = input_path;
    run.told.output = output_path;
    const Outcome outcome = telling_shortage([&] { return write_files(paths, limit, &run); });
    report(outcome, paths, run);
    finish_run();
}

}  // namespace zentrok
