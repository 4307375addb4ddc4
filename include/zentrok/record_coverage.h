// Which classes of a run of positions a search record reaches, many at once: what
// class_coverage tells one class at a time, at a few steps a class where the record
// covers a digit count by ranges of classes alone.
//
// A pure function of its arguments: any number of threads may call it at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zentrok/search_record.h>

namespace zentrok {

// Sets covered[i] to 1 when `record` covers a member of the class at positions[i]
// (class_coverage is not none), else to 0, for `positions[0..count)` strictly increasing
// (any positions; 0 and those of more than 29 digits are covered by no record). Cost: a
// few steps a class for a digit count covered whole, not at all, or in part by ranges of
// classes alone (the smallest members worked out from one class to the next, and the
// ranges met in order while the outer pair sum rises); class_coverage of each class of a
// digit count where ranges of numbers cover part of it. std::bad_alloc when its scratch
// (the ranges of one digit count) cannot be had; `covered` then holds a part.
void mark_covered_classes(const SearchRecord& record, const std::uint64_t* positions,
                          std::size_t count, std::uint8_t* covered);

}  // namespace zentrok
