// The public walks over the members a record covers: the member walk of the seed layer,
// each digit count's lines written by the record's member walk.
#include <zentrok/search_record.h>

#include <new>
#include <vector>

#include "record/record_members.h"
#include "seed/member_walks.h"

namespace zentrok {

namespace {

// Adapter in the shape that walk_members_by calls. The record travels through that walk as an
// untyped pointer and is cast back here, so the context handed over beside this function must
// point to a SearchRecord.
MemberWalk write_covered(const void* record, int length, const std::uint64_t* offsets,
                         std::size_t count, MemberBound lowest, MemberBound highest,
                         MemberSink* sink) {
    return write_record_members(*static_cast<const SearchRecord*>(record), length, offsets, count,
                                lowest, highest, sink, nullptr);
}

}  // namespace

WalkEnd walk_members_within(const SearchRecord& record, const std::uint64_t* positions,
                            std::size_t count, MemberRange range, MemberVisitor visit,
                            void* context) {
    return walk_members_by(positions, count, range, visit, context, &write_covered, &record);
}

// Adds up count_record_members over the digit counts, writing no lines. *members is zeroed first
// and set only when the whole walk has finished, so a refusal or a lack of memory leaves 0 and not
// a partial sum.
WalkEnd count_members_within(const SearchRecord& record, const std::uint64_t* positions,
                             std::size_t count, MemberRange range, Count128* members) {
    *members = Count128();
    MemberBound from;
    MemberBound to;
    if (!member_bound_of(range.from, &from) || !member_bound_of(range.to, &to) ||
        !walkable_positions(positions, count)) {
        return WalkEnd::refused;
    }
    try {
        Count128 total;
        const WalkEnd end = for_each_digit_count(
            positions, count, [&](int length, const std::vector<std::uint64_t>& offsets) {
                Count128 part;
                // The way of counting is left at its default, so one digit count may be counted by
                // grid and the next by walk; the sums are exact either way.
                if (!count_record_members(record, length, offsets.data(), offsets.size(), from, to,
                                          &part)) {
                    return WalkEnd::refused;
                }
                total.add(part);
                return WalkEnd::finished;
            });
        if (end == WalkEnd::finished) *members = total;
        return end;
    } catch (const std::bad_alloc&) {
        return WalkEnd::no_memory;
    }
}

}  // namespace zentrok
