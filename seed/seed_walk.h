// A seed moved forward by a number of steps of the enumeration, as a reader of positions
// walks from one stored class to the next.
#pragma once

#include <cstdint>

#include "seed/seed_record.h"

namespace zentrok {

// Below this many steps the inline next_seed (about a nanosecond a step) beats
// advance_seed, whose cost does not grow with the steps but starts far higher.
inline constexpr std::uint64_t kStepwiseWalk = 32;

// The record `steps` calls of next_seed would give, in place.
inline void walk_seed(SeedRecord* seed, std::uint64_t steps) {
    if (steps >= kStepwiseWalk) {
        advance_seed(seed, steps);
        return;
    }
    // From 2 digits on, byte 0 counts 1..18 fastest: the steps that keep it within that
    // are one addition, as that many next_seed calls would add them one by one; the
    // step past 18 carries, and next_seed takes it.
    while (steps != 0) {
        const int length = seed->bytes[kSeedCountByte];
        if (length >= 2) {
            const std::uint64_t room = seed_radix(0, length) - seed->bytes[0];
            const std::uint64_t adds = room < steps ? room : steps;
            seed->bytes[0] = static_cast<std::uint8_t>(seed->bytes[0] + adds);
            steps -= adds;
            if (steps == 0) return;
        }
        next_seed(seed);
        --steps;
    }
}

}  // namespace zentrok
