// e's count of the members within a record, by the grid of the classes against the member
// walk, counting and writing (the walk itself checked against brute force up to 6 digits):
// records whose ranges end at members of the stored classes, beside them, at smallest
// members and at the ends of the digit count, of 1 to 11 digits; past the grid's reach
// the walk counts alone.
#include <gtest/gtest.h>
#include <zentrok/classes.h>
#include <zentrok/search_record.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "record/record_math.h"
#include "record/record_members.h"
#include "seed/class_members.h"

namespace {

using namespace zentrok;

Number29 number_of(const std::string& digits) {
    Number29 n;
    EXPECT_TRUE(number_of_digits(digits.data(), digits.size(), &n)) << digits;
    return n;
}

// A member of the class at `offset` of `length` digits: its smallest, or one at random.
std::string member_of(int length, std::uint64_t offset, bool smallest, std::mt19937_64& random) {
    ClassShape shape;
    shape_of_position(first_position(length) + offset, &shape);
    std::uint8_t upper[kMaxRecordDigits / 2 + 1];
    for (int k = 0; k < shape.pairs; ++k) {
        const auto choices = static_cast<std::uint64_t>(shape.last[k] - shape.first[k] + 1);
        upper[k] = static_cast<std::uint8_t>(shape.first[k] +
                                             (smallest ? 0 : static_cast<int>(random() % choices)));
    }
    char text[kMaxRecordDigits];
    member_text(shape, upper, text);
    return std::string(text, static_cast<std::size_t>(length));
}

std::uint64_t some_offset(const std::vector<std::uint64_t>& offsets, std::mt19937_64& random) {
    return offsets[static_cast<std::size_t>(random() % offsets.size())];
}

// A number of the digit count near a stored class: a member, its neighbours, a smallest
// member, or an end of the digit count.
Number29 end_near(int length, const std::vector<std::uint64_t>& offsets, std::mt19937_64& random) {
    const Number29 first = lowest_of_digits(length);
    const Number29 last = highest_of_digits(length);
    const std::uint64_t pick = random() % 8;
    if (pick == 0) return first;
    if (pick == 1) return last;
    Number29 n = number_of(member_of(length, some_offset(offsets, random), pick == 2, random));
    if (pick == 3 && n > first) n = minus_one(n);
    if (pick == 4 && n < last) n = plus_one(n);
    return n;
}

// What the record's ranges look like.
enum class Shape {
    numbers,       // ranges of numbers ending near stored classes
    classes,       // ranges of classes the same
    both,          // of both kinds
    gaps,          // the digit count but for single numbers at stored members
    many,          // 300 ranges of numbers
    whole_and_in,  // the digit count as classes, and ranges of numbers within it
};

SearchRecord record_of(Shape shape, int length, const std::vector<std::uint64_t>& offsets,
                       std::mt19937_64& random) {
    SearchRecord record;
    const auto add_near = [&](RangeKind kind) {
        Number29 a = end_near(length, offsets, random);
        Number29 b = end_near(length, offsets, random);
        if (b < a) std::swap(a, b);
        record.add(kind, {a, b});
    };
    switch (shape) {
        case Shape::numbers:
            for (int i = 0; i < 6; ++i) add_near(RangeKind::numbers);
            break;
        case Shape::classes:
            for (int i = 0; i < 6; ++i) add_near(RangeKind::classes);
            break;
        case Shape::both:
            for (int i = 0; i < 4; ++i) add_near(RangeKind::numbers);
            for (int i = 0; i < 4; ++i) add_near(RangeKind::classes);
            break;
        case Shape::gaps: {
            std::vector<Number29> gaps;
            for (int i = 0; i < 40; ++i) {
                gaps.push_back(number_of(member_of(length, some_offset(offsets, random),
                                                   false, random)));
            }
            std::sort(gaps.begin(), gaps.end());
            Number29 from = lowest_of_digits(length);
            for (const Number29& gap : gaps) {
                if (from < gap) record.add(RangeKind::numbers, {from, minus_one(gap)});
                if (gap > from || gap == from) from = plus_one(gap);
            }
            if (!(highest_of_digits(length) < from)) {
                record.add(RangeKind::numbers, {from, highest_of_digits(length)});
            }
            break;
        }
        case Shape::many:
            for (int i = 0; i < 300; ++i) add_near(RangeKind::numbers);
            break;
        case Shape::whole_and_in:
            record.add(RangeKind::classes, {lowest_of_digits(length), highest_of_digits(length)});
            for (int i = 0; i < 4; ++i) add_near(RangeKind::numbers);
            break;
    }
    return record;
}

// Offsets of `length` digits: every class, a share of them, or a sample of at most 3,000.
std::vector<std::uint64_t> offsets_of(int length, int kind, std::mt19937_64& random) {
    const std::uint64_t seeds = seeds_of_length(length);
    std::vector<std::uint64_t> offsets;
    if (seeds <= 20000 && kind < 2) {
        for (std::uint64_t o = 0; o < seeds; ++o) {
            if (kind == 0 || random() % 3 == 0) offsets.push_back(o);
        }
    } else {
        for (int i = 0; i < 3000; ++i) offsets.push_back(random() % seeds);
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    }
    return offsets;
}

bool discard(void*, const char*, std::size_t) {
    return true;
}

// The lines the walk writes.
std::uint64_t written(const SearchRecord& record, int length, const std::vector<std::uint64_t>& offsets,
                      MemberBound lowest, MemberBound highest) {
    std::vector<char> buffer(1 << 16);
    MemberSink sink{buffer.data(), buffer.size(), 0, &discard, nullptr};
    std::uint64_t lines = 0;
    EXPECT_EQ(write_record_members(record, length, offsets.data(), offsets.size(), lowest, highest,
                                   &sink, &lines),
              MemberWalk::written);
    return lines;
}

Count128 counted(const SearchRecord& record, int length, const std::vector<std::uint64_t>& offsets,
                 MemberBound lowest, MemberBound highest, CountWay way) {
    Count128 members;
    EXPECT_TRUE(count_record_members(record, length, offsets.data(), offsets.size(), lowest,
                                     highest, &members, way));
    return members;
}

}  // namespace

TEST(RecordCount, GridAgreesWithTheWalkFrom1To11Digits) {
    std::mt19937_64 random(1101);
    const Shape shapes[] = {Shape::numbers, Shape::classes, Shape::both,
                            Shape::gaps,    Shape::many,    Shape::whole_and_in};
    for (int length = 1; length <= 11; ++length) {
        // Of 10 and 11 digits a sample of the classes alone: each grid takes every class.
        for (int kind = length < 10 ? 0 : 2; kind < 3; ++kind) {
            const std::vector<std::uint64_t> offsets = offsets_of(length, kind, random);
            for (Shape shape : shapes) {
                const SearchRecord record = record_of(shape, length, offsets, random);
                // Without bounds, and between two numbers near stored classes.
                for (int bounded = 0; bounded < 2; ++bounded) {
                    std::string low;
                    std::string high;
                    if (bounded != 0) {
                        char a[kMaxRecordDigits];
                        char b[kMaxRecordDigits];
                        Number29 x = end_near(length, offsets, random);
                        Number29 y = end_near(length, offsets, random);
                        if (y < x) std::swap(x, y);
                        low.assign(a, text_of_number(x, a));
                        high.assign(b, text_of_number(y, b));
                    }
                    const MemberBound lowest{
                        low.empty() ? nullptr : reinterpret_cast<const unsigned char*>(low.data()),
                        low.size()};
                    const MemberBound highest{
                        high.empty() ? nullptr : reinterpret_cast<const unsigned char*>(high.data()),
                        high.size()};
                    const Count128 walk = counted(record, length, offsets, lowest, highest, CountWay::walk);
                    const std::string where = "length " + std::to_string(length) + " kind " +
                                              std::to_string(kind) + " shape " +
                                              std::to_string(static_cast<int>(shape)) + " bounds " +
                                              low + " " + high;
                    EXPECT_EQ(counted(record, length, offsets, lowest, highest, CountWay::grid), walk)
                        << where;
                    EXPECT_EQ(counted(record, length, offsets, lowest, highest, CountWay::chosen),
                              walk)
                        << where;
                    EXPECT_EQ(Count128(written(record, length, offsets, lowest, highest)), walk)
                        << where;
                }
            }
        }
    }
}

TEST(RecordCount, PastTheGridsReachTheWalkCounts) {
    std::mt19937_64 random(2929);
    for (int length : {12, 29}) {
        const std::vector<std::uint64_t> offsets = offsets_of(length, 2, random);
        // Narrow ranges of numbers about members, so that the lines can be written.
        SearchRecord record;
        for (int i = 0; i < 20; ++i) {
            const Number29 at =
                number_of(member_of(length, some_offset(offsets, random), i % 2 == 0, random));
            record.add(RangeKind::numbers, {minus_one(minus_one(at)), plus_one(at)});
        }
        Count128 members(7);
        EXPECT_FALSE(count_record_members(record, length, offsets.data(), offsets.size(), {}, {},
                                          &members, CountWay::grid));
        EXPECT_EQ(members, Count128());
        const Count128 walk = counted(record, length, offsets, {}, {}, CountWay::walk);
        EXPECT_EQ(counted(record, length, offsets, {}, {}, CountWay::chosen), walk);
        EXPECT_EQ(Count128(written(record, length, offsets, {}, {})), walk);
        EXPECT_FALSE(walk == Count128());
    }
}
