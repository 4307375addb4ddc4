// What the public member walks share: a caller's range and positions checked, and the
// positions walked one digit count at a time, the lines handed to the caller's visitor.
// The walk of the whole classes and the walk restricted to a record differ only in the
// writer of one digit count's lines.
#pragma once

#include <zentrok/classes.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "seed/class_members.h"
#include "seed/seed_record.h"

namespace zentrok {

// A bound of a MemberRange as the member walk takes it, into *bound (no bound for null).
// False for an empty text or one with a character that is no digit.
bool member_bound_of(const char* text, MemberBound* bound);

// Whether the walks take `positions[0..count-1]`: each 1 up to the last position of
// kMaxPositionDigits digits, strictly increasing, fewer than 2^32 of one digit count.
bool walkable_positions(const std::uint64_t* positions, std::size_t count);

// Calls `each(length, offsets)` for the positions (walkable_positions) of every digit
// count in turn, `offsets` those within the digit count; stops at the first call that
// returns other than finished and returns what it returned. std::bad_alloc when the
// offsets cannot be had.
template <typename Each>
WalkEnd for_each_digit_count(const std::uint64_t* positions, std::size_t count, Each each) {
    std::vector<std::uint64_t> offsets;
    for (std::size_t i = 0; i < count;) {
        const int length = digits_of_position(positions[i]);
        const std::uint64_t first = first_position(length);
        const std::uint64_t next = first_position(length + 1);
        offsets.clear();
        for (; i < count && positions[i] < next; ++i) offsets.push_back(positions[i] - first);
        const WalkEnd end = each(length, offsets);
        if (end != WalkEnd::finished) return end;
    }
    return WalkEnd::finished;
}

// Writes the lines of the classes of `length` digits at `offsets[0..count-1]` from
// `lowest` up to `highest` into `sink`, as write_members_between does.
using DigitCountWriter = MemberWalk (*)(const void* context, int length,
                                        const std::uint64_t* offsets, std::size_t count,
                                        MemberBound lowest, MemberBound highest, MemberSink* sink);

// walk_members with `write` (given `write_context`) writing each digit count's lines:
// the same checks, refusals, scratch memory and ends, and the lines that `write` gives.
WalkEnd walk_members_by(const std::uint64_t* positions, std::size_t count, MemberRange range,
                        MemberVisitor visit, void* context, DigitCountWriter write,
                        const void* write_context);

}  // namespace zentrok
