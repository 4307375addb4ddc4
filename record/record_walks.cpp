// The public walks over the members a record covers: the positions split by digit count
// and handed to the record's member walk, the lines to the caller's visitor.
#include <zentrok/search_record.h>

#include <cstring>
#include <new>
#include <vector>

#include "record/record_members.h"

namespace zentrok {

namespace {

constexpr std::size_t kLineBuffer = 16384;

bool bound_of(const char* text, MemberBound* bound) {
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

// The positions' checks of walk_members: each walkable, strictly increasing, fewer than
// 2^32 of one digit count.
bool walkable(const std::uint64_t* positions, std::size_t count) {
    const std::uint64_t end = first_position(kMaxPositionDigits + 1);
    std::uint64_t next_digits = 0;
    std::uint64_t run = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (positions[i] == 0 || positions[i] >= end ||
            (i > 0 && positions[i] <= positions[i - 1])) {
            return false;
        }
        if (positions[i] >= next_digits) {
            next_digits = first_position(digits_of_position(positions[i]) + 1);
            run = 0;
        }
        if (++run > 0xFFFFFFFFu) return false;
    }
    return true;
}

// Calls `each(length, offsets)` for the positions of every digit count in turn; stops at
// the first call that returns other than finished.
template <typename Each>
WalkEnd by_digit_count(const std::uint64_t* positions, std::size_t count, Each each) {
    std::vector<std::uint64_t> offsets;
    for (std::size_t i = 0; i < count;) {
        const int length = digits_of_position(positions[i]);
        const std::uint64_t first = first_position(length);
        const std::uint64_t next = first_position(length + 1);
        offsets.clear();
        for (; i < count && positions[i] < next; ++i) offsets.push_back(positions[i] - first);
        const WalkEnd end = each(length, offsets);
        if (end != WalkEnd::finished) return end;
    }
    return WalkEnd::finished;
}

}  // namespace

WalkEnd walk_members_within(const SearchRecord& record, const std::uint64_t* positions,
                            std::size_t count, MemberRange range, MemberVisitor visit,
                            void* context) {
    MemberBound from;
    MemberBound to;
    if (!bound_of(range.from, &from) || !bound_of(range.to, &to) || visit == nullptr ||
        !walkable(positions, count)) {
        return WalkEnd::refused;
    }
    try {
        std::vector<char> buffer(kLineBuffer);
        Visiting visiting{visit, context};
        MemberSink sink{buffer.data(), buffer.size(), 0, &Visiting::flush, &visiting};
        return by_digit_count(
            positions, count, [&](int length, const std::vector<std::uint64_t>& offsets) {
                switch (write_record_members(record, length, offsets.data(), offsets.size(), from,
                                             to, &sink, nullptr)) {
                    case MemberWalk::written:
                        break;
                    case MemberWalk::sink_stopped:
                        return WalkEnd::stopped;
                    case MemberWalk::bad_input:
                        return WalkEnd::refused;
                }
                const bool handed = Visiting::flush(&visiting, sink.buffer, sink.used);
                sink.used = 0;
                return handed ? WalkEnd::finished : WalkEnd::stopped;
            });
    } catch (const std::bad_alloc&) {
        return WalkEnd::no_memory;
    }
}

WalkEnd count_members_within(const SearchRecord& record, const std::uint64_t* positions,
                             std::size_t count, MemberRange range, Count128* members) {
    *members = Count128();
    MemberBound from;
    MemberBound to;
    if (!bound_of(range.from, &from) || !bound_of(range.to, &to) || !walkable(positions, count)) {
        return WalkEnd::refused;
    }
    try {
        Count128 total;
        const WalkEnd end = by_digit_count(
            positions, count, [&](int length, const std::vector<std::uint64_t>& offsets) {
                Count128 part;
                if (!count_record_members(record, length, offsets.data(), offsets.size(), from, to,
                                          &part)) {
                    return WalkEnd::refused;
                }
                total.add(part);
                return WalkEnd::finished;
            });
        if (end == WalkEnd::finished) *members = total;
        return end;
    } catch (const std::bad_alloc&) {
        return WalkEnd::no_memory;
    }
}

}  // namespace zentrok
