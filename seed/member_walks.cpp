// The public walks over members: a caller's range and visitor over the member walk's
// lines, and the smallest members of a digit count straight from its seeds.
#include <zentrok/classes.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "seed/member_walks.h"

#include "seed/class_members.h"
#include "seed/seed_record.h"

namespace zentrok {

namespace {

constexpr std::size_t kLineBuffer = 16384;

// The walk's lines handed to the visitor one member at a time.
struct Visiting {
    MemberVisitor visit;
    void* context;

    static bool flush(void* self, const char* bytes, std::size_t count) {
        auto* visiting = static_cast<Visiting*>(self);
        const char* const end = bytes + count;
        while (bytes < end) {
            const auto* line_end = static_cast<const char*>(
                std::memchr(bytes, '\n', static_cast<std::size_t>(end - bytes)));
            if (!visiting->visit(visiting->context, bytes,
                                 static_cast<std::size_t>(line_end - bytes))) {
                return false;
            }
            bytes = line_end + 1;
        }
        return true;
    }
};

bool within_walk(std::uint64_t position) {
    return position != 0 && position < first_position(kMaxPositionDigits + 1);
}

MemberWalk write_classes(const void*, int length, const std::uint64_t* offsets, std::size_t count,
                         MemberBound lowest, MemberBound highest, MemberSink* sink) {
    return write_members_between(length, offsets, count, lowest, highest, sink, nullptr);
}

}  // namespace

bool member_bound_of(const char* text, MemberBound* bound) {
    *bound = MemberBound{};
    if (text == nullptr) return true;
    const std::size_t count = std::strlen(text);
    if (count == 0) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    *bound = {reinterpret_cast<const unsigned char*>(text), count};
    return true;
}

bool walkable_positions(const std::uint64_t* positions, std::size_t count) {
    // The walk of a digit count numbers its classes in 32 bits.
    std::uint64_t next_digits = 0;  // the first position of the next digit count
    std::uint64_t run = 0;          // the classes of the current digit count so far
    for (std::size_t i = 0; i < count; ++i) {
        if (!within_walk(positions[i]) || (i > 0 && positions[i] <= positions[i - 1])) {
            return false;
        }
        if (positions[i] >= next_digits) {
            next_digits = first_position(digits_of_position(positions[i]) + 1);
            run = 0;
        }
        if (++run > UINT32_MAX) return false;
    }
    return true;
}

WalkEnd walk_members_by(const std::uint64_t* positions, std::size_t count, MemberRange range,
                        MemberVisitor visit, void* context, DigitCountWriter write,
                        const void* write_context) {
    MemberBound from;
    MemberBound to;
    if (!member_bound_of(range.from, &from) || !member_bound_of(range.to, &to) ||
        visit == nullptr || !walkable_positions(positions, count)) {
        return WalkEnd::refused;
    }
    try {
        std::vector<char> buffer(kLineBuffer);
        Visiting visiting{visit, context};
        MemberSink sink{buffer.data(), buffer.size(), 0, &Visiting::flush, &visiting};
        // The positions of one digit count are one run: each run is walked whole, the
        // lines left in the sink handed over at its end.
        return for_each_digit_count(
            positions, count, [&](int length, const std::vector<std::uint64_t>& offsets) {
                switch (write(write_context, length, offsets.data(), offsets.size(), from, to,
                              &sink)) {
                    case MemberWalk::written: break;
                    case MemberWalk::sink_stopped: return WalkEnd::stopped;
                    case MemberWalk::bad_input: return WalkEnd::refused;
                }
                const bool handed = Visiting::flush(&visiting, sink.buffer, sink.used);
                sink.used = 0;
                return handed ? WalkEnd::finished : WalkEnd::stopped;
            });
    } catch (const std::bad_alloc&) {
        return WalkEnd::no_memory;
    }
}

WalkEnd walk_members(const std::uint64_t* positions, std::size_t count, MemberRange range,
                     MemberVisitor visit, void* context) {
    return walk_members_by(positions, count, range, visit, context, &write_classes, nullptr);
}

WalkEnd walk_class_members(std::uint64_t position, MemberRange range, MemberVisitor visit,
                           void* context) {
    // One class: its walk's memory is a line template and a list of one index.
    return walk_members(&position, 1, range, visit, context);
}

WalkEnd walk_smallest_members(int digits, MemberRange range, MemberVisitor visit,
                              void* context) {
    MemberBound from;
    MemberBound to;
    if (digits < 1 || digits > kMaxPositionDigits || !member_bound_of(range.from, &from) ||
        !member_bound_of(range.to, &to) || visit == nullptr) {
        return WalkEnd::refused;
    }
    // The bounds without their leading zeros: one of another digit count than `digits`
    // takes all the classes or none.
    const auto strip = [](MemberBound* bound) {
        while (bound->count > 0 && bound->digits[0] == '0') {
            ++bound->digits;
            --bound->count;
        }
    };
    strip(&from);
    strip(&to);
    const auto length = static_cast<std::size_t>(digits);
    if ((from.digits != nullptr && from.count > length) ||
        (to.digits != nullptr && to.count < length)) {
        return WalkEnd::finished;
    }
    const unsigned char* lowest = from.digits != nullptr && from.count == length ? from.digits : nullptr;
    const unsigned char* highest = to.digits != nullptr && to.count == length ? to.digits : nullptr;

    // The smallest member takes the least upper digit each pair sum allows (the leading
    // digit at least 1); the lower digits and the middle one follow.
    const int pairs = digits / 2;
    SeedRecord seed;
    seed_at_offset(digits, 0, &seed);
    char text[kMaxPositionDigits];
    const std::uint64_t classes = classes_of_digits(digits);
    for (std::uint64_t c = 0; c < classes; ++c) {
        for (int k = 0; k < pairs; ++k) {
            const int sum = seed.bytes[k];
            const int least = k == 0 ? 1 : 0;
            const int upper = sum - 9 > least ? sum - 9 : least;
            text[k] = static_cast<char>('0' + upper);
            text[digits - 1 - k] = static_cast<char>('0' + sum - upper);
        }
        if (digits & 1) text[pairs] = static_cast<char>('0' + seed.bytes[pairs]);
        next_seed(&seed);
        if (lowest != nullptr && std::memcmp(text, lowest, length) < 0) continue;
        if (highest != nullptr && std::memcmp(text, highest, length) > 0) continue;
        if (!visit(context, text, length)) return WalkEnd::stopped;
    }
    return WalkEnd::finished;
}

}  // namespace zentrok
