// The packed file: a 512-byte info block (text, 0x1A filler, digest at offset 496)
// and behind it one gap code per stored seed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/chunk_digest.h"

namespace zentrok {

inline constexpr std::size_t kInfoBlockSize = 512;
inline constexpr std::size_t kDigestOffset = 496;
inline constexpr std::size_t kCountTextOffset = 29;  // the count parse starts here
inline constexpr std::size_t kCountWindow = 64;      // the parse reads offsets 0..63
inline constexpr std::uint8_t kInfoFiller = 0x1A;
inline constexpr std::size_t kMaxGapCodeSize = 9;

// The lead bytes of the gap codes, the one place of these facts: a byte below
// kOneByteGapLimit is a gap of its own; kLeadThree, kLeadFive and kLeadNine begin codes of
// 2, 4 and 8 value bytes; every other byte from kOneByteGapLimit up is invalid.
inline constexpr std::uint8_t kOneByteGapLimit = 0xF0;
inline constexpr std::uint8_t kLeadThree = 0xF2;
inline constexpr std::uint8_t kLeadFive = 0xF4;
inline constexpr std::uint8_t kLeadNine = 0xF8;
// Gaps below this take the three-byte code, from kOneByteGapLimit on.
inline constexpr std::uint64_t kThreeByteGapLimit = 0xF000;

// The bytes every packed file begins with, the info text up to its count.
inline constexpr char kInfoTextHead[] = "\nThis file contains a list of ";

struct InfoBlock {
    std::uint8_t bytes[kInfoBlockSize];
};

// Lays out the whole info block: the text
//   "\nThis file contains a list of %d Lychrels.\nUse \"zentrok d %s <file.out> to
//   extract it.\n\n" (84 + d + p bytes for d digits of `count`, p bytes of `path`),
// then 0x1A up to offset 496, then `digest`. Returns the text length (at most 496).
// A count outside 0..`most` is written clamped to that range: kMaxCount for the standard
// form, up to 2^63 - 1 (19 digits) for the compact one.
// A path with d + p > 412 keeps its first 409 - d bytes and "..." follows, so that the
// text ends at offset 496.
std::size_t build_info_block(InfoBlock* block, std::int64_t count, const char* path,
                             const ChunkDigest* digest, std::int64_t most = kMaxCount);

// The count that the info text in `head` declares: the bytes from offset 29 up to
// `size` or offset 63, whichever comes first, parsed as by strtod in the "C" locale,
// then truncated toward zero. Never looks past `size` or offset 63.
// Returns true with the count in *count (negative ones too).
// Returns false, *count untouched, when there is none: `size` of 29 or less, no number
// at offset 29, a NaN, or a truncation outside -2^31..2^31-1.
bool read_info_count(const std::uint8_t* head, std::size_t size, std::int32_t* count);

// Writes the shortest gap code of `gap` to `out` (room for kMaxGapCodeSize bytes) and
// returns its length: 0..239 one byte; 240..61,439 0xF2 and 16 bits; up to
// kMaxFiveByteGap 0xF4 and 32 bits; above that 0xF8 and 64 bits; value bytes most
// significant first.
std::size_t encode_gap(std::uint64_t gap, std::uint8_t* out);

// Decodes one gap code from the `size` bytes at `in` by its lead byte alone (longer
// forms than needed are accepted; five-byte values reach 2^32 - 1, nine-byte ones
// 2^64 - 1).
// Returns ok with its length (1, 3, 5 or 9) in *length and the value in *gap;
//   cut_code when `size` ends before the code does (also for no byte);
//   bad_lead for an invalid lead byte (0xF0, 0xF1, 0xF3, 0xF5..0xF7, 0xF9..0xFF).
// *gap and *length are untouched unless ok.
Status decode_gap(const std::uint8_t* in, std::size_t size, std::uint64_t* gap,
                  std::size_t* length);

}  // namespace zentrok
