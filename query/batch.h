// The positions taken from a source at a time, in memory from malloc: a shortage is a
// null pointer, told as no_memory, never an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zentrok {

inline constexpr std::size_t kBatchRoom = 4096;

class Batch {
public:
    Batch() : positions_(static_cast<std::uint64_t*>(std::malloc(kBatchRoom * sizeof(std::uint64_t)))) {}
    bool ready() const { return positions_ != nullptr; }
    std::uint64_t* positions() const { return positions_.get(); }

private:
    struct Free {
        void operator()(std::uint64_t* memory) const { std::free(memory); }
    };
    std::unique_ptr<std::uint64_t, Free> positions_;
};

}  // namespace zentrok
