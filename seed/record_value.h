// A search record as a value: the arithmetic of its bounds and its ranges kept merged,
// below the record's algebra, so that the packed file may read and write records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <zentrok/search_record.h>

namespace zentrok {

Number29 number_of(std::uint64_t value);
// a + 1, a - 1 (a >= 1), a + b and a - b (a >= b): within 128 bits, where every bound
// and every gap of a record lies.
Number29 plus_one(Number29 a);
Number29 minus_one(Number29 a);
Number29 sum_of(Number29 a, Number29 b);
Number29 difference_of(Number29 a, Number29 b);

// 10^29 - 1, the largest bound.
Number29 largest_record_number();

// The first of `ranges` (merged, increasing) whose high is at least `n`; ranges.size()
// when none is.
std::size_t first_reaching(const std::vector<RecordRange>& ranges, Number29 n);

}  // namespace zentrok
