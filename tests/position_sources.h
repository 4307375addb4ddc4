// Sources and sinks of positions for the engine tests: a source over a vector that hands
// out its positions in pieces of a chosen size and ends as a damaged file may, and sinks
// that keep what they are given or refuse after a while.
#pragma once

#include <zentrok/combine.h>
#include <zentrok/position_source.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace test_support {

class VectorSource final : public zentrok::PositionSource {
public:
    // Hands out `positions` at most `piece` at a time, then ends with `ended`, declaring
    // `declared` (their count when kAsHeld).
    static constexpr std::int64_t kAsHeld = -2;
    explicit VectorSource(std::vector<std::uint64_t> positions, std::size_t piece = SIZE_MAX,
                          zentrok::Status ended = zentrok::Status::ok, std::int64_t declared = kAsHeld)
        : positions_(std::move(positions)), piece_(piece), ended_(ended),
          declared_(declared == kAsHeld ? static_cast<std::int32_t>(positions_.size())
                                        : static_cast<std::int32_t>(declared)) {}

    std::size_t next(std::uint64_t* positions, std::size_t room) override {
        ++calls_;
        const std::size_t take = std::min({room, piece_, positions_.size() - at_});
        std::copy_n(positions_.begin() + static_cast<std::ptrdiff_t>(at_), take, positions);
        at_ += take;
        return take;
    }
    zentrok::Status end_status() const override { return ended_; }
    std::uint64_t codes() const override { return at_; }
    std::int64_t declared_count() const override { return declared_; }
    std::size_t calls() const { return calls_; }

private:
    std::vector<std::uint64_t> positions_;
    std::size_t piece_;
    zentrok::Status ended_;
    std::int32_t declared_;
    std::size_t at_ = 0;
    std::size_t calls_ = 0;
};

// Keeps every position it is given; refuses with write_failed once it holds `room`.
class VectorSink final : public zentrok::PositionSink {
public:
    explicit VectorSink(std::size_t room = SIZE_MAX) : room_(room) {}
    zentrok::Status put(const std::uint64_t* positions, std::size_t count) override {
        if (held.size() + count > room_) return zentrok::Status::write_failed;
        held.insert(held.end(), positions, positions + count);
        return zentrok::Status::ok;
    }
    std::vector<std::uint64_t> held;

private:
    std::size_t room_;
};

}  // namespace test_support
