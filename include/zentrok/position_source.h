// What the engines over packed files read: a source of strictly increasing positions,
// handed out in batches as PackedReader::next hands them, so that an engine runs over a
// reader, over an array of a caller's own, or over any stream a caller makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <zentrok/packed_file.h>
#include <zentrok/status.h>

namespace zentrok {

class PositionSource {
public:
    virtual ~PositionSource() = default;
    // The next positions, above 0 and strictly increasing over all calls, up to `room`
    // (at least 1) of them into `positions`; returns how many, 0 once the source has ended
    // and at every call after.
    virtual std::size_t next(std::uint64_t* positions, std::size_t room) = 0;
    // Once next() has given 0: why the source ended, as PackedReader::end_status tells.
    virtual Status end_status() const = 0;
    // The positions handed out so far.
    virtual std::uint64_t codes() const = 0;
    // The count of positions the source declares it holds, kNoCount when it declares none.
    virtual std::int64_t declared_count() const = 0;
};

// Whether a packed file read to its end is whole: it ended (`ended`, as end_status tells)
// at its end, or in a code cut short behind its codes (which unpacking accepts too), and
// handed out `codes`, the count it declares (`declared`, kNoCount for none).
inline bool ended_whole(Status ended, std::uint64_t codes, std::int64_t declared) {
    return (ended == Status::ok || ended == Status::cut_code) && declared >= 0 &&
           codes == static_cast<std::uint64_t>(declared);
}

// The same of a source that has ended.
inline bool source_whole(const PositionSource& source) {
    return ended_whole(source.end_status(), source.codes(), source.declared_count());
}

// The positions of a packed file, through its reader: after its check() or
// check_while_reading() gave ok. The reader stays the caller's and outlives the source.
class ReaderSource final : public PositionSource {
public:
    explicit ReaderSource(PackedReader* reader) : reader_(reader) {}
    std::size_t next(std::uint64_t* positions, std::size_t room) override {
        return reader_->next(positions, room);
    }
    Status end_status() const override { return reader_->end_status(); }
    std::uint64_t codes() const override { return reader_->codes(); }
    std::int64_t declared_count() const override { return reader_->declared_count(); }

private:
    PackedReader* reader_;
};

// The positions of a caller's array, `positions[0..count)`, which stays the caller's
// and must be strictly increasing from above 0. Ends ok, declaring `count` (kNoCount
// past kMaxCount). One source is read by one thread at a time.
class ArraySource final : public PositionSource {
public:
    ArraySource(const std::uint64_t* positions, std::size_t count)
        : positions_(positions), count_(count) {}
    std::size_t next(std::uint64_t* positions, std::size_t room) override {
        const std::size_t taken = room < count_ - at_ ? room : count_ - at_;
        if (taken != 0) std::memcpy(positions, positions_ + at_, taken * sizeof *positions);
        at_ += taken;
        return taken;
    }
    Status end_status() const override { return Status::ok; }
    std::uint64_t codes() const override { return at_; }
    std::int64_t declared_count() const override {
        return count_ <= static_cast<std::uint64_t>(kMaxCount) ? static_cast<std::int64_t>(count_)
                                                               : kNoCount;
    }

private:
    const std::uint64_t* positions_;
    std::size_t count_;
    std::size_t at_ = 0;
};

}  // namespace zentrok
