// A member of L digits is its upper digits u_0..u_{p-1}, the middle digit m of an odd L,
// then the lower digits s_k - u_k from k = p - 1 down: the members below a number x are
// those whose upper digits first fall below x's at some pair k (u_k < x_k, the upper
// digits before it x's, the later ones free), and those whose upper digits are all x's
// and whose (m, s_{p-1}, ..., s_0) falls below x's in that order, the order of the
// classes' offsets. Both are boxes of the coordinates: pair k admits an upper digit u
// when s_k lies from u to u + 9.
#include "record/member_grid.h"

#include <algorithm>

#include "seed/class_members.h"

namespace zentrok {

namespace {

// The ways to write each pair sum: the inner pairs' upper digits 0..9, the leading 1..9.
constexpr std::uint64_t kWays[19] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
constexpr std::uint64_t kLeadingWays[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                            9, 8, 7, 6, 5, 4, 3, 2, 1};

constexpr std::uint64_t kMaxCells = std::uint64_t{1} << 25;

// Prefix sums of `table` along the coordinate of `stride` and `size`.
template <class Cell>
void sum_along(std::vector<Cell>* table, std::size_t stride, int size) {
    const std::size_t block = stride * static_cast<std::size_t>(size);
    for (std::size_t outer = 0; outer < table->size(); outer += block) {
        for (int k = 1; k < size; ++k) {
            Cell* row = table->data() + outer + static_cast<std::size_t>(k) * stride;
            const Cell* previous = row - stride;
            for (std::size_t r = 0; r < stride; ++r) row[r] += previous[r];
        }
    }
}

}  // namespace

bool MemberGrid::fits(int length) {
    const std::uint64_t seeds = seeds_of_length(length);
    return seeds != 0 && seeds <= kMaxCells;
}

MemberGrid::MemberGrid(int length, const std::uint64_t* offsets, std::size_t count,
                       const std::uint8_t* keep)
    : length_(length), pairs_(length / 2) {
    // Coordinates in the order of the offsets: s_0 (1..18) fastest, the inner sums
    // (0..18), the middle digit (0..9; 1..9 for one digit) last.
    dimensions_ = pairs_ + (length & 1);
    std::size_t stride = 1;
    for (int d = 0; d < dimensions_; ++d) {
        base_[d] = d == 0 ? 1 : 0;
        size_[d] = d == pairs_ ? (length == 1 ? 9 : 10) : d == 0 ? 18 : 19;
        stride_[d] = stride;
        stride *= static_cast<std::size_t>(size_[d]);
    }
    classes_.assign(stride, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (keep == nullptr || keep[i] != 0) classes_[static_cast<std::size_t>(offsets[i])] = 1;
    }
    // Summed along the middle digit first, the last layer holds the classes by their pair
    // sums alone, from which the weights follow pair by pair from the last.
    if (dimensions_ > pairs_) sum_along(&classes_, stride_[pairs_], size_[pairs_]);
    const std::uint32_t* by_sums =
        classes_.data() + (dimensions_ > pairs_ ? stride_[pairs_] * static_cast<std::size_t>(size_[pairs_] - 1) : 0);
    if (pairs_ == 0) {
        total_ = by_sums[0];
    } else {
        for (int j = pairs_ - 1; j >= 1; --j) {
            std::vector<std::uint64_t>& weights = weights_[j];
            weights.assign(stride_[j], 0);
            for (int s = 0; s < 19; ++s) {
                const std::size_t at = static_cast<std::size_t>(s) * stride_[j];
                for (std::size_t c = 0; c < stride_[j]; ++c) {
                    weights[c] += kWays[s] * (j + 1 < pairs_ ? weights_[j + 1][at + c] : by_sums[at + c]);
                }
            }
        }
        for (int s = 1; s <= 18; ++s) {
            const auto c = static_cast<std::size_t>(s - 1);
            total_ += kLeadingWays[s] * (pairs_ > 1 ? weights_[1][c] : by_sums[c]);
        }
    }
    for (int d = 0; d < pairs_; ++d) sum_along(&classes_, stride_[d], size_[d]);
    for (int j = 1; j < pairs_; ++j) {
        for (int d = 0; d < j; ++d) sum_along(&weights_[j], stride_[d], size_[d]);
    }
}

template <class Cell>
std::uint64_t MemberGrid::box(const std::vector<Cell>& table, int dimensions, const int* lo,
                              const int* hi) const {
    std::size_t top = 0;
    std::size_t steps[kMaxDimensions];
    int ranged = 0;
    for (int d = 0; d < dimensions; ++d) {
        if (lo[d] > hi[d]) return 0;
        top += static_cast<std::size_t>(hi[d]) * stride_[d];
        if (lo[d] > 0) steps[ranged++] = static_cast<std::size_t>(hi[d] - lo[d] + 1) * stride_[d];
    }
    // Inclusion and exclusion over the corners, in wrapping arithmetic: the box's sum fits.
    std::uint64_t sum = 0;
    for (unsigned corner = 0; corner < (1u << ranged); ++corner) {
        std::size_t at = top;
        bool odd = false;
        for (int r = 0; r < ranged; ++r) {
            if ((corner >> r) & 1u) at -= steps[r], odd = !odd;
        }
        const std::uint64_t cell = table[at];
        sum = odd ? sum - cell : sum + cell;
    }
    return sum;
}

void MemberGrid::admit(int pair, int digit, int* lo, int* hi) const {
    lo[pair] = digit - base_[pair];
    hi[pair] = std::min(digit + 9, 18) - base_[pair];
}

std::uint64_t MemberGrid::below(const char* text) const {
    int x[32];
    for (int i = 0; i < length_; ++i) x[i] = text[i] - '0';
    int lo[kMaxDimensions];
    int hi[kMaxDimensions];
    for (int d = 0; d < dimensions_; ++d) lo[d] = 0, hi[d] = size_[d] - 1;
    std::uint64_t members = 0;
    // Upper digits below x's at pair k, x's before it.
    for (int k = 0; k < pairs_; ++k) {
        for (int digit = k == 0 ? 1 : 0; digit < x[k]; ++digit) {
            admit(k, digit, lo, hi);
            members += k + 1 < pairs_ ? box(weights_[k + 1], k + 1, lo, hi)
                                      : box(classes_, dimensions_, lo, hi);
        }
        admit(k, x[k], lo, hi);
    }
    // Every upper digit x's: the middle digit below x's, then each sum from the last pair
    // down below the one that writes x's lower digit there, those after it equal.
    if (length_ & 1) {
        const int middle = x[pairs_] - base_[pairs_];
        lo[pairs_] = 0;
        hi[pairs_] = middle - 1;
        members += box(classes_, dimensions_, lo, hi);
        lo[pairs_] = hi[pairs_] = middle;
    }
    for (int i = pairs_ - 1; i >= 0; --i) {
        const int equal = x[i] + x[length_ - 1 - i] - base_[i];
        hi[i] = equal - 1;
        members += box(classes_, dimensions_, lo, hi);
        lo[i] = hi[i] = equal;
    }
    return members;
}

}  // namespace zentrok
