// The members of a set of classes of one digit count that a record covers, written in
// numeric order or counted: the member walk of the seed layer, its choices of upper
// digits classified against the record's ranges within the digit count, so that the
// parts of the walk that the record covers whole or not at all cost no comparison.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zentrok/count128.h>
#include <zentrok/search_record.h>

#include "seed/class_members.h"

namespace zentrok {

// write_members_between restricted to `record`: the members of the classes of `length`
// digits at `offsets[0..count-1]` that the record covers and that lie from `lowest` up to
// `highest`, into `sink`, *lines (when not null) the lines written. Refused (bad_input,
// nothing written) as write_members_between refuses. Scratch memory: that of
// write_members_between, a byte a class where ranges of classes cover the digit count in
// part, and 64 bytes for each range's end within it (std::bad_alloc when they cannot be
// had).
MemberWalk write_record_members(const SearchRecord& record, int length,
                                const std::uint64_t* offsets, std::size_t count, MemberBound lowest,
                                MemberBound highest, MemberSink* sink, std::uint64_t* lines);

// The lines write_record_members would write, counted exactly into *members. False, and
// *members 0, for the inputs it refuses. Same scratch memory, no sink.
bool count_record_members(const SearchRecord& record, int length, const std::uint64_t* offsets,
                          std::size_t count, MemberBound lowest, MemberBound highest,
                          Count128* members);

}  // namespace zentrok
