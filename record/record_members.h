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

// How count_record_members counts: the cheaper way for the inputs, or one of them.
enum class CountWay {
    chosen,
    walk,  // the member walk of write_record_members, its nodes and lines counted
    grid,  // a MemberGrid of the classes (two where ranges of classes cover the digit count
           // in part), asked at each end of the record's ranges within the digit count
};

// The lines write_record_members would write, counted exactly into *members. False, and
// *members 0, for the inputs it refuses, and for `grid` asked of a digit count that no
// grid fits (more than 11 digits). Scratch memory: the walk's (no sink), or the grid's.
// The chosen way is the grid where the digit count has at most as many classes as are
// given times eight more than the ends of the record's ranges within it.
bool count_record_members(const SearchRecord& record, int length, const std::uint64_t* offsets,
                          std::size_t count, MemberBound lowest, MemberBound highest,
                          Count128* members, CountWay way = CountWay::chosen);

}  // namespace zentrok
