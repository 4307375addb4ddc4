// The compact code stream: the block codings, the encoder's choice among them and the
// decoder that checks every record before it hands out a position of it.
#include "format/compact_code.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "format/packed_file.h"

namespace zentrok {

namespace {

constexpr std::size_t kMaxVarintSize = 10;
// The most gap codes a piece holds.
constexpr std::size_t kPiecePositions = 4096;
static_assert(kPieceWords * 64 == kBlockSize);
// Tag, skip, count, low, above, parameter and length, each varint at its longest.
constexpr std::size_t kMaxRecordHead = 1 + 5 * kMaxVarintSize + 1;
// The encoder's buffer holds this many bytes and two records more: it puts its bytes out
// when the next record would not fit.
constexpr std::size_t kOutFlush = std::size_t{64} << 10;
// A record's bytes at most, as the encoder writes it (it never writes one longer than
// the bitmap record).
constexpr std::size_t kMaxRecord = kMaxRecordHead + kBitmapBytes;
// The decoder's window over a source: a whole record fits with room to spare.
constexpr std::size_t kWindow = std::size_t{64} << 10;
static_assert(kWindow >= 2 * kMaxRecord);

std::size_t varint_size(std::uint64_t value) {
    return std::max<std::size_t>(1, (static_cast<std::size_t>(std::bit_width(value)) + 6) / 7);
}

std::uint8_t* put_varint(std::uint64_t value, std::uint8_t* out) {
    while (value >= 0x80) {
        *out++ = static_cast<std::uint8_t>(value | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<std::uint8_t>(value);
    return out;
}

// Reads a varint from [at, end). Returns its length; 0 when the bytes end inside it;
// kMaxVarintSize + 1 when it is longer than ten bytes or its value beyond 2^64 - 1.
constexpr std::size_t kBadVarint = kMaxVarintSize + 1;
std::size_t get_varint(const std::uint8_t* at, const std::uint8_t* end, std::uint64_t* value) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < kMaxVarintSize; ++i) {
        if (at + i == end) return 0;
        const std::uint64_t byte = at[i];
        if (i == kMaxVarintSize - 1 && byte > 1) return kBadVarint;
        v |= (byte & 0x7F) << (7 * i);
        if (byte < 0x80) {
            *value = v;
            return i + 1;
        }
    }
    return kBadVarint;
}

std::size_t gap_code_size(std::uint64_t gap) {
    return gap < kOneByteGapLimit ? 1 : gap < kThreeByteGapLimit ? 3 : gap <= kMaxFiveByteGap ? 5 : 9;
}

// The bits of `count` Rice codes of parameter k. Each value is below 2^16, so a 32-bit sum
// holds a block's (at most 2^32 - 2^16), and the loop vectorizes.
std::uint64_t rice_bits(const std::uint16_t* values, std::size_t count, unsigned k) {
    std::uint32_t quotients = 0;
    for (std::size_t i = 0; i < count; ++i) quotients += static_cast<std::uint32_t>(values[i] >> k);
    return count * (1 + std::uint64_t{k}) + quotients;
}

// The parameter that gives the fewest bits, and their number, for values that sum to
// `sum`. The cost is convex in the parameter, so a walk from the parameter that suits the
// mean value ends at the best.
unsigned best_rice(const std::uint16_t* values, std::size_t count, std::uint64_t sum,
                   std::uint64_t* bits) {
    unsigned k = static_cast<unsigned>(std::bit_width(sum / count));
    k = k > 0 ? k - 1 : 0;
    if (k > kMaxRiceParameter) k = kMaxRiceParameter;
    std::uint64_t cost = rice_bits(values, count, k);
    while (k > 0) {
        const std::uint64_t lower = rice_bits(values, count, k - 1);
        if (lower > cost) break;
        cost = lower;
        --k;
    }
    while (k < kMaxRiceParameter) {
        const std::uint64_t higher = rice_bits(values, count, k + 1);
        if (higher >= cost) break;
        cost = higher;
        ++k;
    }
    *bits = cost;
    return k;
}

void store_le64(std::uint64_t word, std::uint8_t* at) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &word, sizeof word);
    } else {
        for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
}

// Bits into bytes, least significant first: bit j of the stream is bit j % 8 of byte j / 8.
// It stores eight bytes at a time, so it may write up to 8 bytes past the stream's end.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : out_(out) {}
    // `count` (at most 56) bits of `value`, which has no bit above them. At most 63 bits
    // stay held, so the shift stays below 64.
    void put(std::uint64_t value, unsigned count) {
        acc_ |= value << fill_;
        fill_ += count;
        store_le64(acc_, out_);
        const unsigned whole = fill_ & ~7u;
        out_ += whole / 8;
        acc_ >>= whole;
        fill_ -= whole;
    }
    void put_rice(std::uint64_t value, unsigned k) {
        std::uint64_t q = value >> k;
        while (q + 1 + k > 56) {
            const auto zeros = static_cast<unsigned>(std::min<std::uint64_t>(q, 56));
            put(0, zeros);
            q -= zeros;
        }
        put((value & ((std::uint64_t{1} << k) - 1)) << (q + 1) | std::uint64_t{1} << q,
            static_cast<unsigned>(q) + 1 + k);
    }
    std::uint8_t* finish() {
        if (fill_ > 0) *out_++ = static_cast<std::uint8_t>(acc_);
        return out_;
    }

private:
    std::uint8_t* out_;
    std::uint64_t acc_ = 0;
    unsigned fill_ = 0;
};

std::uint8_t* put_rice_stream(const std::uint16_t* values, std::size_t count, unsigned k,
                              std::uint8_t* out) {
    BitWriter bits(out);
    for (std::size_t i = 0; i < count; ++i) bits.put_rice(values[i], k);
    return bits.finish();
}

// The set bits of a word, inline: without a processor flag for it, std::popcount is a
// call into the runtime library, which costs more than the word's positions.
unsigned ones_in(std::uint64_t word) {
    word -= word >> 1 & 0x5555555555555555;
    word = (word & 0x3333333333333333) + (word >> 2 & 0x3333333333333333);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<unsigned>(word * 0x0101010101010101 >> 56);
}

// The set bits of each byte value, lowest first, and their number: a dense bitmap word is
// handed out a byte at a time, eight entries written whatever the count, with no branch
// on the bits.
struct ByteOffsets {
    std::uint64_t offset[8];
    std::uint64_t count;
};
constexpr auto kByteOffsets = [] {
    std::array<ByteOffsets, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        unsigned n = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (value >> bit & 1) table[value].offset[n++] = bit;
        }
        table[value].count = n;
    }
    return table;
}();
// From this many set bits on, a word goes faster through the byte table than bit by bit.
constexpr std::size_t kTableOnes = 16;

std::uint64_t load_le64(const std::uint8_t* at) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, at, sizeof word);
    } else {
        for (int i = 7; i >= 0; --i) word = word << 8 | at[i];
    }
    return word;
}

// The first and last set bits of a bitmap of a block (one bit at least).
void bitmap_ends(const std::uint8_t* bitmap, unsigned* low, unsigned* high) {
    std::size_t w = 0;
    while (load_le64(bitmap + 8 * w) == 0) ++w;
    *low = static_cast<unsigned>(64 * w) + static_cast<unsigned>(std::countr_zero(load_le64(bitmap + 8 * w)));
    w = kBitmapBytes / 8 - 1;
    while (load_le64(bitmap + 8 * w) == 0) --w;
    *high = static_cast<unsigned>(64 * w) + 63 -
            static_cast<unsigned>(std::countl_zero(load_le64(bitmap + 8 * w)));
}

// The set bits of a block's bitmap as offsets, in order.
void bitmap_offsets(const std::uint8_t* bitmap, std::uint16_t* offsets) {
    std::size_t n = 0;
    for (std::size_t w = 0; w < kBitmapBytes / 8; ++w) {
        std::uint64_t word = load_le64(bitmap + 8 * w);
        while (word != 0) {
            offsets[n++] = static_cast<std::uint16_t>(64 * w + static_cast<unsigned>(std::countr_zero(word)));
            word &= word - 1;
        }
    }
}

// The Rice values of a block given as a bitmap, summed without making them: each value
// is a run of the majority's bits from `from` on, ended by a minority bit, the last at
// `end`; `count` of them, `sum` their sum, `halves` the sum of each halved (rounded down).
struct RiceSums {
    std::uint64_t count = 0;
    std::uint64_t sum = 0;
    std::uint64_t halves = 0;
};
RiceSums rice_sums(const std::uint8_t* bitmap, unsigned from, unsigned end, bool ones_majority) {
    constexpr std::uint64_t kEven = 0x5555555555555555;
    RiceSums sums;
    std::uint64_t above = 0;  // the top bit of the word before
    std::uint64_t carry = 0;
    for (std::size_t w = from / 64; w <= end / 64; ++w) {
        std::uint64_t run = load_le64(bitmap + 8 * w);
        if (!ones_majority) run = ~run;
        if (w == from / 64) run &= ~std::uint64_t{0} << (from % 64);
        if (w == end / 64) run &= ~std::uint64_t{0} >> (63 - end % 64);
        const std::uint64_t starts = run & ~(run << 1 | above);
        above = run >> 63;
        // Adding the first bit of each run that starts at an even position carries through
        // the run: the bits it clears are those runs. A run holds half its length (rounded
        // down) of the positions of the other parity than its start.
        const std::uint64_t part = run + (starts & kEven);
        const std::uint64_t added = part + carry;
        carry = static_cast<std::uint64_t>(part < run) | static_cast<std::uint64_t>(added < part);
        const std::uint64_t even_runs = (added ^ run) & run;
        sums.sum += ones_in(run);
        sums.halves += ones_in(even_runs & ~kEven) + ones_in(run & ~even_runs & kEven);
    }
    sums.count = end - from + 1 - sums.sum;
    return sums;
}

// A floor under the bits of the Rice codes of values of these sums at their best
// parameter: exact for parameters 0 and 1, and for k above, each value's quotient is at
// least (its half - (2^(k-1) - 1)) / 2^(k-1).
std::uint64_t rice_bits_floor(const RiceSums& sums) {
    const std::uint64_t n = sums.count;
    std::uint64_t floor = std::min(n + sums.sum, 2 * n + sums.halves);
    for (unsigned k = 2; k <= kMaxRiceParameter; ++k) {
        const std::uint64_t unit = std::uint64_t{1} << (k - 1);
        const std::uint64_t spare = n * (unit - 1);
        const std::uint64_t quotients = sums.halves > spare ? (sums.halves - spare + unit - 1) / unit : 0;
        floor = std::min(floor, n * (1 + k) + quotients);
    }
    return floor;
}

// From this many offsets on, a block's bitmap is made through a byte for each position.
constexpr std::size_t kMarkedOffsets = 4096;

// The bitmap of a block's `count` (one at least) increasing offsets. Many: a byte marked
// for each, then eight bytes of marks gathered into eight bits by one multiply; the marks
// are stores that wait on nothing, where bits set in memory one by one wait on each
// store. Few: the bits of a word gathered in a register, stored after each offset.
void offsets_to_words(const std::uint16_t* offsets, std::size_t count, std::uint8_t* marks,
                      std::uint64_t* words) {
    const std::size_t low = offsets[0] / 64;
    const std::size_t high = offsets[count - 1] / 64;
    if (count < kMarkedOffsets) {
        std::memset(words, 0, kBitmapBytes);
        std::size_t word = low;
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t offset = offsets[i];
            const std::uint64_t same = offset / 64 == word ? ~std::uint64_t{0} : 0;
            word = offset / 64;
            bits = (bits & same) | std::uint64_t{1} << (offset % 64);
            words[word] = bits;
        }
        return;
    }
    std::memset(marks + 64 * low, 0, 64 * (high - low + 1));
    for (std::size_t i = 0; i < count; ++i) marks[offsets[i]] = 1;
    std::memset(words, 0, kBitmapBytes);
    for (std::size_t w = low; w <= high; ++w) {
        std::uint64_t word = 0;
        for (unsigned b = 0; b < 8; ++b) {
            word |= (load_le64(marks + 64 * w + 8 * b) * 0x0102040810204080) >> 56 << (8 * b);
        }
        words[w] = word;
    }
}

// Tops up the bits held of a Rice stream: `*buffer` holds the stream's bits from `*at`
// on, of which the lowest `*held` are taken; any above them are the stream's next bits,
// taken again by the next refill.
inline void refill_rice_bits(const std::uint8_t** at, const std::uint8_t* end,
                             std::uint64_t* buffer, unsigned* held) {
    if (end - *at >= 8) {
        *buffer |= load_le64(*at) << *held;
        *at += (63 - *held) >> 3;
        *held |= 56;
    } else {
        while (*held < 56 && *at < end) {
            *buffer |= std::uint64_t{*(*at)++} << *held;
            *held += 8;
        }
    }
}

// The value of the next Rice code of `parameter` (its low bits `low_mask`), one code at
// a time, for codes that the table's steps do not take. False when the bits end first.
inline bool take_rice_code(const std::uint8_t** at, const std::uint8_t* end,
                           std::uint64_t* buffer, unsigned* held, unsigned parameter,
                           std::uint64_t low_mask, std::uint64_t* value) {
    std::uint64_t quotient = 0;
    for (;;) {
        refill_rice_bits(at, end, buffer, held);
        const std::uint64_t taken = *buffer & ((std::uint64_t{1} << *held) - 1);
        if (taken != 0) {
            const auto zeros = static_cast<unsigned>(std::countr_zero(taken));
            quotient += zeros;
            *buffer >>= zeros + 1;
            *held -= zeros + 1;
            break;
        }
        if (*held == 0) return false;
        quotient += *held;
        *buffer >>= *held;
        *held = 0;
    }
    if (parameter > 0) {
        if (*held < parameter) refill_rice_bits(at, end, buffer, held);
        if (*held < parameter) return false;
    }
    *value = quotient << parameter | (*buffer & low_mask);
    *buffer >>= parameter;
    *held -= parameter;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The encoder

struct CompactEncoder::Impl {
    std::uint16_t offsets[kBlockSize];  // the stored positions of the open block
    std::uint16_t values[kBlockSize];   // the Rice values of its stored or unstored ones
    std::uint8_t bitmap[kBitmapBytes];
    std::uint8_t out[kOutFlush + 2 * kMaxRecord];
    std::size_t used = 0;
    std::size_t count = 0;  // stored positions in the open block
    std::uint64_t block = 0;
    bool open = false;
    // The open block came whole as a bitmap, in `bitmap`: its offsets are made only where
    // a coding needs them.
    bool given = false;
    // The record's skip counts from the block after the last position before the block.
    std::uint64_t base = 0;
    std::uint64_t before = 0;  // the last position before the open block, 0 for none
    // A run of full blocks not yet put out.
    std::uint64_t run_first = 0;
    std::uint64_t run_count = 0;
    std::uint64_t run_skip = 0;
};

void CompactEncoder::FreeImpl::operator()(Impl* impl) const {
    impl->~Impl();
    std::free(impl);
}

CompactEncoder::CompactEncoder(CodeSink* sink) : sink_(sink) {}

CompactEncoder::~CompactEncoder() = default;

Status CompactEncoder::start(const std::uint8_t* record, std::size_t record_size) {
    void* memory = std::malloc(sizeof(Impl));
    if (memory == nullptr) return failed_ = Status::no_memory;
    impl_.reset(new (memory) Impl);
    impl_->out[0] = kCompactLead;
    impl_->out[1] = record_size == 0 ? kCompactVersion : kCompactRecordVersion;
    impl_->used = 2;
    if (record_size == 0) return Status::ok;
    impl_->used = static_cast<std::size_t>(put_varint(record_size, impl_->out + 2) - impl_->out);
    // The record may be longer than the buffer: it goes to the sink as it is.
    const Status head = sink_->put(impl_->out, impl_->used);
    if (head != Status::ok) return failed_ = head;
    const Status bytes = sink_->put(record, record_size);
    if (bytes != Status::ok) return failed_ = bytes;
    bytes_ += impl_->used + record_size;
    impl_->used = 0;
    return Status::ok;
}

Status CompactEncoder::put_out(std::size_t reserve) {
    Impl& m = *impl_;
    if (m.used + reserve <= sizeof m.out) return Status::ok;
    const Status put = sink_->put(m.out, m.used);
    if (put != Status::ok) return failed_ = put;
    bytes_ += m.used;
    m.used = 0;
    return Status::ok;
}

Status CompactEncoder::put(std::uint64_t position) {
    if (!impl_) return Status::no_memory;
    if (failed_ != Status::ok) return failed_;
    if (position == last_) return Status::ok;
    if (position < last_) return Status::not_in_order;
    if (codes_ == kMaxCompactCount) return Status::too_many_classes;
    Impl& m = *impl_;
    const std::uint64_t block = position >> kBlockBits;
    if (!m.open || block != m.block) {
        const Status opened = open_block(block);
        if (opened != Status::ok) return opened;
    }
    m.offsets[m.count++] = static_cast<std::uint16_t>(position);
    last_ = position;
    ++codes_;
    return Status::ok;
}

// Ends the open block, if any, and opens `block` empty.
Status CompactEncoder::open_block(std::uint64_t block) {
    Impl& m = *impl_;
    if (m.open) {
        const Status ended = end_block();
        if (ended != Status::ok) return ended;
    }
    m.base = codes_ == 0 ? 0 : (last_ >> kBlockBits) + 1;
    m.before = last_;
    m.block = block;
    m.count = 0;
    m.given = false;
    m.open = true;
    return Status::ok;
}

Status CompactEncoder::put_block(std::uint64_t block, const std::uint64_t* words) {
    if (!impl_) return Status::no_memory;
    if (failed_ != Status::ok) return failed_;
    std::size_t count = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t w = 0; w < kBitmapBytes / 8; ++w) {
        if (words[w] == 0) continue;
        if (count == 0) first = w;
        last = w;
        count += ones_in(words[w]);
    }
    if (count == 0) return Status::ok;
    const std::uint64_t start = block << kBlockBits;
    const std::uint64_t low = start + 64 * first + static_cast<unsigned>(std::countr_zero(words[first]));
    const std::uint64_t high = start + 64 * last + 63 - static_cast<unsigned>(std::countl_zero(words[last]));
    if (block >= kBlockCount || low <= last_ || low == 0) return Status::not_in_order;
    if (count > kMaxCompactCount - codes_) return Status::too_many_classes;
    if (count == kBlockSize) return put_full_blocks(block, 1);
    const Status opened = open_block(block);
    if (opened != Status::ok) return opened;
    Impl& m = *impl_;
    for (std::size_t w = 0; w < kBitmapBytes / 8; ++w) store_le64(words[w], m.bitmap + 8 * w);
    m.count = count;
    m.given = true;
    last_ = high;
    codes_ += count;
    return Status::ok;
}

Status CompactEncoder::put_full_blocks(std::uint64_t first, std::uint64_t blocks) {
    if (!impl_) return Status::no_memory;
    if (failed_ != Status::ok) return failed_;
    const std::uint64_t start = first << kBlockBits;
    if (blocks == 0 || first >= kBlockCount || blocks > kBlockCount - first ||
        (codes_ != 0 && start <= last_) || start == 0) {
        return Status::not_in_order;
    }
    if (blocks > (kMaxCompactCount - codes_) >> kBlockBits) return Status::too_many_classes;
    Impl& m = *impl_;
    if (m.open) {
        const Status ended = end_block();
        if (ended != Status::ok) return ended;
    }
    // As end_block() counts full blocks into its run, one at a time.
    const std::uint64_t base = codes_ == 0 ? 0 : (last_ >> kBlockBits) + 1;
    if (m.run_count > 0 && m.run_first + m.run_count != first) {
        const Status run = put_run();
        if (run != Status::ok) return run;
    }
    if (m.run_count == 0) {
        m.run_first = first;
        m.run_skip = first - base;
    }
    m.run_count += blocks;
    last_ = start + ((blocks << kBlockBits) - 1);
    codes_ += blocks << kBlockBits;
    return Status::ok;
}

Status CompactEncoder::put(const std::uint64_t* positions, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
        // The positions that fall in the open block, in a loop of their own.
        if (impl_ && impl_->open && failed_ == Status::ok) {
            Impl& m = *impl_;
            const std::uint64_t block_last = m.block << kBlockBits | (kBlockSize - 1);
            const std::size_t end = static_cast<std::size_t>(
                std::min<std::uint64_t>(count, i + (kMaxCompactCount - codes_)));
            std::uint64_t last = last_;
            std::size_t stored = m.count;
            const std::size_t first = i;
            for (; i < end; ++i) {
                const std::uint64_t position = positions[i];
                if (position <= last || position > block_last) break;
                m.offsets[stored++] = static_cast<std::uint16_t>(position);
                last = position;
            }
            m.count = stored;
            last_ = last;
            codes_ += i - first;
            if (i == count) break;
        }
        const Status status = put(positions[i]);
        if (status != Status::ok) return status;
        ++i;
    }
    return Status::ok;
}

Status CompactEncoder::put_run() {
    Impl& m = *impl_;
    const Status room = put_out(kMaxRecordHead);
    if (room != Status::ok) return room;
    std::uint8_t* out = m.out + m.used;
    *out++ = kFullRunTag;
    out = put_varint(m.run_skip, out);
    out = put_varint(m.run_count - 1, out);
    m.used = static_cast<std::size_t>(out - m.out);
    m.run_count = 0;
    return Status::ok;
}

// Puts out the open block in its smallest coding: the gap codes unless another coding is
// strictly smaller, so that no block costs more than in the standard form.
Status CompactEncoder::end_block() {
    Impl& m = *impl_;
    m.open = false;
    const bool full = m.count == kBlockSize;
    if (m.run_count > 0 && !(full && m.run_first + m.run_count == m.block)) {
        const Status run = put_run();
        if (run != Status::ok) return run;
    }
    const std::uint64_t skip = m.block - m.base;
    if (full) {
        if (m.run_count == 0) {
            m.run_first = m.block;
            m.run_skip = skip;
        }
        ++m.run_count;
        return Status::ok;
    }

    enum class Coding { gaps, bitmap, sparse, dense } coding = Coding::gaps;
    const std::uint64_t head = 1 + varint_size(skip);
    // Rice codes the minority of the span from the block's first stored offset (`low`)
    // to its last (`high`): the other stored offsets where they are at most half of it,
    // else the unstored ones.
    unsigned low = 0;
    unsigned high = 0;
    if (m.given) {
        bitmap_ends(m.bitmap, &low, &high);
    } else {
        low = m.offsets[0];
        high = m.offsets[m.count - 1];
    }
    const std::size_t span = high - low + 1;
    const bool sparse = m.count <= span / 2;
    // The gap codes take a byte a class at least: past a bitmap's size they never pay,
    // and a block given as a bitmap needs its offsets only for them or a sparse block.
    const bool gaps_may_pay = m.count <= head + kBitmapBytes;
    // A block given as a bitmap, too full for the gap codes, whose Rice codes cannot come
    // below the bitmap record even at the floor of their bits, is a bitmap record: its
    // values are not made.
    bool rice_may_pay = true;
    if (m.given && !gaps_may_pay) {
        unsigned end = high;
        if (!sparse) {
            // The last unstored offset ends the last value; with none above `low`, the
            // Rice codes are empty and the full choice below takes them.
            std::size_t w = high / 64;
            std::uint64_t zeros = ~load_le64(m.bitmap + 8 * w) & (~std::uint64_t{0} >> (63 - high % 64));
            while (zeros == 0 && w > low / 64) zeros = ~load_le64(m.bitmap + 8 * --w);
            end = zeros == 0 ? low : static_cast<unsigned>(64 * w) + 63 - static_cast<unsigned>(std::countl_zero(zeros));
        }
        if (end > low) {
            const RiceSums sums = rice_sums(m.bitmap, low + 1, end, !sparse);
            const std::uint64_t floor_bytes = (rice_bits_floor(sums) + 7) / 8;
            const std::uint64_t floor = head + varint_size(sums.count) + varint_size(low) +
                                        (sparse ? 0 : varint_size(kBlockSize - 1 - high)) + 1 +
                                        varint_size(floor_bytes) + floor_bytes;
            rice_may_pay = floor_bytes <= kMaxRiceBytes && floor < head + kBitmapBytes;
        }
    }
    if (m.given && (gaps_may_pay || (sparse && rice_may_pay))) bitmap_offsets(m.bitmap, m.offsets);
    // The gap codes: the first from the last position before the block, the others
    // within it, below 2^16: one byte, three from kOneByteGapLimit on, five from
    // kThreeByteGapLimit on (a step is its gap and one).
    std::uint64_t best = m.count;
    if (gaps_may_pay) {
        best = gap_code_size((m.block << kBlockBits | m.offsets[0]) - m.before - 1);
        std::size_t longer = 0;
        for (std::size_t i = 1; i < m.count; ++i) {
            const unsigned step = static_cast<unsigned>(m.offsets[i]) - m.offsets[i - 1];
            longer += (step > kOneByteGapLimit ? 2u : 0u) + (step > static_cast<unsigned>(kThreeByteGapLimit) ? 2u : 0u);
        }
        best += m.count - 1 + longer;
    }
    if (head + kBitmapBytes < best) {
        coding = Coding::bitmap;
        best = head + kBitmapBytes;
    }
    std::size_t value_count = 0;
    unsigned k = 0;
    std::uint64_t rice_bytes = 0;
    if (!m.given && (!sparse || coding == Coding::bitmap)) {
        std::memset(m.bitmap, 0, kBitmapBytes);
        for (std::size_t i = 0; i < m.count; ++i) {
            m.bitmap[m.offsets[i] >> 3] =
                static_cast<std::uint8_t>(m.bitmap[m.offsets[i] >> 3] | 1u << (m.offsets[i] & 7));
        }
    }
    if (rice_may_pay) {
        // Each value counts the offsets passed over since the one before, from `low`.
        unsigned before = low;
        if (sparse) {
            for (std::size_t i = 1; i < m.count; ++i) {
                m.values[value_count++] = static_cast<std::uint16_t>(m.offsets[i] - before - 1);
                before = m.offsets[i];
            }
        } else {
            // The unstored offsets between low and high, from the bitmap's zeros.
            for (std::size_t w = low / 64; w <= high / 64; ++w) {
                std::uint64_t zeros = ~load_le64(m.bitmap + 8 * w);
                if (w == low / 64) zeros &= ~std::uint64_t{0} << (low % 64);
                if (w == high / 64) zeros &= ~std::uint64_t{0} >> (63 - high % 64);
                while (zeros != 0) {
                    const auto offset =
                        static_cast<unsigned>(64 * w) + static_cast<unsigned>(std::countr_zero(zeros));
                    m.values[value_count++] = static_cast<std::uint16_t>(offset - before - 1);
                    before = offset;
                    zeros &= zeros - 1;
                }
            }
        }
        std::uint64_t bits = 0;
        if (value_count > 0) {
            k = best_rice(m.values, value_count, before - low - value_count, &bits);
        }
        rice_bytes = (bits + 7) / 8;
        if (rice_bytes <= kMaxRiceBytes) {
            const std::uint64_t rice = head + varint_size(value_count) + varint_size(low) +
                                       (sparse ? 0 : varint_size(kBlockSize - 1 - high)) + 1 +
                                       varint_size(rice_bytes) + rice_bytes;
            if (rice < best) {
                coding = sparse ? Coding::sparse : Coding::dense;
                best = rice;
            }
        }
    }

    // The bit writer may store a word past a Rice record's end.
    const Status room = put_out(kMaxRecord + 8);
    if (room != Status::ok) return room;
    std::uint8_t* out = m.out + m.used;
    const std::uint64_t block_start = m.block << kBlockBits;
    switch (coding) {
        case Coding::gaps: {
            std::uint64_t previous = m.before;
            for (std::size_t i = 0; i < m.count; ++i) {
                const std::uint64_t position = block_start + m.offsets[i];
                out += encode_gap(position - previous - 1, out);
                previous = position;
            }
            break;
        }
        case Coding::bitmap: {
            *out++ = kBitmapTag;
            out = put_varint(skip, out);
            std::memcpy(out, m.bitmap, kBitmapBytes);
            out += kBitmapBytes;
            break;
        }
        case Coding::sparse:
        case Coding::dense: {
            *out++ = coding == Coding::sparse ? kSparseTag : kDenseTag;
            out = put_varint(skip, out);
            out = put_varint(value_count, out);
            out = put_varint(low, out);
            if (coding == Coding::dense) out = put_varint(kBlockSize - 1 - high, out);
            *out++ = static_cast<std::uint8_t>(k);
            out = put_varint(rice_bytes, out);
            out = put_rice_stream(m.values, value_count, k, out);
            break;
        }
    }
    m.used = static_cast<std::size_t>(out - m.out);
    return Status::ok;
}

Status CompactEncoder::finish() {
    if (!impl_) return Status::no_memory;
    if (failed_ != Status::ok) return failed_;
    Impl& m = *impl_;
    if (m.open) {
        const Status ended = end_block();
        if (ended != Status::ok) return ended;
    }
    if (m.run_count > 0) {
        const Status run = put_run();
        if (run != Status::ok) return run;
    }
    m.out[m.used++] = kCompactEnd;
    const Status put = sink_->put(m.out, m.used);
    if (put != Status::ok) return failed_ = put;
    bytes_ += m.used;
    m.used = 0;
    return Status::ok;
}

// ---------------------------------------------------------------------------------------
// The decoder

// Rice codes of a parameter up to kTableParameter decode through a table of the next
// kTableBits bits: the codes that lie wholly within them (up to three), their bits, and
// the offsets they step to from the one before. Longer codes (a larger parameter) fit
// one or two to the table's bits, and their count of trailing zeros is faster.
constexpr unsigned kTableBits = 12;
constexpr unsigned kTableParameter = 2;
constexpr unsigned kTableCodes = 3;

// An entry: bits 0-1 the codes, 2-5 their bits, then from bit 8 on, 14 bits each, the
// sum of v + 1 over the codes up to the first, second and third (the last repeated when
// fewer).
void build_rice_table(unsigned parameter, std::uint64_t* table) {
    const unsigned mask = (1u << parameter) - 1;
    for (unsigned pattern = 0; pattern < (1u << kTableBits); ++pattern) {
        unsigned used = 0;
        unsigned codes = 0;
        std::uint64_t step = 0;
        std::uint64_t entry = 0;
        while (codes < kTableCodes) {
            const unsigned rest = pattern >> used;
            if (rest == 0) break;
            const auto zeros = static_cast<unsigned>(std::countr_zero(rest));
            if (used + zeros + 1 + parameter > kTableBits) break;
            step += (zeros << parameter | (rest >> (zeros + 1) & mask)) + 1;
            entry |= step << (8 + 14 * codes);
            ++codes;
            used += zeros + 1 + parameter;
        }
        for (unsigned c = codes; c > 0 && c < kTableCodes; ++c) entry |= step << (8 + 14 * c);
        table[pattern] = entry | used << 2 | codes;
    }
}

// The same codes into a bitmap: an entry holds, for the codes that lie wholly within the
// next kTableBits bits (as many as fit), their bits, the positions they step over and
// the pattern of those positions, each code's value in zeros and a one. Bits 0-3 the
// bits, 4-9 the positions, 10-13 the codes, from bit 16 on the pattern (at most 40 bits:
// a code of parameter 2 in 12 bits steps over at most 4 positions a bit past its first 2).
constexpr unsigned kPatternShift = 16;
void build_bitmap_table(unsigned parameter, std::uint64_t* table) {
    const unsigned mask = (1u << parameter) - 1;
    for (unsigned pattern = 0; pattern < (1u << kTableBits); ++pattern) {
        unsigned used = 0;
        std::uint64_t codes = 0;
        std::uint64_t steps = 0;
        std::uint64_t bits = 0;
        for (;;) {
            const unsigned rest = pattern >> used;
            if (rest == 0) break;
            const auto zeros = static_cast<unsigned>(std::countr_zero(rest));
            if (used + zeros + 1 + parameter > kTableBits) break;
            const std::uint64_t value = zeros << parameter | (rest >> (zeros + 1) & mask);
            bits |= std::uint64_t{1} << (steps + value);
            steps += value + 1;
            ++codes;
            used += zeros + 1 + parameter;
        }
        table[pattern] = bits << kPatternShift | codes << 10 | steps << 4 | used;
    }
}
// The most codes an entry of a table of this parameter holds.
constexpr unsigned table_codes(unsigned parameter) { return kTableBits / (parameter + 1); }

struct CompactDecoder::Impl {
    // Room for the table decoding's writes past the last offset.
    std::uint16_t offsets[kBlockSize + kTableCodes + 1];
    std::uint64_t rice_tables[kTableParameter + 1][std::size_t{1} << kTableBits];
    bool rice_table_built[kTableParameter + 1] = {};
    std::uint64_t bitmap_tables[kTableParameter + 1][std::size_t{1} << kTableBits];
    bool bitmap_table_built[kTableParameter + 1] = {};
    std::uint8_t bitmap[kBitmapBytes];  // a dense block's, made from its unstored offsets
    std::uint8_t window[kWindow];
    // The piece handed out last: a block's bitmap, or positions of gap codes.
    std::uint64_t words[kPieceWords];
    std::uint64_t positions[kPiecePositions];
    std::uint8_t marks[kBlockSize];  // a sparse block's offsets, a byte each
};

void CompactDecoder::FreeImpl::operator()(Impl* impl) const {
    impl->~Impl();
    std::free(impl);
}

CompactDecoder::CompactDecoder(const std::uint8_t* bytes, std::size_t size)
    : at_(bytes), end_(bytes + size) {
    void* memory = std::malloc(sizeof(Impl));
    if (memory == nullptr) {
        stop(Status::no_memory);
        return;
    }
    impl_.reset(new (memory) Impl);
}

CompactDecoder::CompactDecoder(CodeSource* source) : CompactDecoder(nullptr, 0) {
    source_ = source;
    if (impl_) at_ = end_ = impl_->window;
}

CompactDecoder::~CompactDecoder() = default;

void CompactDecoder::stop(Status status) {
    done_ = true;
    status_ = status;
}

// The bytes end where they should not: a failed read tells why, else the stream is cut.
void CompactDecoder::stop_short() {
    stop(source_status_ != Status::ok ? source_status_ : Status::cut_code);
}

// Makes at least `want` bytes (at most kWindow) readable from at_ when the stream holds
// them, and returns how many are.
std::size_t CompactDecoder::available(std::size_t want) {
    std::size_t have = static_cast<std::size_t>(end_ - at_);
    if (have >= want || source_ == nullptr || source_done_) return have;
    std::uint8_t* window = impl_->window;
    std::memmove(window, at_, have);
    at_ = window;
    while (have < want) {
        std::size_t got = 0;
        const Status read = source_->read(window + have, kWindow - have, &got);
        if (read != Status::ok || got == 0) {
            source_status_ = read;
            source_done_ = true;
            break;
        }
        have += std::min(got, kWindow - have);
    }
    end_ = window + have;
    return have;
}

void CompactDecoder::open_stream() {
    opened_ = true;
    const std::size_t have = available(2);
    if (have > 0 && at_[0] != kCompactLead) return stop(Status::bad_lead);
    if (have < 2) return stop_short();
    if (at_[1] == kCompactVersion) {
        at_ += 2;
        return;
    }
    if (at_[1] != kCompactRecordVersion) return stop(Status::bad_lead);
    const std::size_t head = available(2 + kMaxVarintSize);
    const std::size_t length = get_varint(at_ + 2, at_ + head, &record_left_);
    if (length == 0) return stop_short();
    if (length == kBadVarint) return stop(Status::bad_lead);
    at_ += 2 + length;
}

// Passes over the bytes of the search record, a window at a time.
void CompactDecoder::pass_record() {
    while (record_left_ > 0) {
        const std::size_t want = record_left_ < kWindow ? static_cast<std::size_t>(record_left_) : kWindow;
        const std::size_t have = available(want);
        if (have == 0) return stop_short();
        const std::size_t take = have < want ? have : want;
        at_ += take;
        record_left_ -= take;
    }
}

// Gap codes into `positions` until `room` is full, a record's tag or the stream's end.
std::size_t CompactDecoder::decode_codes(std::uint64_t* positions, std::size_t room) {
    std::size_t got = 0;
    std::uint64_t last = last_;
    while (got < room) {
        // One-byte codes while a whole code of any length is in the window.
        while (got < room && end_ - at_ >= static_cast<std::ptrdiff_t>(kMaxGapCodeSize) &&
               *at_ < kOneByteGapLimit && last < UINT64_MAX - kOneByteGapLimit) {
            last += *at_++ + 1u;
            positions[got++] = last;
        }
        if (got == room) break;
        if (available(kMaxGapCodeSize) == 0) {
            stop_short();
            break;
        }
        std::uint64_t gap = 0;
        std::size_t length = 0;
        const Status code = decode_gap(at_, static_cast<std::size_t>(end_ - at_), &gap, &length);
        if (code == Status::bad_lead) break;  // a tag
        if (code != Status::ok) {
            stop_short();
            break;
        }
        if (gap >= UINT64_MAX - last) {
            stop(Status::bad_lead);
            break;
        }
        last += gap + 1;
        positions[got++] = last;
        at_ += length;
    }
    any_ = any_ || got > 0;
    last_ = last;
    return got;
}

// Decodes `values` Rice codes of parameter `parameter` from the `size` bytes at `bits`
// into offsets, each the one before (at first `from`) plus its value plus 1. False unless
// they decode, stay below `limit` and end in the last byte. So it writes fewer than
// `limit` offsets whatever `values` claims.
bool CompactDecoder::decode_rice(const std::uint8_t* bits, std::size_t size, unsigned parameter,
                                 std::size_t values, unsigned from, unsigned limit,
                                 std::uint16_t* offsets) {
    const std::uint8_t* at = bits;
    const std::uint8_t* const end = bits + size;
    // The bits from `at` on, of which the lowest `held` are taken; any above them are the
    // stream's next bits, taken again by the next refill.
    std::uint64_t buffer = 0;
    unsigned held = 0;
    const std::uint64_t low_mask = (std::uint64_t{1} << parameter) - 1;
    unsigned before = from + 1;  // the offset before, plus 1
    std::size_t i = 0;
    if (parameter <= kTableParameter && values >= kTableCodes) {
        std::uint64_t* const table = impl_->rice_tables[parameter];
        if (!impl_->rice_table_built[parameter]) {
            build_rice_table(parameter, table);
            impl_->rice_table_built[parameter] = true;
        }
        constexpr unsigned kStepsPerRefill = 56 / kTableBits;
        // Up to three codes a step; the offsets past a step's codes are written and then
        // overwritten by the next step's, or lie past those decoded.
        bool fits = true;
        while (fits && i + kTableCodes <= values && end - at >= 8) {
            buffer |= load_le64(at) << held;
            at += (63 - held) >> 3;
            held |= 56;
            for (unsigned s = 0; s < kStepsPerRefill && i + kTableCodes <= values; ++s) {
                const std::uint64_t entry = table[buffer & ((1u << kTableBits) - 1)];
                const auto codes = static_cast<unsigned>(entry & 3);
                std::uint64_t used = entry >> 2 & 15;
                std::uint64_t last = 0;
                if (codes > 0) {
                    const unsigned base = before - 1;
                    offsets[i] = static_cast<std::uint16_t>(base + (entry >> 8 & 0x3FFF));
                    offsets[i + 1] = static_cast<std::uint16_t>(base + (entry >> 22 & 0x3FFF));
                    offsets[i + 2] = static_cast<std::uint16_t>(base + (entry >> 36 & 0x3FFF));
                    last = base + (entry >> (8 + 14 * (codes - 1)) & 0x3FFF);
                } else {
                    // A code longer than the table's bits.
                    const auto zeros = static_cast<unsigned>(std::countr_zero(buffer));
                    used = zeros + 1 + parameter;
                    if (used > held) {
                        // Longer than a refill's bits: the careful loop takes it.
                        fits = held < 56;
                        break;
                    }
                    last = before + (std::uint64_t{zeros} << parameter |
                                     (buffer >> (zeros + 1) & low_mask));
                    offsets[i] = static_cast<std::uint16_t>(last);
                }
                if (used > held) break;
                if (last >= limit) return false;
                i += codes > 0 ? codes : 1;
                before = static_cast<unsigned>(last) + 1;
                buffer >>= used;
                held -= static_cast<unsigned>(used);
            }
        }
    }
    // While eight bytes are left, a code that lies within the bits taken decodes without
    // a branch of its own; the others take the careful loop below.
    while (i < values && end - at >= 8) {
        buffer |= load_le64(at) << held;
        at += (63 - held) >> 3;
        held |= 56;
        const auto zeros = static_cast<unsigned>(std::countr_zero(buffer));
        const unsigned length = zeros + 1 + parameter;
        if (length > held) break;
        const std::uint64_t value =
            std::uint64_t{zeros} << parameter | (buffer >> (zeros + 1) & low_mask);
        buffer >>= length;
        held -= length;
        const std::uint64_t offset = before + value;
        if (offset >= limit) return false;
        offsets[i++] = static_cast<std::uint16_t>(offset);
        before = static_cast<unsigned>(offset) + 1;
    }
    for (; i < values; ++i) {
        std::uint64_t value = 0;
        if (!take_rice_code(&at, end, &buffer, &held, parameter, low_mask, &value)) return false;
        const std::uint64_t offset = before + value;
        if (offset >= limit) return false;
        offsets[i] = static_cast<std::uint16_t>(offset);
        before = static_cast<unsigned>(offset) + 1;
    }
    const auto used = static_cast<std::size_t>(at - bits) * 8 - held;
    return (used + 7) / 8 == size;
}

// As decode_rice() of a sparse block (its first offset `from`, the limit the block's
// end), with the same verdict on the same bytes, into the bitmap of the block's 1,024
// words at `words` instead: the table's patterns ORed into a word held in a register,
// stored as it fills, so that no offset is written or read. The last offset into *last.
bool CompactDecoder::decode_rice_words(const std::uint8_t* bits, std::size_t size, unsigned parameter,
                                       std::size_t values, unsigned from, std::uint64_t* words,
                                       unsigned* last) {
    const std::uint8_t* at = bits;
    const std::uint8_t* const end = bits + size;
    std::uint64_t buffer = 0;
    unsigned held = 0;
    const std::uint64_t low_mask = (std::uint64_t{1} << parameter) - 1;
    std::memset(words, 0, kBitmapBytes);
    words[from / 64] = std::uint64_t{1} << (from % 64);
    // The position after the last offset decoded, and the bits of its word so far.
    std::uint64_t next = from + 1;
    std::uint64_t word = next % 64 == 0 ? 0 : words[from / 64];
    std::size_t i = 0;
    if (parameter <= kTableParameter) {
        std::uint64_t* const table = impl_->bitmap_tables[parameter];
        if (!impl_->bitmap_table_built[parameter]) {
            build_bitmap_table(parameter, table);
            impl_->bitmap_table_built[parameter] = true;
        }
        const unsigned most = table_codes(parameter);
        constexpr unsigned kStepsPerRefill = 56 / kTableBits;
        bool fits = true;
        while (fits && i + kStepsPerRefill * most <= values && end - at >= 8) {
            buffer |= load_le64(at) << held;
            at += (63 - held) >> 3;
            held |= 56;
            for (unsigned s = 0; s < kStepsPerRefill; ++s) {
                const std::uint64_t entry = table[buffer & ((1u << kTableBits) - 1)];
                const std::uint64_t pattern = entry >> kPatternShift;
                const std::uint64_t steps = entry >> 4 & 63;
                unsigned used = entry & 15;
                std::size_t codes = entry >> 10 & 15;
                if (codes == 0) {
                    // A code longer than the table's bits.
                    const auto zeros = static_cast<unsigned>(std::countr_zero(buffer));
                    used = zeros + 1 + parameter;
                    if (used > held) {
                        fits = false;
                        break;
                    }
                    const std::uint64_t value =
                        std::uint64_t{zeros} << parameter | (buffer >> (zeros + 1) & low_mask);
                    // Its one set bit goes in alone, from the word it falls in.
                    const std::uint64_t offset = next + value;
                    if (offset >= kBlockSize) return false;
                    if (offset / 64 != next / 64) {
                        words[next / 64] = word;
                        word = 0;
                    }
                    word |= std::uint64_t{1} << (offset % 64);
                    words[offset / 64] = word;
                    next = offset + 1;
                    if (next % 64 == 0) word = 0;
                    i += 1;
                    buffer >>= used;
                    held -= used;
                    continue;
                }
                // After a long code, the table's bits may reach past those taken.
                if (used > held) {
                    fits = false;
                    break;
                }
                const std::uint64_t after = next + steps;
                if (after > kBlockSize) return false;
                const unsigned fill = next % 64;
                const std::uint64_t low = word | pattern << fill;
                const std::uint64_t high = pattern >> 1 >> (63 - fill);
                words[next / 64] = low;
                word = (after / 64 != next / 64) ? high : low;
                next = after;
                i += codes;
                buffer >>= used;
                held -= used;
            }
        }
    }
    if (next < kBlockSize) words[next / 64] = word;
    // The rest one code at a time, as decode_rice() decodes them.
    for (; i < values; ++i) {
        std::uint64_t value = 0;
        if (!take_rice_code(&at, end, &buffer, &held, parameter, low_mask, &value)) return false;
        const std::uint64_t offset = next + value;
        if (offset >= kBlockSize) return false;
        words[offset / 64] |= std::uint64_t{1} << (offset % 64);
        next = offset + 1;
    }
    *last = static_cast<unsigned>(next - 1);
    const auto used = static_cast<std::size_t>(at - bits) * 8 - held;
    return (used + 7) / 8 == size;
}

// Decodes the record at at_ (its tag there) into the held record, or ends the stream.
void CompactDecoder::decode_record() {
    const std::uint8_t tag = *at_;
    if (tag == kCompactEnd) {
        ++at_;
        if (available(1) > 0) return stop(Status::bad_lead);
        return stop(source_status_);
    }
    if (tag != kBitmapTag && tag != kSparseTag && tag != kDenseTag && tag != kFullRunTag) {
        return stop(Status::bad_lead);
    }
    const std::size_t have = available(kMaxRecordHead);
    const std::uint8_t* const end = at_ + have;
    const std::uint8_t* at = at_ + 1;
    // Reads one varint of the head: false when it ends the stream.
    const auto field = [&](std::uint64_t* value) {
        const std::size_t size = get_varint(at, end, value);
        if (size == 0) {
            stop_short();
            return false;
        }
        if (size == kBadVarint) {
            stop(Status::bad_lead);
            return false;
        }
        at += size;
        return true;
    };
    std::uint64_t skip = 0;
    if (!field(&skip)) return;
    const std::uint64_t base = any_ ? (last_ >> kBlockBits) + 1 : 0;
    if (skip >= kBlockCount - base) return stop(Status::bad_lead);
    const std::uint64_t start = (base + skip) << kBlockBits;

    if (tag == kFullRunTag) {
        std::uint64_t more = 0;
        if (!field(&more)) return;
        if (more >= kBlockCount - (base + skip) || start <= last_) return stop(Status::bad_lead);
        at_ = at;
        held_ = Held::run;
        next_ = start;
        run_left_ = (more + 1) << kBlockBits;
        last_ = start + (run_left_ - 1);
        any_ = true;
        return;
    }

    // A Rice block's stored offsets lie from `low` to `high`, both stored.
    std::uint64_t count = 0;
    std::uint64_t low = 0;
    std::uint64_t above = 0;
    std::uint64_t parameter = 0;
    std::uint64_t size = kBitmapBytes;
    if (tag != kBitmapTag) {
        if (!field(&count) || !field(&low)) return;
        if (tag == kDenseTag && !field(&above)) return;
        if (at == end) return stop_short();
        parameter = *at++;
        if (!field(&size)) return;
        if (low >= kBlockSize || above > kBlockSize - 1 - low ||
            parameter > kMaxRiceParameter || size > kMaxRiceBytes) {
            return stop(Status::bad_lead);
        }
    }
    const auto head = static_cast<std::size_t>(at - at_);
    const std::size_t record = head + static_cast<std::size_t>(size);
    if (available(record) < record) return stop_short();
    const std::uint8_t* const payload = at_ + head;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    Held kind = Held::bitmap;
    const std::uint8_t* bitmap = payload;
    if (tag != kBitmapTag) {
        std::uint16_t* const offsets = impl_->offsets;
        const auto values = static_cast<std::size_t>(count);
        const auto from = static_cast<unsigned>(low);
        const auto high = static_cast<unsigned>(kBlockSize - 1 - above);
        if (tag == kSparseTag && pieces_) {
            unsigned high_offset = 0;
            if (!decode_rice_words(payload, static_cast<std::size_t>(size),
                                   static_cast<unsigned>(parameter), values, from, impl_->words,
                                   &high_offset)) {
                return stop(Status::bad_lead);
            }
            offset_count_ = values + 1;
            first = start + from;
            last = start + high_offset;
            kind = Held::words;
        } else if (tag == kSparseTag) {
            offsets[0] = static_cast<std::uint16_t>(from);
            if (!decode_rice(payload, static_cast<std::size_t>(size),
                             static_cast<unsigned>(parameter), values, from, kBlockSize,
                             offsets + 1)) {
                return stop(Status::bad_lead);
            }
            offset_at_ = 0;
            offset_count_ = values + 1;
            first = start + from;
            last = start + offsets[values];
            kind = Held::sparse;
        } else {
            if (!decode_rice(payload, static_cast<std::size_t>(size),
                             static_cast<unsigned>(parameter), values, from, high, offsets)) {
                return stop(Status::bad_lead);
            }
            // A dense block is handed out as a bitmap: low to high, but the unstored.
            std::uint8_t* const bits = impl_->bitmap;
            std::memset(bits, 0, kBitmapBytes);
            std::memset(bits + from / 8 + 1, 0xFF, high / 8 - from / 8);
            bits[from / 8] = static_cast<std::uint8_t>(0xFF << (from % 8));
            bits[high / 8] = static_cast<std::uint8_t>(
                (from / 8 == high / 8 ? bits[high / 8] : 0xFF) & (0xFF >> (7 - high % 8)));
            for (std::size_t i = 0; i < values; ++i) {
                bits[offsets[i] >> 3] = static_cast<std::uint8_t>(bits[offsets[i] >> 3] &
                                                                  ~(1u << (offsets[i] & 7)));
            }
            bitmap = bits;
        }
    }
    if (kind == Held::bitmap) {
        std::size_t w = 0;
        while (w < kBitmapBytes / 8 && load_le64(bitmap + 8 * w) == 0) ++w;
        if (w == kBitmapBytes / 8) return stop(Status::bad_lead);
        std::size_t v = kBitmapBytes / 8 - 1;
        while (load_le64(bitmap + 8 * v) == 0) --v;
        bitmap_ = bitmap;
        word_at_ = w;
        word_ = load_le64(bitmap + 8 * w);
        first = start + 64 * w + static_cast<unsigned>(std::countr_zero(word_));
        last = start + 64 * v + 63 -
               static_cast<unsigned>(std::countl_zero(load_le64(bitmap + 8 * v)));
    }
    if (first <= last_) return stop(Status::bad_lead);
    at_ += record;
    held_ = kind;
    held_start_ = start;
    last_ = last;
    any_ = true;
}

// Hands out positions of the held record, up to `room`; returns how many, and lets the
// record go once all of its are out.
std::size_t CompactDecoder::hand_out(std::uint64_t* positions, std::size_t room) {
    std::size_t got = 0;
    switch (held_) {
        case Held::none:
        case Held::words:  // only next_piece() holds a block so
            break;
        case Held::bitmap: {
            // Locals, as the positions written could alias the members.
            const std::uint64_t start = held_start_;
            const std::uint8_t* const bitmap = bitmap_;
            std::size_t at = word_at_;
            std::uint64_t word = word_;
            for (;;) {
                const std::uint64_t word_start = start + 64 * at;
                if (room - got >= 64 + 8) {
                    // A whole word: a dense one a byte at a time from the table, a sparse
                    // one in steps of four set bits. The entries past its last are
                    // overwritten by the next word's or lie behind those handed out.
                    const std::size_t ones = ones_in(word);
                    std::uint64_t* out = positions + got;
                    if (ones >= kTableOnes) {
                        for (unsigned b = 0; b < 64; b += 8) {
                            const ByteOffsets& byte = kByteOffsets[word >> b & 0xFF];
                            for (unsigned i = 0; i < 8; ++i) out[i] = word_start + b + byte.offset[i];
                            out += byte.count;
                        }
                    } else {
                        for (std::size_t i = 0; i < ones; i += 4) {
                            out[i] = word_start + static_cast<unsigned>(std::countr_zero(word));
                            word &= word - 1;
                            out[i + 1] = word_start + static_cast<unsigned>(std::countr_zero(word));
                            word &= word - 1;
                            out[i + 2] = word_start + static_cast<unsigned>(std::countr_zero(word));
                            word &= word - 1;
                            out[i + 3] = word_start + static_cast<unsigned>(std::countr_zero(word));
                            word &= word - 1;
                        }
                    }
                    got += ones;
                    word = 0;
                } else {
                    while (word != 0 && got < room) {
                        positions[got++] = word_start + static_cast<unsigned>(std::countr_zero(word));
                        word &= word - 1;
                    }
                    if (word != 0) break;
                }
                if (++at == kBitmapBytes / 8) {
                    held_ = Held::none;
                    break;
                }
                word = load_le64(bitmap + 8 * at);
                if (got == room) break;
            }
            word_at_ = at;
            word_ = word;
            break;
        }
        case Held::sparse: {
            const std::size_t take = std::min(room, offset_count_ - offset_at_);
            const std::uint16_t* offsets = impl_->offsets + offset_at_;
            const std::uint64_t start = held_start_;
            for (std::size_t i = 0; i < take; ++i) positions[i] = start + offsets[i];
            offset_at_ += take;
            got = take;
            if (offset_at_ == offset_count_) held_ = Held::none;
            break;
        }
        case Held::run: {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(room, run_left_));
            const std::uint64_t from = next_;
            for (std::size_t i = 0; i < take; ++i) positions[i] = from + i;
            next_ = from + take;
            run_left_ -= take;
            got = take;
            if (run_left_ == 0) held_ = Held::none;
            break;
        }
    }
    return got;
}

std::size_t CompactDecoder::next(std::uint64_t* positions, std::size_t room) {
    std::size_t got = 0;
    while (got < room) {
        if (held_ != Held::none) {
            got += hand_out(positions + got, room - got);
            continue;
        }
        if (done_) break;
        if (!opened_) {
            open_stream();
            continue;
        }
        if (record_left_ > 0) {
            pass_record();
            continue;
        }
        got += decode_codes(positions + got, room - got);
        if (got < room && !done_) decode_record();
    }
    codes_ += got;
    return got;
}

bool CompactDecoder::next_piece(ClassPiece* piece) {
    while (!done_) {
        if (!opened_) {
            open_stream();
            continue;
        }
        if (record_left_ > 0) {
            pass_record();
            continue;
        }
        const std::size_t got = decode_codes(impl_->positions, kPiecePositions);
        if (got > 0) {
            codes_ += got;
            *piece = ClassPiece{ClassPiece::Kind::positions, 0, 0, nullptr, impl_->positions, got};
            return true;
        }
        if (done_) break;
        pieces_ = true;
        decode_record();
        std::uint64_t* const words = impl_->words;
        switch (held_) {
            case Held::none:
                continue;
            case Held::words:
                codes_ += offset_count_;
                *piece = ClassPiece{ClassPiece::Kind::bitmap, held_start_ >> kBlockBits, 1, words, nullptr, 0};
                held_ = Held::none;
                return true;
            case Held::bitmap:
                for (std::size_t w = 0; w < kPieceWords; ++w) words[w] = load_le64(bitmap_ + 8 * w);
                break;
            case Held::sparse:
                offsets_to_words(impl_->offsets, offset_count_, impl_->marks, words);
                break;
            case Held::run:
                *piece = ClassPiece{ClassPiece::Kind::full_blocks, next_ >> kBlockBits,
                                    run_left_ >> kBlockBits, nullptr, nullptr, 0};
                codes_ += run_left_;
                held_ = Held::none;
                return true;
        }
        std::uint64_t count = 0;
        for (std::size_t w = 0; w < kPieceWords; ++w) count += ones_in(words[w]);
        codes_ += count;
        *piece = ClassPiece{ClassPiece::Kind::bitmap, held_start_ >> kBlockBits, 1, words, nullptr, 0};
        held_ = Held::none;
        return true;
    }
    return false;
}

bool read_compact_count(const std::uint8_t* head, std::size_t size, std::uint64_t* count) {
    constexpr std::size_t kFirst = kCountTextOffset + 1;
    if (size > kCountWindow) size = kCountWindow;
    std::uint64_t value = 0;
    std::size_t at = kFirst;
    for (; at < size && head[at] >= '0' && head[at] <= '9'; ++at) {
        if (at - kFirst == 19) return false;
        value = value * 10 + static_cast<unsigned>(head[at] - '0');
    }
    if (at == kFirst || at == size || value > kMaxCompactCount) return false;
    *count = value;
    return true;
}

}  // namespace zentrok
