// Which classes of a run of positions a search record reaches, many at once: what
// class_coverage tells one class at a time, at a few steps for most classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <zentrok/search_record.h>

namespace zentrok {

// The classes a record reaches, asked run by run; what it works out of the record for a
// digit count (the ranges within it, tables of the smallest members' parts) is kept for
// the runs that follow. The record stays the caller's and outlives this. One thread at a
// time uses one; several may read one record at once.
class CoveredClasses {
public:
    explicit CoveredClasses(const SearchRecord& record);
    ~CoveredClasses();
    CoveredClasses(const CoveredClasses&) = delete;
    CoveredClasses& operator=(const CoveredClasses&) = delete;

    // Sets covered[i] to 1 when the record covers a member of the class at positions[i]
    // (class_coverage is not none), else to 0, for `positions[0..count)` strictly
    // increasing (any positions; 0 and those of more than 29 digits are covered by no
    // record). Cost: a few steps a class (its smallest and largest members summed from
    // tables of its pair sums, the smallest looked up among the ranges of classes through
    // an index of leading bits, both among the ranges of numbers by a binary search), and
    // class_coverage of a class between whose smallest and largest members the low end of
    // a range of numbers falls. Each digit count met anew costs the ranges within it and
    // 80 KiB of tables.
    // std::bad_alloc when those cannot be had; `covered` then holds a part.
    void mark(const std::uint64_t* positions, std::size_t count, std::uint8_t* covered);

private:
    struct DigitCount;
    const SearchRecord& record_;
    std::unique_ptr<DigitCount> digits_;
};

}  // namespace zentrok
