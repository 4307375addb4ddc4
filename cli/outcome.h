// How a run of the program ends: a status of the library, or a cause that only the
// program meets, of the files it is given and the verdict on them.
#pragma once

#include <cstdint>

#include <zentrok/position_source.h>
#include <zentrok/status.h>

namespace zentrok {

enum class Cause {
    none,                // the outcome is the library's status
    input_open_failed,   // the input cannot be opened
    input_unreadable,    // the input is a device, a folder or a pipe where none will do
    same_file,           // the output names the input
    packed_input,        // a list to pack that is a packed file
    compressed_input,    // a list to pack that is compressed or archived (gzip, tar, ...)
    output_open_failed,  // the output (or its temporary file) cannot be created
    output_exists,       // something is at the path of an output that must be new
    output_other_kind,   // the existing output is of the other kind: a list where a
                         // packed file goes, or a packed file where a list goes
    no_room,             // the output's file system has too little room for it
    count_mismatch,      // a packed file ended as a whole one may, but handed out another
                         // count than it declares (source_whole)
    caps_differ,         // inputs to combine whose search records took different step caps
    kinds_mixed,         // inputs to combine whose records' ranges of numbers and of classes
                         // meet where the result's record cannot state them as ranges
    class_outside_record,  // a stored class with no member within the record to be given it
};

// A library status or a program cause, compared with either. A plain value.
class Outcome {
public:
    constexpr Outcome(Status status = Status::ok) : status_(status) {}
    constexpr Outcome(Cause cause) : cause_(cause) {}

    constexpr bool ok() const { return cause_ == Cause::none && status_ == Status::ok; }
    // Cause::none when the outcome is a status of the library's.
    constexpr Cause cause() const { return cause_; }
    // Status::ok when the outcome is a cause of the program's.
    constexpr Status status() const { return status_; }

    friend constexpr bool operator==(const Outcome&, const Outcome&) = default;

private:
    Status status_ = Status::ok;
    Cause cause_ = Cause::none;
};

// The verdict on a packed file read to its end, which ended `ended` having handed out
// `codes` of the `declared`: ok when it is whole (ended_whole), count_mismatch when it
// ended as a whole file may but with another count, else `ended`.
inline Outcome verdict_of(Status ended, std::uint64_t codes, std::int64_t declared) {
    if (ended_whole(ended, codes, declared)) return Status::ok;
    if (ended == Status::ok || ended == Status::cut_code) return Cause::count_mismatch;
    return ended;
}

// The same of a source that has ended.
inline Outcome verdict_of(const PositionSource& source) {
    return verdict_of(source.end_status(), source.codes(), source.declared_count());
}

}  // namespace zentrok
