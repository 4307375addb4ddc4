// How the modes that read one packed file open and check it: read once while its digest
// is checked (l, q, which write nothing), or checked first and read again (d, e, c, s).
#pragma once

#include <cstdint>
#include <optional>

#include <zentrok/packed_file.h>
#include <zentrok/position_source.h>
#include <zentrok/search_record.h>

#include "cli/file_policy.h"
#include "cli/messages.h"
#include "cli/outcome.h"

namespace zentrok {

// What a mode that reads a packed file once found of it.
struct ReadOnce {
    PackedCheck check;
    std::uint64_t codes = 0;
    bool cut_code = false;  // the file ends in a code cut short, behind its counted ones
    std::optional<SearchRecord> record;  // the file's search record, when it has one
};

// Opens the packed file at `input` (a regular file or a pipe), checks its digest while
// reading it and hands its positions to `take` (a Status of a PositionSource*) once the
// digest is right; nothing it found is to be told unless the outcome is ok. Returns the
// failure to open or check the file, no_memory when `take` found too little, else the
// verdict on the file (verdict_of). The file's record is copied into `run` once read.
template <typename Take>
Outcome read_packed_once(const char* input, Take&& take, ReadOnce* run) {
    File file;
    const Outcome opened = open_input(input, "rb", true, &file);
    if (!opened.ok()) return opened;
    PackedReader reader(file.get());
    Status status = reader.check_while_reading();
    run->check = check_of(reader);
    if (status != Status::ok) return status;
    ReaderSource source(&reader);
    status = take(&source);
    run->check = check_of(reader);
    run->codes = source.codes();
    run->cut_code = status == Status::cut_code;
    if (reader.record() != nullptr) run->record = *reader.record();
    return status == Status::no_memory ? Outcome(status) : verdict_of(source);
}

// The report of such a mode: the outcome's message, or the digest okay, what `tell()`
// prints, and the line of a file that ends in a cut code.
template <typename Tell>
void report_read_once(Mode mode, Outcome outcome, const char* input, const ReadOnce& run,
                      Tell&& tell) {
    if (!outcome.ok()) {
        Told told;
        told.input = input;
        told.check = run.check;
        told.codes = run.codes;
        say_outcome(mode, outcome, told);
        return;
    }
    say_digest_okay();
    tell();
    if (run.cut_code) say_ends_in_cut_code(run.codes);
}

// Opens the packed file at `told->input` to be read more than once (a pipe is taken whole
// first, and a device such as /dev/zero, which has no end, is refused), refusing an output
// at `told->output` that names it or that is not of the kind the mode writes (`holds`);
// then checks its digest with `reader` and says it is okay. The failure otherwise, with
// its check and reason in `told`.
Outcome open_packed_input(PackedInput* input, std::optional<PackedReader>* reader, Holds holds,
                          Told* told);

}  // namespace zentrok
