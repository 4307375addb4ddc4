// An input of the block-at-a-time algebra of compact files: its reader and the piece of
// it at hand, walked a block of 65,536 positions at a time.
#pragma once

#include <zentrok/packed_file.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zentrok::blocks {

inline constexpr std::uint64_t kBlockPositions = std::uint64_t{1} << 16;
// One past the last block: blocks 0 .. 2^48 - 1 hold the positions 0 .. 2^64 - 1.
inline constexpr std::uint64_t kEndBlock = std::uint64_t{1} << 48;

// An input and the piece of it at hand: of a run of full blocks, those from `run_at` on;
// of positions, those from `at` on.
struct BlockInput {
    PackedReader* reader;
    ClassPiece piece;
    bool live;
    std::uint64_t run_at;
    std::size_t at;

    void pull() {
        live = reader->next_piece(&piece);
        run_at = piece.block;
        at = 0;
    }
    std::uint64_t run_end() const { return piece.block + piece.blocks; }
    // The block of the first position at hand (live only).
    std::uint64_t front() const {
        switch (piece.kind) {
            case ClassPiece::Kind::bitmap:
                return piece.block;
            case ClassPiece::Kind::full_blocks:
                return run_at;
            case ClassPiece::Kind::positions:
                break;
        }
        return piece.positions[at] >> 16;
    }
    bool full_at(std::uint64_t block) const {
        return live && piece.kind == ClassPiece::Kind::full_blocks && run_at == block;
    }
    // Passes over every position below block `block`.
    void skip_below(std::uint64_t block) {
        while (live && front() < block) {
            switch (piece.kind) {
                case ClassPiece::Kind::bitmap:
                    pull();
                    break;
                case ClassPiece::Kind::full_blocks:
                    if (run_end() <= block) {
                        pull();
                    } else {
                        run_at = block;
                    }
                    break;
                case ClassPiece::Kind::positions: {
                    const std::uint64_t* const end = piece.positions + piece.count;
                    const std::uint64_t* const from =
                        block == kEndBlock ? end
                                           : std::lower_bound(piece.positions + at, end, block << 16);
                    at = static_cast<std::size_t>(from - piece.positions);
                    if (from == end) pull();
                    break;
                }
            }
        }
    }
    // ORs the positions of block `block` into `bits` (kPieceWords words) and passes over
    // them.
    void take(std::uint64_t block, std::uint64_t* bits) {
        while (live && front() == block) {
            switch (piece.kind) {
                case ClassPiece::Kind::bitmap:
                    for (std::size_t w = 0; w < kPieceWords; ++w) bits[w] |= piece.words[w];
                    pull();
                    break;
                case ClassPiece::Kind::full_blocks:
                    std::fill(bits, bits + kPieceWords, ~std::uint64_t{0});
                    if (++run_at == run_end()) pull();
                    break;
                case ClassPiece::Kind::positions: {
                    const std::uint64_t* p = piece.positions + at;
                    const std::uint64_t* const end = piece.positions + piece.count;
                    for (; p != end && *p >> 16 == block; ++p) {
                        const std::uint64_t offset = *p & (kBlockPositions - 1);
                        bits[offset >> 6] |= std::uint64_t{1} << (offset & 63);
                    }
                    at = static_cast<std::size_t>(p - piece.positions);
                    if (p == end) pull();
                    break;
                }
            }
        }
    }
    // Reads to the end, for the checks of a whole file.
    void drain() {
        while (live) pull();
    }
};

}  // namespace zentrok::blocks
