// The info block and the gap codes of a packed file.
#include "format/packed_file.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zentrok {

namespace {

constexpr const auto& kTextHead = kInfoTextHead;
constexpr char kTextCountEnd[] = " Lychrels.\n";
constexpr char kTextUse[] = "Use \"zentrok d ";
constexpr char kTextTail[] = " <file.out> to extract it.\n\n";
constexpr char kEllipsis[] = "...";

template <std::size_t N>
constexpr std::size_t literal_length(const char (&)[N]) {
    return N - 1;
}

constexpr std::size_t kFixedTextLength = literal_length(kTextHead) + literal_length(kTextCountEnd) +
                                         literal_length(kTextUse) + literal_length(kTextTail);
static_assert(kFixedTextLength == 84);

template <std::size_t N>
std::uint8_t* put(std::uint8_t* out, const char (&text)[N]) {
    std::memcpy(out, text, N - 1);
    return out + (N - 1);
}

}  // namespace

std::size_t build_info_block(InfoBlock* block, std::int64_t count, const char* path,
                             const ChunkDigest* digest, std::int64_t most) {
    const std::int64_t clamped = count < 0 ? 0 : count > most ? most : count;
    char digits[19];
    const auto printed = std::to_chars(digits, digits + sizeof digits, clamped);
    const auto d = static_cast<std::size_t>(printed.ptr - digits);

    // The text has to end by the digest; a longer path keeps its head and ends in "...".
    const std::size_t room = kDigestOffset - kFixedTextLength - d;
    std::size_t p = std::strlen(path);
    const bool shortened = p > room;
    if (shortened) p = room - literal_length(kEllipsis);

    std::uint8_t* out = block->bytes;
    out = put(out, kTextHead);
    std::memcpy(out, digits, d);
    out += d;
    out = put(out, kTextCountEnd);
    out = put(out, kTextUse);
    std::memcpy(out, path, p);
    out += p;
    if (shortened) out = put(out, kEllipsis);
    out = put(out, kTextTail);

    const auto text = static_cast<std::size_t>(out - block->bytes);
    std::memset(out, kInfoFiller, kDigestOffset - text);
    std::memcpy(block->bytes + kDigestOffset, digest->bytes, sizeof digest->bytes);
    return text;
}

bool read_info_count(const std::uint8_t* head, std::size_t size, std::int32_t* count) {
    if (size > kCountWindow) size = kCountWindow;
    if (size <= kCountTextOffset) return false;
    // A zero-terminated copy keeps the parse inside the 64 bytes whatever they hold.
    char text[kCountWindow - kCountTextOffset + 1];
    const std::size_t n = size - kCountTextOffset;
    std::memcpy(text, head + kCountTextOffset, n);
    text[n] = '\0';

    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || std::isnan(value)) return false;
    // Truncation toward zero stays inside the signed 32-bit range exactly on this interval.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
    *count = static_cast<std::int32_t>(value);
    return true;
}

std::size_t encode_gap(std::uint64_t gap, std::uint8_t* out) {
    if (gap < kOneByteGapLimit) {
        out[0] = static_cast<std::uint8_t>(gap);
        return 1;
    }
    if (gap < kThreeByteGapLimit) {
        out[0] = kLeadThree;
        out[1] = static_cast<std::uint8_t>(gap >> 8);
        out[2] = static_cast<std::uint8_t>(gap);
        return 3;
    }
    // Gaps up to kMaxFiveByteGap keep the five-byte form, so that a file without a longer
    // gap reads in a reader that knows only the shorter forms.
    const std::size_t value_bytes = gap <= kMaxFiveByteGap ? 4 : 8;
    out[0] = value_bytes == 4 ? kLeadFive : kLeadNine;
    for (std::size_t i = 0; i < value_bytes; ++i) {
        out[value_bytes - i] = static_cast<std::uint8_t>(gap >> (8 * i));
    }
    return value_bytes + 1;
}

Status decode_gap(const std::uint8_t* in, std::size_t size, std::uint64_t* gap,
                  std::size_t* length) {
    if (size == 0) return Status::cut_code;
    const std::uint8_t lead = in[0];
    if (lead < kOneByteGapLimit) {
        *gap = lead;
        *length = 1;
        return Status::ok;
    }
    std::size_t value_bytes = 0;
    if (lead == kLeadThree) {
        value_bytes = 2;
    } else if (lead == kLeadFive) {
        value_bytes = 4;
    } else if (lead == kLeadNine) {
        value_bytes = 8;
    } else {
        return Status::bad_lead;
    }
    if (size <= value_bytes) return Status::cut_code;
    std::uint64_t value = 0;
    for (std::size_t i = 1; i <= value_bytes; ++i) value = value << 8 | in[i];
    *gap = value;
    *length = value_bytes + 1;
    return Status::ok;
}

}  // namespace zentrok
