// Every member of a source's classes up to a limit: counted in a first pass off the seeds
// walked along the positions, then written in a second pass, one digit count at a time.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <zentrok/query.h>
#include <zentrok/search_record.h>

#include "query/batch.h"
#include "record/record_members.h"
#include "seed/class_members.h"
#include "seed/seed_record.h"
#include "seed/seed_walk.h"

namespace zentrok {

namespace {

constexpr std::size_t kLineBufferSize = std::size_t{1} << 20;

// Whether the classes of `length` digits lie above the limit as a whole.
bool above_limit(int length, const MemberLimit& limit) {
    return limit.digits != nullptr && static_cast<std::size_t>(length) > limit.significant;
}

MemberBound bound_of(const MemberLimit& limit) {
    return {reinterpret_cast<const unsigned char*>(limit.digits), limit.count};
}

// The end of a source that a pass accepts: a code cut short behind the codes gives no
// class, and the caller's count check tells it.
bool ended_well(Status status) {
    return status == Status::ok || status == Status::cut_code;
}

struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
};

// The offsets of the classes of one digit count, grown by doubling in memory from malloc.
class Offsets {
public:
    bool push(std::uint64_t offset) {
        if (size_ == capacity_) {
            const std::size_t capacity = capacity_ == 0 ? 4096 : 2 * capacity_;
            auto* grown = static_cast<std::uint64_t*>(std::realloc(data_.get(), capacity * sizeof offset));
            if (grown == nullptr) return false;
            data_.release();
            data_.reset(grown);
            capacity_ = capacity;
        }
        data_.get()[size_++] = offset;
        return true;
    }
    const std::uint64_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    void clear() { size_ = 0; }

private:
    std::unique_ptr<std::uint64_t, FreeMemory> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

bool flush_to_sink(void* context, const char* bytes, std::size_t count) {
    return static_cast<LineSink*>(context)->write(bytes, count);
}

// Hands the classes of one digit count to the member walk.
Status write_digit_count(int length, const Offsets& offsets, const MemberLimit& limit,
                         MemberSink* sink, Count128* lines) {
    if (offsets.size() == 0) return Status::ok;
    std::uint64_t written = 0;
    switch (write_members(length, offsets.data(), offsets.size(), bound_of(limit), sink, &written)) {
        case MemberWalk::written:
            lines->add(written);
            return Status::ok;
        case MemberWalk::sink_stopped:
            return Status::write_failed;
        // The offsets come from positions that the first pass took: refused, they are not
        // those it counted.
        case MemberWalk::bad_input:
            break;
    }
    return Status::input_changed;
}

// What a record covers of the digit count of the classes at hand, asked once a digit count.
class DigitCoverage {
public:
    explicit DigitCoverage(const SearchRecord& record) : record_(record) {}
    ClassCoverage of(int length) {
        if (length != length_) {
            length_ = length;
            coverage_ = digits_coverage(record_, length);
        }
        return coverage_;
    }

private:
    const SearchRecord& record_;
    int length_ = 0;
    ClassCoverage coverage_ = ClassCoverage::none;
};

// Counts the members within `record` of the classes of `length` digits at `offsets`.
Status count_within(const SearchRecord& record, int length, const Offsets& offsets,
                    const MemberLimit& limit, MemberCount* count) {
    if (offsets.size() == 0) return Status::ok;
    Count128 members;
    try {
        // The offsets come from positions of one digit count in order: taken.
        if (!count_record_members(record, length, offsets.data(), offsets.size(), {},
                                  bound_of(limit), &members)) {
            return Status::input_changed;
        }
    } catch (const std::bad_alloc&) {
        return Status::no_memory;
    }
    count->numbers.add(members);
    count->digits.add(members.times(static_cast<std::uint64_t>(length)));
    return Status::ok;
}

// Writes the members within `record` of the classes of `length` digits at `offsets`.
Status write_within(const SearchRecord& record, int length, const Offsets& offsets,
                    const MemberLimit& limit, MemberSink* sink, Count128* lines) {
    if (offsets.size() == 0) return Status::ok;
    std::uint64_t written = 0;
    MemberWalk walk = MemberWalk::bad_input;
    try {
        walk = write_record_members(record, length, offsets.data(), offsets.size(), {},
                                    bound_of(limit), sink, &written);
    } catch (const std::bad_alloc&) {
        return Status::no_memory;
    }
    lines->add(written);
    switch (walk) {
        case MemberWalk::written: return Status::ok;
        case MemberWalk::sink_stopped: return Status::write_failed;
        // As write_digit_count: offsets refused are not those the first pass counted.
        case MemberWalk::bad_input: break;
    }
    return Status::input_changed;
}

}  // namespace

bool member_limit_of(const char* text, MemberLimit* limit) {
    if (text == nullptr) {
        *limit = MemberLimit{};
        return true;
    }
    const std::size_t length = std::strlen(text);
    if (length == 0) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    std::size_t first = 0;
    while (first < length && text[first] == '0') ++first;
    *limit = MemberLimit{text, length, length - first};
    return true;
}

Status count_members(PositionSource* source, const MemberLimit& limit, MemberCount* count,
                     const SearchRecord* record) {
    const Batch batch;
    if (!batch.ready()) return Status::no_memory;
    SeedRecord seed;
    set_zero_seed(&seed);
    std::uint64_t at = 0;
    bool beyond = false;
    // Within a record: the classes of the digit count covered in part, counted together.
    const SearchRecord empty;
    DigitCoverage coverage(record != nullptr ? *record : empty);
    Offsets held;
    int held_length = 0;
    std::uint64_t* const positions = batch.positions();
    for (std::size_t got; (got = source->next(positions, kBatchRoom)) != 0;) {
        for (std::size_t i = 0; i < got; ++i) {
            walk_seed(&seed, positions[i] - at);
            at = positions[i];
            const int length = seed.bytes[kSeedCountByte];
            if (above_limit(length, limit)) continue;
            if (record != nullptr) {
                const ClassCoverage covered = coverage.of(length);
                if (covered == ClassCoverage::none) continue;
                if (covered == ClassCoverage::some) {
                    if (length != held_length) {
                        const Status status = count_within(*record, held_length, held, limit, count);
                        if (status != Status::ok) return status;
                        held.clear();
                        held_length = length;
                    }
                    std::uint64_t offset = 0;
                    length_of_position(positions[i], &offset);
                    if (!held.push(offset)) return Status::no_memory;
                    continue;
                }
            }
            if (length > kMaxPositionDigits) {
                beyond = true;
                continue;
            }
            std::uint64_t members = 0;
            class_members_up_to(&seed, bound_of(limit), &members);
            count->numbers.add(members);
            // Every member of a class has its digit count; at most 9 x 10^13 members of
            // 29 digits, so the product fits.
            count->digits.add(members * static_cast<std::uint64_t>(length));
        }
        count->codes += got;
    }
    if (record != nullptr) {
        const Status status = count_within(*record, held_length, held, limit, count);
        if (status != Status::ok) return status;
    }
    const Status status = source->end_status();
    if (!ended_well(status)) return status;
    return beyond ? Status::beyond_reach : Status::ok;
}

Status write_member_lines(PositionSource* source, const MemberLimit& limit, Count128 expected,
                          LineSink* sink, Count128* lines, const SearchRecord* record) {
    *lines = Count128();
    const Batch batch;
    std::unique_ptr<char, FreeMemory> buffer(static_cast<char*>(std::malloc(kLineBufferSize)));
    if (!batch.ready() || !buffer) return Status::no_memory;
    MemberSink walk_sink{buffer.get(), kLineBufferSize, 0, flush_to_sink, sink};
    Count128& written = *lines;
    Offsets offsets;
    int current = 0;
    // Within a record: a digit count it covers whole is written as without one, one it
    // covers in part by the walk within it, over the positions.
    const SearchRecord empty;
    DigitCoverage coverage(record != nullptr ? *record : empty);
    const auto write_current = [&] {
        if (record == nullptr || coverage.of(current) == ClassCoverage::every) {
            return write_digit_count(current, offsets, limit, &walk_sink, &written);
        }
        return write_within(*record, current, offsets, limit, &walk_sink, &written);
    };
    Status status = Status::ok;
    std::uint64_t* const positions = batch.positions();
    for (std::size_t got; status == Status::ok && (got = source->next(positions, kBatchRoom)) != 0;) {
        for (std::size_t i = 0; i < got; ++i) {
            std::uint64_t offset = 0;
            const int length = length_of_position(positions[i], &offset);
            // The first pass found every class past the reach of the walk above the limit.
            if (length == 0 || above_limit(length, limit)) continue;
            if (record != nullptr && coverage.of(length) == ClassCoverage::none) continue;
            if (length != current) {
                status = write_current();
                if (status != Status::ok) break;
                offsets.clear();
                current = length;
            }
            if (!offsets.push(offset)) {
                status = Status::no_memory;
                break;
            }
        }
    }
    if (status == Status::ok) status = write_current();
    if (status != Status::ok) return status;
    if (walk_sink.used != 0 && !sink->write(walk_sink.buffer, walk_sink.used)) return Status::write_failed;
    status = source->end_status();
    if (!ended_well(status)) return status;
    return written == expected ? Status::ok : Status::input_changed;
}

}  // namespace zentrok
