#include "compress/progress_plan.h"

namespace zentrok {

namespace {

// Slots the plan may add: those of the 250 blocks and the two kept in hand.
constexpr std::uint64_t kPlanSlots = kMaxSpanBlocks + 2;

}  // namespace

int span_blocks(std::uint64_t block, bool has_next, std::uint64_t next) {
    // The first j slots fit when they count at most kSpanEntries entries, that is
    // when `next` lies above the first seed of the j-th block: first + j x 2^20 < next.
    std::uint64_t fitting = kPlanSlots;
    if (has_next) {
        const std::uint64_t first = block * kBlockSeeds + 1;
        const std::uint64_t beyond = next > first ? (next - first - 1) / kBlockSeeds : 0;
        if (beyond < fitting) fitting = beyond;
    }
    return fitting < 4 ? 1 : static_cast<int>(fitting - 2);
}

std::int64_t estimate_seconds(std::int64_t elapsed, std::uint64_t blocks_done,
                              std::uint64_t planned_blocks) {
    return static_cast<std::int64_t>(static_cast<double>(elapsed) /
                                     static_cast<double>(blocks_done) *
                                     static_cast<double>(planned_blocks));
}

}  // namespace zentrok
