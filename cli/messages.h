// Every message of the program's console but the modes' own reports of what they did:
// the one table from an outcome to its message for every mode, and the lines told around
// it. A `reason` other than 0, the errno of the call that failed, follows a message on a
// line of its own as the system words it: "(No space left on device)".
#pragma once

#include <cerrno>
#include <cstdint>

#include <zentrok/count128.h>
#include <zentrok/packed_file.h>
#include <zentrok/search_record.h>

#include "cli/outcome.h"

namespace zentrok {

// The reason of a failed call, `reason` an errno, on a line of its own ("(...)"); none
// for 0.
void say_reason(int reason);
// A message about one file: `format` holds its name once, and the reason follows.
void say_of_file(const char* format, const char* name, int reason);

// After the closing line: the output is in place, but the rename may not outlast a power
// cut.
void say_folder_not_synced(const char* output, int reason);
// After "Cannot write": the file written over in place holds part of its new content,
// the whole of which is in `temporary`.
void say_content_kept(const char* temporary);

// What the check of a packed file found, kept for its messages once its reader is gone.
struct PackedCheck {
    std::uint64_t head_size = 0;   // bytes of the info block read
    std::int64_t count = kNoCount;  // the count its info text declares
    ChunkDigest stored{};
    ChunkDigest actual{};
};
PackedCheck check_of(const PackedReader& reader);

void say_digest_okay();  // MD5 checksum okay, then an empty line
// After the closing line of a file accepted with a code cut short behind its counted ones.
void say_ends_in_cut_code(std::uint64_t classes);

// The modes, each with its own words where the messages of one cause differ: c of a list
// (c) and of a packed file (c_of_packed) apart.
enum class Mode { a, c, c_of_packed, s, d, l, q, e, w, m, i, x };

// What a run found beside its outcome, for the message that tells it.
struct Told {
    const char* input = nullptr;   // the input at fault, or the only one
    const char* output = nullptr;  // null for a mode that writes none
    PackedCheck check;             // what the check of that input found
    std::uint64_t codes = 0;       // the classes it handed out
    int reason = 0;                // the errno of the call that failed, 0 for none
    bool writing = false;    // scratch_failed: of the output's temporary file, else of a pipe's
    bool read_twice = false;  // input_unreadable: a stream named as two inputs
    bool lines_out = false;   // input_changed: lines went straight to an output that keeps them
    // compressed_input: what the list is, what to do first, and the command that does it.
    const char* what = nullptr;
    const char* undo = nullptr;
    const char* command = nullptr;
    std::uint64_t line = 0;  // ended_before_numbers: the line that ended the list
    Count128 bytes;          // no_room: the bytes the output takes, and the room it has
    std::uint64_t room = 0;
    // outside_record: the listed number (its digits, cut) on `line`; class_outside_record:
    // the position of the class.
    const char* number = nullptr;
    std::uint64_t position = 0;
    // caps_differ: `input` and `other_input`, and their caps (0 for none). kinds_mixed: the
    // range of numbers of `input` and the range of classes of `other_input`.
    const char* other_input = nullptr;
    std::uint64_t cap = 0;
    std::uint64_t other_cap = 0;
    RecordRange numbers;
    RecordRange classes;
};

// `outcome`, with the errno of the call that failed (which the step had cleared) kept for
// its message; for a run that holds its Told as `told`, or for the Told itself.
inline Outcome failed(Outcome outcome, Told* told) {
    told->reason = errno;
    return outcome;
}
template <typename Run>
Outcome failed(Outcome outcome, Run* run) {
    return failed(outcome, &run->told);
}

// The problem that parse_record_words found in `words`, told with the words it names,
// "Nothing was written." after it; or, for words that give a cap and no range, that such
// a record covers no number. True when there was something to tell.
bool say_record_words(const RecordWords& found, const SearchRecord& record,
                      const char* const* words);
// After the closing line of s: the input's search record is not in the standard form.
void say_record_dropped(const char* input);

// The one place where an outcome other than ok becomes its message, in the words of
// `mode`. A cause that the mode cannot meet is told as a failed write of its output, or,
// for a mode that writes none, as a failed read of its input. l and q tell the digest
// okay before the verdict on a file whose digest is right.
void say_outcome(Mode mode, Outcome outcome, const Told& told);

}  // namespace zentrok
