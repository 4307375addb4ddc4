#include "seed/class_members.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace zentrok {

namespace {

constexpr std::uint64_t count_of_length(int length) {
    std::uint64_t count = 1;
    for (int i = 0; i < seed_counter_digits(length); ++i) count *= seed_radix(i, length);
    return count;
}

// The digit count after the last whose positions all fit is the last that positions reach.
static_assert(kMaxReachedDigits == kMemberMaxDigits + 1);

struct FirstPositions {
    std::uint64_t of[kMaxReachedDigits + 1];
};

constexpr FirstPositions make_first_positions() {
    FirstPositions table{};
    std::uint64_t next = 1;  // the zero seed is position 0
    for (int length = 1; length <= kMaxReachedDigits; ++length) {
        table.of[length] = next;
        if (length <= kMemberMaxDigits) next += count_of_length(length);
    }
    return table;
}

constexpr FirstPositions kFirstPositions = make_first_positions();

// The walk numbers the classes in 32 bits (a packed file holds fewer than 2^31).
template <typename Count>
bool indexable(Count count) {
    if constexpr (sizeof(Count) > sizeof(std::uint32_t)) {
        return count <= Count{0xFFFFFFFFu};
    } else {
        return true;
    }
}

bool valid_length(int length) {
    return length >= 1 && length <= kMemberMaxDigits;
}

// A bound without its leading zeros, or none when it has a character that is no digit.
struct Bound {
    bool valid = true;
    bool present = false;
    const unsigned char* digits = nullptr;
    std::size_t count = 0;
};

Bound normalize(MemberBound bound) {
    Bound result;
    if (bound.digits == nullptr) return result;
    result.present = true;
    for (std::size_t i = 0; i < bound.count; ++i) {
        if (bound.digits[i] < '0' || bound.digits[i] > '9') result.valid = false;
    }
    result.digits = bound.digits;
    result.count = bound.count;
    while (result.count > 0 && *result.digits == '0') {
        ++result.digits;
        --result.count;
    }
    return result;
}

// Members of one class of `length` digits (values as in a seed record) up to a bound of
// exactly `length` digits: the upper digits walked from the most significant along the
// bound, each choice below the bound's digit counting every completion of the digits
// after it (the lower digits follow from the upper ones and the sums).
std::uint64_t members_below_bound(int length, const std::uint8_t* values,
                                  const unsigned char* bound) {
    if (length == 1) return values[0] <= bound[0] - '0' ? 1 : 0;
    const int pairs = length / 2;
    std::uint64_t completions[kMemberMaxDigits / 2 + 1];
    completions[pairs] = 1;
    for (int k = pairs - 1; k >= 0; --k) {
        int first = 0;
        int last = 0;
        completions[k] = completions[k + 1] *
                         static_cast<std::uint64_t>(upper_choices(k, values[k], &first, &last));
    }
    std::uint64_t count = 0;
    for (int k = 0; k < pairs; ++k) {
        int first = 0;
        int last = 0;
        upper_choices(k, values[k], &first, &last);
        const int digit = bound[k] - '0';
        const int below = std::min(last, digit - 1) - first + 1;
        if (below > 0) count += static_cast<std::uint64_t>(below) * completions[k + 1];
        if (digit < first || digit > last) return count;
    }
    // The upper digits equal the bound's: one number is left, compared digit by digit.
    int position = pairs;
    if (length & 1) {
        const int digit = bound[pairs] - '0';
        if (values[pairs] != digit) return values[pairs] < digit ? count + 1 : count;
        ++position;
    }
    for (; position < length; ++position) {
        const int k = length - 1 - position;
        const int lower = values[k] - (bound[k] - '0');
        const int digit = bound[position] - '0';
        if (lower != digit) return lower < digit ? count + 1 : count;
    }
    return count + 1;
}

std::uint64_t members_of(const SeedRecord* seed, const Bound& bound) {
    const int length = seed->bytes[kSeedCountByte];
    if (!bound.present || bound.count > static_cast<std::size_t>(length)) return class_size(seed);
    if (bound.count < static_cast<std::size_t>(length)) return 0;
    return members_below_bound(length, seed->bytes, bound.digits);
}

// The member walk of one digit count whose lines take `Words` 64-bit words.
//
// Every class gets a line template: at text position L-1-k the sum s_k, at the middle
// position the middle digit, zeros elsewhere. An upper half u_0..u_(h-1) (text positions
// 0..h-1) gets one too: '0' + u_k at position k, '0' - u_k at position L-1-k, '0' in the
// middle and the line feed at L. Their byte-wise sum is the line of the member, s_k - u_k
// being the lower digit d_k; no byte carries into the next (at most 18 + '0'), so whole
// words are added.
//
// The upper digits are chosen from the most significant, and each choice keeps the
// classes of the parent whose sum s_k admits it (u_k <= s_k <= u_k + 9): a class kept
// has at least one member below the choice, so no empty branch is entered. The classes
// of one upper half come in offset order, which for a fixed upper half is numeric order.
// A bound of `length` digits limits the choices while those made equal its own, and
// the lines of the upper half that equals it are compared with it whole.
template <std::size_t Words>
class MemberWriter {
  public:
    MemberWriter(int length, const std::uint64_t* offsets, std::size_t count, const Bound& lowest,
                 const Bound& highest, MemberSink* sink)
        : length_(length), pairs_(length / 2), sink_(sink) {
        if (lowest.present && lowest.count == static_cast<std::size_t>(length)) {
            lowest_ = lowest.digits;
        }
        if (highest.present && highest.count == static_cast<std::size_t>(length)) {
            bound_ = highest.digits;
        }
        templates_.assign(count * Words, 0);
        for (std::size_t c = 0; c < count; ++c) write_class_template(length, offsets[c], bytes_of(c));
        unsigned char* upper = reinterpret_cast<unsigned char*>(upper_.data());
        if (length & 1) upper[pairs_] = '0';
        upper[length] = '\n';
        lists_.resize(count);
        for (std::size_t c = 0; c < count; ++c) lists_[c] = static_cast<std::uint32_t>(c);
    }

    MemberWalk run() {
        const Tight tight{bound_ != nullptr, lowest_ != nullptr};
        if (pairs_ == 0) {
            emit_list(0, lists_.size(), -1, 0, tight);
        } else {
            descend(0, 0, lists_.size(), tight);
        }
        return sink_failed_ ? MemberWalk::sink_stopped : MemberWalk::written;
    }

    std::uint64_t lines() const { return lines_; }

  private:
    // Whether the digits chosen so far equal those of the upper and of the lower bound.
    struct Tight {
        bool high;
        bool low;
    };

    unsigned char* bytes_of(std::size_t c) {
        return reinterpret_cast<unsigned char*>(templates_.data() + c * Words);
    }
    int sum_of(std::uint32_t c, int pair) const {
        return reinterpret_cast<const unsigned char*>(templates_.data() +
                                                      std::size_t{c} * Words)[length_ - 1 - pair];
    }

    void set_upper(int pair, int digit) {
        unsigned char* upper = reinterpret_cast<unsigned char*>(upper_.data());
        upper[pair] = static_cast<unsigned char>('0' + digit);
        upper[length_ - 1 - pair] = static_cast<unsigned char>('0' - digit);
    }

    // Chooses u_pair for the classes lists_[begin..end).
    void descend(int pair, std::size_t begin, std::size_t end, Tight tight) {
        const int last = tight.high ? bound_[pair] - '0' : 9;
        const int lowest = pair == 0 ? 1 : 0;
        const int low = tight.low ? lowest_[pair] - '0' : 0;
        for (int digit = low > lowest ? low : lowest; digit <= last && !stopped_; ++digit) {
            set_upper(pair, digit);
            const Tight still_tight{tight.high && digit == last, tight.low && digit == low};
            if (pair == pairs_ - 1) {
                emit_list(begin, end, pair, digit, still_tight);
                continue;
            }
            const std::size_t child = lists_.size();
            for (std::size_t i = begin; i < end; ++i) {
                const std::uint32_t c = lists_[i];
                if (static_cast<unsigned>(sum_of(c, pair) - digit) <= 9u) lists_.push_back(c);
            }
            if (lists_.size() > child) descend(pair + 1, child, lists_.size(), still_tight);
            lists_.resize(child);
        }
    }

    // Writes the line of every class of lists_[begin..end) whose sum s_pair admits
    // u_pair = digit (every class for pair -1), each compared with the bounds it is tight to.
    void emit_list(std::size_t begin, std::size_t end, int pair, int digit, Tight tight) {
        const std::size_t size = static_cast<std::size_t>(length_) + 1;
        char* buffer = sink_->buffer;
        std::size_t used = sink_->used;
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint32_t c = lists_[i];
            if (pair >= 0 && static_cast<unsigned>(sum_of(c, pair) - digit) > 9u) continue;
            if (sink_->capacity - used < kMemberLineRoom) {
                if (!sink_->flush(sink_->context, buffer, used)) {
                    sink_failed_ = true;
                    stopped_ = true;
                    break;
                }
                used = 0;
            }
            char* out = buffer + used;
            const std::uint64_t* text = templates_.data() + std::size_t{c} * Words;
            std::uint64_t words[Words];
            for (std::size_t w = 0; w < Words; ++w) words[w] = text[w] + upper_[w];
            std::memcpy(out, words, sizeof words);
            if (tight.high && std::memcmp(out, bound_, size - 1) > 0) {
                stopped_ = true;
                break;
            }
            if (tight.low && std::memcmp(out, lowest_, size - 1) < 0) continue;
            used += size;
            ++lines_;
        }
        sink_->used = used;
    }

    int length_;
    int pairs_;
    MemberSink* sink_;
    const unsigned char* bound_ = nullptr;   // `length_` digits, or null when they all fit
    const unsigned char* lowest_ = nullptr;  // the same below
    std::vector<std::uint64_t> templates_;
    std::array<std::uint64_t, Words> upper_{};
    // The classes left at each chosen upper digit, one list after the other along the path.
    std::vector<std::uint32_t> lists_;
    std::uint64_t lines_ = 0;
    bool stopped_ = false;
    bool sink_failed_ = false;
};

template <std::size_t Words>
MemberWalk walk(int length, const std::uint64_t* offsets, std::size_t count, const Bound& lowest,
                const Bound& highest, MemberSink* sink, std::uint64_t* lines) {
    MemberWriter<Words> writer(length, offsets, count, lowest, highest, sink);
    const MemberWalk result = writer.run();
    *lines = writer.lines();
    return result;
}

}  // namespace

int upper_choices(int pair, int sum, int* first, int* last) {
    *first = std::max(pair == 0 ? 1 : 0, sum - 9);
    *last = std::min(9, sum);
    return std::max(0, *last - *first + 1);
}

std::uint64_t seeds_of_length(int length) {
    return valid_length(length) ? count_of_length(length) : 0;
}

std::uint64_t first_position(int length) {
    return length >= 1 && length <= kMaxReachedDigits ? kFirstPositions.of[length] : 0;
}

std::uint64_t classes_of_digits(int digits) {
    return digits >= 1 && digits <= kMaxReachedDigits ? count_of_length(digits) : 0;
}

int digits_of_position(std::uint64_t position) {
    if (position >= kFirstPositions.of[kMaxReachedDigits]) return kMaxReachedDigits;
    std::uint64_t offset = 0;
    return length_of_position(position, &offset);
}

std::uint64_t numbers_in_class(std::uint64_t position) {
    std::uint64_t offset = 0;
    const int length = length_of_position(position, &offset);
    SeedRecord seed;
    if (length == 0 || !seed_at_offset(length, offset, &seed)) return 0;
    return class_size(&seed);
}

Count128 numbers_in_classes(const std::uint64_t* positions, std::size_t count) {
    Count128 total;
    for (std::size_t i = 0; i < count; ++i) total.add(numbers_in_class(positions[i]));
    return total;
}

int length_of_position(std::uint64_t position, std::uint64_t* offset) {
    *offset = 0;
    if (position == 0 || position >= kFirstPositions.of[kMaxReachedDigits]) return 0;
    int length = 1;
    while (position >= kFirstPositions.of[length + 1]) ++length;
    *offset = position - kFirstPositions.of[length];
    return length;
}

bool class_offset(const SeedRecord* seed, std::uint64_t* offset) {
    *offset = 0;
    const int length = seed->bytes[kSeedCountByte];
    if (!valid_length(length)) return false;
    std::uint64_t value = 0;
    for (int i = seed_counter_digits(length) - 1; i >= 0; --i) {
        const std::uint64_t base = i == 0 ? 1u : 0u;
        const std::uint64_t radix = seed_radix(i, length);
        const std::uint64_t digit = seed->bytes[i];
        if (digit < base || digit - base >= radix) return false;
        value = value * radix + (digit - base);
    }
    *offset = value;
    return true;
}

bool seed_at_offset(int length, std::uint64_t offset, SeedRecord* seed) {
    if (!valid_length(length) || offset >= count_of_length(length)) return false;
    std::memset(seed->bytes, 0, sizeof seed->bytes);
    for (int i = 0; i < seed_counter_digits(length); ++i) {
        const std::uint64_t radix = seed_radix(i, length);
        seed->bytes[i] = static_cast<std::uint8_t>(offset % radix + (i == 0 ? 1u : 0u));
        offset /= radix;
    }
    seed->bytes[kSeedCountByte] = static_cast<std::uint8_t>(length);
    return true;
}

void write_class_template(int length, std::uint64_t offset, unsigned char* text) {
    SeedRecord seed;
    seed_at_offset(length, offset, &seed);
    const int pairs = length / 2;
    for (int k = 0; k < pairs; ++k) text[length - 1 - k] = seed.bytes[k];
    if (length & 1) text[pairs] = seed.bytes[pairs];
}

std::uint64_t class_size(const SeedRecord* seed) {
    std::uint64_t offset = 0;
    if (!class_offset(seed, &offset)) return 0;
    const int length = seed->bytes[kSeedCountByte];
    std::uint64_t size = 1;
    for (int k = 0; k < length / 2; ++k) {
        int first = 0;
        int last = 0;
        size *= static_cast<std::uint64_t>(upper_choices(k, seed->bytes[k], &first, &last));
    }
    return size;
}

bool class_members_up_to(const SeedRecord* seed, MemberBound bound, std::uint64_t* members) {
    *members = 0;
    std::uint64_t offset = 0;
    const Bound normal = normalize(bound);
    if (!normal.valid || !class_offset(seed, &offset)) return false;
    *members = members_of(seed, normal);
    return true;
}

bool members_up_to(int length, const std::uint64_t* offsets, std::size_t count, MemberBound bound,
                   Count128* members) {
    *members = Count128();
    const Bound normal = normalize(bound);
    if (!normal.valid || !valid_length(length)) return false;
    Count128 total;
    for (std::size_t c = 0; c < count; ++c) {
        SeedRecord seed;
        if (!seed_at_offset(length, offsets[c], &seed)) return false;
        total.add(members_of(&seed, normal));
    }
    *members = total;
    return true;
}

MemberWalk write_members_between(int length, const std::uint64_t* offsets, std::size_t count,
                                 MemberBound lowest, MemberBound highest, MemberSink* sink,
                                 std::uint64_t* lines) {
    std::uint64_t written = 0;
    if (lines != nullptr) *lines = 0;
    const Bound low = normalize(lowest);
    const Bound high = normalize(highest);
    if (!low.valid || !high.valid || !valid_length(length) || sink == nullptr ||
        sink->flush == nullptr || sink->used > sink->capacity ||
        sink->capacity < kMemberLineRoom || !indexable(count)) {
        return MemberWalk::bad_input;
    }
    const std::uint64_t seeds = count_of_length(length);
    for (std::size_t c = 0; c < count; ++c) {
        if (offsets[c] >= seeds || (c > 0 && offsets[c] <= offsets[c - 1])) {
            return MemberWalk::bad_input;
        }
    }
    const auto digits = static_cast<std::size_t>(length);
    if (count == 0 || (high.present && high.count < digits) ||
        (low.present && low.count > digits)) {
        return MemberWalk::written;
    }
    // The line and its line feed, in whole words.
    MemberWalk result = MemberWalk::written;
    switch ((digits + 1 + 7) / 8) {
        case 1: result = walk<1>(length, offsets, count, low, high, sink, &written); break;
        case 2: result = walk<2>(length, offsets, count, low, high, sink, &written); break;
        case 3: result = walk<3>(length, offsets, count, low, high, sink, &written); break;
        default: result = walk<4>(length, offsets, count, low, high, sink, &written); break;
    }
    if (lines != nullptr) *lines = written;
    return result;
}

MemberWalk write_members(int length, const std::uint64_t* offsets, std::size_t count,
                         MemberBound bound, MemberSink* sink, std::uint64_t* lines) {
    return write_members_between(length, offsets, count, MemberBound{}, bound, sink, lines);
}

}  // namespace zentrok
