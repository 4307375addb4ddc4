// The members of a set of classes of one digit count that lie below a number, counted
// from prefix sums over the grid of every class of the digit count (its pair sums and
// middle digit as coordinates, in the order of the classes' offsets): what the member
// walk counts node by node along a bound, told in a few hundred steps a bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zentrok {

class MemberGrid {
public:
    // Whether the classes of `length` digits fit a grid: 1..11 digits.
    static bool fits(int length);

    // The grid of the classes of `length` digits (fits) at `offsets[0..count)` (each below
    // seeds_of_length(length)), only those with keep[i] != 0 when `keep` is not null.
    // Cost: a pass over the digit count's classes for each of its coordinates. Memory: 4
    // bytes for each class of the digit count and 8 for each of a nineteenth of them
    // (std::bad_alloc when they cannot be had).
    MemberGrid(int length, const std::uint64_t* offsets, std::size_t count,
               const std::uint8_t* keep);

    // The members of the grid's classes less than the number `text` (`length` digits,
    // the first not '0'). A few hundred loads.
    std::uint64_t below(const char* text) const;
    // Every member of them.
    std::uint64_t total() const { return total_; }

    static constexpr int kMaxDimensions = 6;  // five pair sums and the middle digit

private:
    // The sum of `table` (prefix sums over the first `dimensions` coordinates) over the
    // box of indices lo[d]..hi[d]; 0 for an empty box.
    template <class Cell>
    std::uint64_t box(const std::vector<Cell>& table, int dimensions, const int* lo,
                      const int* hi) const;
    // The box of coordinate `pair` for the sums whose upper digit may be `digit`.
    void admit(int pair, int digit, int* lo, int* hi) const;

    int length_ = 0;
    int pairs_ = 0;
    int dimensions_ = 0;  // the pair sums, then the middle digit of an odd length
    int base_[kMaxDimensions] = {};  // the value at index 0 of each coordinate
    int size_[kMaxDimensions] = {};
    std::size_t stride_[kMaxDimensions] = {};
    // Classes counted, over every coordinate.
    std::vector<std::uint32_t> classes_;
    // weights_[j], 0 < j < pairs: over the first j coordinates, the members of the classes
    // there whose upper digits before pair j are fixed (the product of the ways to write
    // the later sums).
    std::vector<std::uint64_t> weights_[kMaxDimensions];
    std::uint64_t total_ = 0;
};

}  // namespace zentrok
