#include "combine/disagreement.h"

#include <cstring>

#include <zentrok/classes.h>

namespace zentrok {

namespace {

// Whether the smallest member of the class at `a` is less than that of the class at `b`,
// both of one digit count.
bool smaller_class(std::uint64_t a, std::uint64_t b) {
    char text_a[kMaxMemberDigits];
    char text_b[kMaxMemberDigits];
    const std::size_t length = smallest_member_text(a, text_a);
    smallest_member_text(b, text_b);
    return std::memcmp(text_a, text_b, length) < 0;
}

}  // namespace

void count_disagreement(Disagreement* disagreement, std::uint64_t position,
                        std::size_t stored_by, std::size_t missed_by) {
    ++disagreement->classes;
    // Positions rise, and so do digit counts: a class of more digits than the first is
    // never less than it.
    if (disagreement->first == 0 ||
        (digits_of_position(disagreement->first) == digits_of_position(position) &&
         smaller_class(position, disagreement->first))) {
        disagreement->first = position;
        disagreement->stored_by = stored_by;
        disagreement->missed_by = missed_by;
    }
}

}  // namespace zentrok
