// The bytes of a record: its version, the length of what follows, the cap, and the
// ranges of each kind as the gaps and widths between their bounds, in varints.
#include <zentrok/search_record.h>

#include <new>

#include "seed/record_value.h"

namespace zentrok {

namespace {

// A bound's gap or width is below 2^97: fourteen 7-bit groups hold it.
constexpr std::size_t kWideVarintBytes = 14;
constexpr std::size_t kCountVarintBytes = 10;

void put_wide(Number29 value, std::vector<std::uint8_t>* bytes) {
    for (;;) {
        const auto group = static_cast<std::uint8_t>(value.low & 0x7F);
        value.low = value.low >> 7 | value.high << 57;
        value.high >>= 7;
        if (value.low == 0 && value.high == 0) {
            bytes->push_back(group);
            return;
        }
        bytes->push_back(static_cast<std::uint8_t>(group | 0x80));
    }
}

void put_count(std::uint64_t value, std::vector<std::uint8_t>* bytes) {
    put_wide(number_of(value), bytes);
}

// Reads a varint of at most `limit` bytes within bytes[*at..end): false for one cut
// short, longer than `limit`, or ending in a zero group after the first (not the
// shortest form of its value).
bool get_wide(const std::uint8_t* bytes, std::size_t end, std::size_t* at, std::size_t limit,
              Number29* value) {
    Number29 result;
    for (std::size_t i = 0; i < limit; ++i) {
        if (*at >= end) return false;
        const std::uint8_t byte = bytes[(*at)++];
        const std::uint64_t group = byte & 0x7Fu;
        const unsigned shift = static_cast<unsigned>(7 * i);
        if (shift < 64) {
            result.low |= group << shift;
            if (shift > 57) result.high |= group >> (64 - shift);
        } else {
            result.high |= group << (shift - 64);
        }
        if ((byte & 0x80) == 0) {
            if (byte == 0 && i > 0) return false;
            *value = result;
            return true;
        }
    }
    return false;
}

bool get_count(const std::uint8_t* bytes, std::size_t end, std::size_t* at, std::uint64_t* value) {
    Number29 wide;
    if (!get_wide(bytes, end, at, kCountVarintBytes, &wide) || wide.high != 0) return false;
    *value = wide.low;
    return true;
}

void put_ranges(const std::vector<RecordRange>& ranges, std::vector<std::uint8_t>* bytes) {
    put_count(ranges.size(), bytes);
    // The first gap runs from 1, each later one from two past the high end before it:
    // merged ranges neither overlap nor touch.
    Number29 next = number_of(1);
    for (const RecordRange& range : ranges) {
        put_wide(difference_of(range.low, next), bytes);
        put_wide(difference_of(range.high, range.low), bytes);
        next = sum_of(range.high, number_of(2));
    }
}

bool get_ranges(const std::uint8_t* bytes, std::size_t end, std::size_t* at,
                std::vector<RecordRange>* ranges) {
    std::uint64_t count = 0;
    // Each range takes two bytes at least: a count beyond that is damage, not a size.
    if (!get_count(bytes, end, at, &count) || count > (end - *at) / 2) return false;
    ranges->reserve(static_cast<std::size_t>(count));
    const Number29 largest = largest_record_number();
    Number29 next = number_of(1);
    for (std::uint64_t i = 0; i < count; ++i) {
        Number29 gap;
        Number29 width;
        if (!get_wide(bytes, end, at, kWideVarintBytes, &gap) ||
            !get_wide(bytes, end, at, kWideVarintBytes, &width)) {
            return false;
        }
        // Below 2^98 each, added to a bound below 10^29: no sum wraps 128 bits.
        const Number29 low = sum_of(next, gap);
        if (low > largest) return false;
        const Number29 high = sum_of(low, width);
        if (high > largest) return false;
        ranges->push_back({low, high});
        next = sum_of(high, number_of(2));
    }
    return true;
}

}  // namespace

Status encode_record(const SearchRecord& record, std::vector<std::uint8_t>* bytes) {
    const std::size_t before = bytes->size();
    try {
        std::vector<std::uint8_t> body;
        put_count(record.cap(), &body);
        put_ranges(record.number_ranges(), &body);
        put_ranges(record.class_ranges(), &body);
        bytes->push_back(kRecordVersion);
        put_count(body.size(), bytes);
        bytes->insert(bytes->end(), body.begin(), body.end());
    } catch (const std::bad_alloc&) {
        bytes->resize(before);
        return Status::no_memory;
    }
    return Status::ok;
}

Status record_extent(const std::uint8_t* bytes, std::size_t size, std::size_t* total) {
    if (size == 0 || bytes[0] != kRecordVersion) return Status::bad_lead;
    std::size_t at = 1;
    std::uint64_t body = 0;
    // The body holds three varints at least; no length reaches the size of memory.
    if (!get_count(bytes, size, &at, &body) || body < 3 || body > SIZE_MAX - at) {
        return Status::bad_lead;
    }
    *total = at + static_cast<std::size_t>(body);
    return Status::ok;
}

Status decode_record(const std::uint8_t* bytes, std::size_t size, SearchRecord* record,
                     std::size_t* used) {
    std::size_t total = 0;
    const Status extent = record_extent(bytes, size, &total);
    if (extent != Status::ok) return extent;
    if (total > size) return Status::bad_lead;
    std::size_t at = 1;
    std::uint64_t body = 0;
    get_count(bytes, size, &at, &body);
    try {
        std::uint64_t cap = 0;
        std::vector<RecordRange> numbers;
        std::vector<RecordRange> classes;
        if (!get_count(bytes, total, &at, &cap) || !get_ranges(bytes, total, &at, &numbers) ||
            !get_ranges(bytes, total, &at, &classes) || at != total) {
            return Status::bad_lead;
        }
        SearchRecord decoded;
        decoded.set_cap(cap);
        // Valid and in order by their making: set_ranges keeps them as they are.
        decoded.set_ranges(RangeKind::numbers, std::move(numbers));
        decoded.set_ranges(RangeKind::classes, std::move(classes));
        *record = std::move(decoded);
    } catch (const std::bad_alloc&) {
        return Status::no_memory;
    }
    *used = total;
    return Status::ok;
}

}  // namespace zentrok
