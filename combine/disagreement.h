// The disagreements of searches combined within their records, counted as the two ways
// of merging (class by class and block by block) find them, so that both tell the same.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zentrok/combine_records.h>

namespace zentrok {

// Counts the class at `position` (positions rise from call to call) as one on which
// input `stored_by`, which stores it, and input `missed_by`, whose record covers a
// member of it and which does not store it, disagree; the first told is the class of
// the least smallest member in the first digit count that has one.
void count_disagreement(Disagreement* disagreement, std::uint64_t position,
                        std::size_t stored_by, std::size_t missed_by);

}  // namespace zentrok
