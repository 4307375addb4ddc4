#include "record/record_members.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include <zentrok/classes.h>
#include <zentrok/record_coverage.h>

#include "record/member_grid.h"
#include "record/record_math.h"
#include "seed/class_members.h"
#include "seed/seed_record.h"

namespace zentrok {

namespace {

static_assert(std::endian::native == std::endian::little,
              "a line's words are read as little-endian words and turned around to compare");

// The word with its bytes turned around: a little-endian load of text, so turned, orders
// as the text.
constexpr std::uint64_t turned(std::uint64_t w) {
    w = (w & 0x00FF00FF00FF00FFu) << 8 | (w >> 8 & 0x00FF00FF00FF00FFu);
    w = (w & 0x0000FFFF0000FFFFu) << 16 | (w >> 16 & 0x0000FFFF0000FFFFu);
    return w << 32 | w >> 32;
}

// A line as words that order as its text: its digits, the line feed, zeros.
using LineKey = std::array<std::uint64_t, 4>;

// What the record covers of the numbers from a segment's start on.
enum Label : std::uint8_t {
    kNothing = 0,     // no member there is covered
    kWholeOnly = 1,   // the members of the classes that ranges of classes cover
    kEverything = 2,  // every member
    kMixed = 3,       // a span that crosses a segment's end
};

// The numbers of one digit count cut into segments, each labelled, in increasing order:
// segment i runs from its start up to the start of segment i + 1.
struct Coverage {
    int length = 0;
    std::vector<char> starts;   // `length` digits each
    std::vector<LineKey> keys;  // the same as lines
    std::vector<std::uint8_t> labels;
    std::vector<RecordRange> class_pieces;  // the ranges of classes within the digit count

    const char* start(std::size_t i) const {
        return starts.data() + i * static_cast<std::size_t>(length);
    }
    std::size_t size() const { return labels.size(); }

    void push(Number29 from, std::uint8_t label) {
        if (!labels.empty() && labels.back() == label) return;
        const std::size_t at = starts.size();
        starts.resize(at + static_cast<std::size_t>(length));
        fixed_text(from, length, starts.data() + at);
        char line[sizeof(LineKey)] = {};
        std::memcpy(line, starts.data() + at, static_cast<std::size_t>(length));
        line[length] = '\n';
        LineKey key;
        std::memcpy(key.data(), line, sizeof line);
        for (std::uint64_t& word : key) word = turned(word);
        keys.push_back(key);
        labels.push_back(label);
    }
};

// A bound of the walk as a number of `length` digits: false when it leaves no member on
// its side; *clip unchanged when it leaves every one.
bool clip_low(MemberBound bound, int length, Number29* clip) {
    if (bound.digits == nullptr) return true;
    const auto* digits = reinterpret_cast<const char*>(bound.digits);
    std::size_t count = bound.count;
    while (count > 0 && *digits == '0') ++digits, --count;
    if (count > static_cast<std::size_t>(length)) return false;
    if (count == static_cast<std::size_t>(length)) *clip = number_of_text(digits, length);
    return true;
}

bool clip_high(MemberBound bound, int length, Number29* clip) {
    if (bound.digits == nullptr) return true;
    const auto* digits = reinterpret_cast<const char*>(bound.digits);
    std::size_t count = bound.count;
    while (count > 0 && *digits == '0') ++digits, --count;
    if (count < static_cast<std::size_t>(length)) return false;
    if (count == static_cast<std::size_t>(length)) *clip = number_of_text(digits, length);
    return true;
}

bool digits_only(MemberBound bound) {
    for (std::size_t i = 0; bound.digits != nullptr && i < bound.count; ++i) {
        if (bound.digits[i] < '0' || bound.digits[i] > '9') return false;
    }
    return true;
}

// The coverage of the numbers of `length` digits from `lowest` up to `highest`; false
// when none of them is covered.
bool coverage_of(const SearchRecord& record, int length, MemberBound lowest, MemberBound highest,
                 Coverage* coverage) {
    const Number29 first = lowest_of_digits(length);
    const Number29 last = highest_of_digits(length);
    Number29 from = first;
    Number29 to = last;
    if (!clip_low(lowest, length, &from) || !clip_high(highest, length, &to) || from > to) {
        return false;
    }
    coverage->length = length;
    coverage->class_pieces = clipped(record.class_ranges(), first, last);
    const bool all_classes =
        coverage->class_pieces.size() == 1 && coverage->class_pieces[0] == RecordRange{first, last};
    const std::uint8_t between = coverage->class_pieces.empty() ? kNothing
                                 : all_classes                  ? kEverything
                                                                : kWholeOnly;
    coverage->push(first, from > first ? std::uint8_t{kNothing} : between);
    Number29 at = from;
    for (const RecordRange& range : clipped(record.number_ranges(), from, to)) {
        if (range.low > at) coverage->push(at, between);
        coverage->push(range.low, kEverything);
        at = plus_one(range.high);
    }
    if (at <= to) coverage->push(at, between);
    if (to < last) coverage->push(plus_one(to), kNothing);
    for (std::uint8_t label : coverage->labels) {
        if (label != kNothing) return true;
    }
    return false;
}

// Per class at `offsets[0..count)` of `length` digits: 1 when its smallest member lies in
// one of `pieces`, the ranges of classes within the digit count, asked of a record of
// them many classes at once.
std::vector<std::uint8_t> whole_classes(const std::vector<RecordRange>& pieces, int length,
                                        const std::uint64_t* offsets, std::size_t count) {
    SearchRecord classes;
    classes.set_ranges(RangeKind::classes, pieces);
    CoveredClasses covered(classes);
    std::vector<std::uint8_t> whole(count);
    constexpr std::size_t kAsked = 4096;
    std::uint64_t positions[kAsked];
    const std::uint64_t first = first_position(length);
    for (std::size_t at = 0; at < count; at += kAsked) {
        const std::size_t asked = std::min(kAsked, count - at);
        for (std::size_t i = 0; i < asked; ++i) positions[i] = first + offsets[at + i];
        covered.mark(positions, asked, whole.data() + at);
    }
    return whole;
}

// The member walk of the seed layer (line templates added word by word to an upper
// half's template, class lists narrowed along the upper digits chosen), its nodes
// classified against the coverage: a node whose numbers lie in one segment is walked or
// counted as a whole, one that crosses a segment's end is descended, and the lines of
// such a node's last upper digit are looked up one by one. The nodes and lines come in
// increasing order, so one cursor runs over the segments once.
template <std::size_t Words>
class RecordWalker {
  public:
    RecordWalker(int length, const std::uint64_t* offsets, std::size_t count,
                 const Coverage& coverage, MemberSink* sink)
        : length_(length), pairs_(length / 2), coverage_(coverage), sink_(sink) {
        templates_.assign(count * Words, 0);
        bool some_whole = false;
        for (std::uint8_t label : coverage.labels) some_whole = some_whole || label == kWholeOnly;
        if (some_whole) whole_ = whole_classes(coverage.class_pieces, length, offsets, count);
        for (std::size_t c = 0; c < count; ++c) write_class_template(length, offsets[c], bytes_of(c));
        unsigned char* upper = reinterpret_cast<unsigned char*>(upper_.data());
        if (length & 1) upper[pairs_] = '0';
        upper[length] = '\n';
        lists_.resize(count);
        for (std::size_t c = 0; c < count; ++c) lists_[c] = static_cast<std::uint32_t>(c);
        std::memset(low_, '0', sizeof low_);
        std::memset(high_, '9', sizeof high_);
        low_[0] = '1';
    }

    MemberWalk run() {
        const std::uint8_t label = span_label();
        if (pairs_ == 0) {
            node_lines(0, lists_.size(), -1, 0, label);
        } else if (label == kMixed) {
            descend(0, 0, lists_.size());
        } else {
            node(-1, 0, 0, lists_.size(), label);
        }
        return sink_failed_ ? MemberWalk::sink_stopped : MemberWalk::written;
    }

    std::uint64_t lines() const { return lines_; }
    Count128 counted() const { return counted_; }

  private:
    enum Emit { kAll, kWhole, kLookUp };

    unsigned char* bytes_of(std::size_t c) {
        return reinterpret_cast<unsigned char*>(templates_.data() + c * Words);
    }
    int sum_of(std::uint32_t c, int pair) const {
        return reinterpret_cast<const unsigned char*>(templates_.data() +
                                                      std::size_t{c} * Words)[length_ - 1 - pair];
    }
    bool admits(std::uint32_t c, int pair, int digit) const {
        return pair < 0 || static_cast<unsigned>(sum_of(c, pair) - digit) <= 9u;
    }
    bool whole(std::uint32_t c) const { return !whole_.empty() && whole_[c] != 0; }

    // The members of class c whose upper digits after `pair` are still free: the ways to
    // write each later pair's sum, the leading pair's upper digit 1 at least.
    std::uint64_t completions(std::uint32_t c, int pair) const {
        static constexpr std::uint8_t kWays[19] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                                   9, 8, 7, 6, 5, 4, 3, 2, 1};
        static constexpr std::uint8_t kLeadingWays[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                          9, 8, 7, 6, 5, 4, 3, 2, 1};
        const auto* sums =
            reinterpret_cast<const unsigned char*>(templates_.data() + std::size_t{c} * Words);
        std::uint64_t product = 1;
        int k = pair + 1;
        if (k == 0 && pairs_ > 0) product = kLeadingWays[sums[length_ - 1]], k = 1;
        for (; k < pairs_; ++k) product *= kWays[sums[length_ - 1 - k]];
        return product;
    }

    // The segment label of a text of `length_` digits at or past the cursor's segment.
    std::uint8_t label_at(const char* text) {
        const auto size = static_cast<std::size_t>(length_);
        while (cursor_ + 1 < coverage_.size() &&
               std::memcmp(coverage_.start(cursor_ + 1), text, size) <= 0) {
            ++cursor_;
        }
        return coverage_.labels[cursor_];
    }

    // The same for a line whose words are `words`.
    std::uint8_t label_of_line(const std::uint64_t* words) {
        std::uint64_t key[Words];
        for (std::size_t w = 0; w < Words; ++w) key[w] = turned(words[w]);
        const auto below = [&key](const LineKey& start) {
            for (std::size_t w = 0; w < Words; ++w) {
                if (key[w] != start[w]) return key[w] < start[w];
            }
            return false;
        };
        while (cursor_ + 1 < coverage_.size() && !below(coverage_.keys[cursor_ + 1])) ++cursor_;
        return coverage_.labels[cursor_];
    }

    // The label of the numbers from low_ up to high_, kMixed when they cross a segment's end.
    std::uint8_t span_label() {
        const std::uint8_t label = label_at(low_);
        if (cursor_ + 1 < coverage_.size() && std::memcmp(coverage_.start(cursor_ + 1), high_,
                                                          static_cast<std::size_t>(length_)) <= 0) {
            return kMixed;
        }
        return label;
    }

    void set_upper(int pair, int digit) {
        unsigned char* upper = reinterpret_cast<unsigned char*>(upper_.data());
        upper[pair] = static_cast<unsigned char>('0' + digit);
        upper[length_ - 1 - pair] = static_cast<unsigned char>('0' - digit);
    }

    // The upper digit of `pair` chosen for the classes lists_[begin..end), each node
    // classified by the numbers its prefix spans.
    void descend(int pair, std::size_t begin, std::size_t end) {
        // Counting, the nodes covered as one take their members from the sums of the
        // classes: one pass over the list for every digit of the pair.
        Count128 by_sum[19];
        Count128 whole_by_sum[19];
        if (sink_ == nullptr) {
            // A class has fewer than 2^47 members: 2^16 of them add up within 64 bits.
            for (std::size_t piece = begin; piece < end; piece += std::size_t{1} << 16) {
                const std::size_t piece_end =
                    end - piece > (std::size_t{1} << 16) ? piece + (std::size_t{1} << 16) : end;
                std::uint64_t all[19] = {};
                std::uint64_t whole_only[19] = {};
                for (std::size_t i = piece; i < piece_end; ++i) {
                    const std::uint32_t c = lists_[i];
                    const std::uint64_t members = completions(c, pair);
                    const int sum = sum_of(c, pair);
                    all[sum] += members;
                    if (whole(c)) whole_only[sum] += members;
                }
                for (int sum = 0; sum < 19; ++sum) {
                    by_sum[sum].add(all[sum]);
                    whole_by_sum[sum].add(whole_only[sum]);
                }
            }
        }
        for (int digit = pair == 0 ? 1 : 0; digit <= 9 && !stopped_; ++digit) {
            low_[pair] = high_[pair] = static_cast<char>('0' + digit);
            for (int k = pair + 1; k < pairs_; ++k) {
                low_[k] = '0';
                high_[k] = '9';
            }
            const std::uint8_t label = span_label();
            if (label == kNothing) continue;
            if (sink_ == nullptr && label != kMixed) {
                // The classes that admit the digit: sums from it up to it + 9.
                const Count128* sums = label == kEverything ? by_sum : whole_by_sum;
                for (int sum = digit; sum <= digit + 9 && sum <= 18; ++sum) counted_.add(sums[sum]);
                continue;
            }
            set_upper(pair, digit);
            node(pair, digit, begin, end, label);
        }
    }

    // The node of upper digit `digit` at `pair` over its parent's classes
    // lists_[begin..end) (pair -1: the root, every class).
    void node(int pair, int digit, std::size_t begin, std::size_t end, std::uint8_t label) {
        if (pair == pairs_ - 1) {
            node_lines(begin, end, pair, digit, label);
            return;
        }
        if (sink_ == nullptr && label != kMixed) {
            Count128 sum;
            for (std::size_t i = begin; i < end; ++i) {
                const std::uint32_t c = lists_[i];
                if (admits(c, pair, digit) && (label == kEverything || whole(c))) {
                    sum.add(completions(c, pair));
                }
            }
            counted_.add(sum);
            return;
        }
        if (pair < 0 && label == kEverything) {
            walk(0, begin, end);
            return;
        }
        const std::size_t child = lists_.size();
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint32_t c = lists_[i];
            if (admits(c, pair, digit) && (label != kWholeOnly || whole(c))) lists_.push_back(c);
        }
        if (lists_.size() > child) {
            if (label == kMixed) {
                descend(pair + 1, child, lists_.size());
            } else {
                walk(pair + 1, child, lists_.size());
            }
        }
        lists_.resize(child);
    }

    // The walk without the record below a node it covers as one.
    void walk(int pair, std::size_t begin, std::size_t end) {
        for (int digit = pair == 0 ? 1 : 0; digit <= 9 && !stopped_; ++digit) {
            set_upper(pair, digit);
            if (pair == pairs_ - 1) {
                emit(begin, end, pair, digit, kAll);
                continue;
            }
            const std::size_t child = lists_.size();
            for (std::size_t i = begin; i < end; ++i) {
                if (admits(lists_[i], pair, digit)) lists_.push_back(lists_[i]);
            }
            if (lists_.size() > child) walk(pair + 1, child, lists_.size());
            lists_.resize(child);
        }
    }

    void node_lines(std::size_t begin, std::size_t end, int pair, int digit, std::uint8_t label) {
        switch (label) {
            case kNothing:
                return;
            case kEverything:
                emit(begin, end, pair, digit, kAll);
                return;
            case kWholeOnly:
                emit(begin, end, pair, digit, kWhole);
                return;
            default:
                emit(begin, end, pair, digit, kLookUp);
                return;
        }
    }

    // The lines of the classes of lists_[begin..end) that admit `digit` at `pair` (every
    // class for pair -1): all of them, those of whole classes, or each as its segment says.
    void emit(std::size_t begin, std::size_t end, int pair, int digit, Emit which) {
        const std::size_t size = static_cast<std::size_t>(length_) + 1;
        char line[Words * 8];
        char* buffer = sink_ != nullptr ? sink_->buffer : nullptr;
        std::size_t used = sink_ != nullptr ? sink_->used : 0;
        std::uint64_t written = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint32_t c = lists_[i];
            if (!admits(c, pair, digit) || (which == kWhole && !whole(c))) continue;
            if (sink_ == nullptr && which != kLookUp) {
                ++written;
                continue;
            }
            if (sink_ != nullptr && sink_->capacity - used < kMemberLineRoom) {
                if (!sink_->flush(sink_->context, buffer, used)) {
                    sink_failed_ = true;
                    stopped_ = true;
                    break;
                }
                used = 0;
            }
            char* out = sink_ != nullptr ? buffer + used : line;
            const std::uint64_t* text = templates_.data() + std::size_t{c} * Words;
            std::uint64_t words[Words];
            for (std::size_t w = 0; w < Words; ++w) words[w] = text[w] + upper_[w];
            std::memcpy(out, words, sizeof words);
            if (which == kLookUp) {
                const std::uint8_t label = label_of_line(words);
                if (label == kNothing || (label == kWholeOnly && !whole(c))) continue;
            }
            used += size;
            ++written;
        }
        if (sink_ != nullptr) sink_->used = used;
        lines_ += written;
        counted_.add(written);
    }

    int length_;
    int pairs_;
    const Coverage& coverage_;
    MemberSink* sink_;  // null: counting
    std::vector<std::uint64_t> templates_;
    std::vector<std::uint8_t> whole_;  // per class: covered by a range of classes
    std::array<std::uint64_t, Words> upper_{};
    std::vector<std::uint32_t> lists_;
    char low_[kMaxRecordDigits];   // the numbers of the node walked: its prefix, then 0s
    char high_[kMaxRecordDigits];  // ... then 9s
    std::size_t cursor_ = 0;
    std::uint64_t lines_ = 0;
    Count128 counted_;
    bool stopped_ = false;
    bool sink_failed_ = false;
};

struct Outcome {
    MemberWalk walk = MemberWalk::written;
    std::uint64_t lines = 0;
    Count128 counted;
};

template <std::size_t Words>
Outcome run_walker(int length, const std::uint64_t* offsets, std::size_t count,
                   const Coverage& coverage, MemberSink* sink) {
    RecordWalker<Words> walker(length, offsets, count, coverage, sink);
    Outcome outcome;
    outcome.walk = walker.run();
    outcome.lines = walker.lines();
    outcome.counted = walker.counted();
    return outcome;
}

// Checks the inputs as write_members_between does; false when it would refuse them.
bool acceptable(int length, const std::uint64_t* offsets, std::size_t count, MemberBound lowest,
                MemberBound highest) {
    if (length < 1 || length > kMaxRecordDigits || !digits_only(lowest) || !digits_only(highest))
        return false;
    // The walk numbers the classes in 32 bits.
    if constexpr (sizeof(std::size_t) > sizeof(std::uint32_t)) {
        if (count > std::size_t{0xFFFFFFFFu}) return false;
    }
    const std::uint64_t seeds = seeds_of_length(length);
    for (std::size_t c = 0; c < count; ++c) {
        if (offsets[c] >= seeds || (c > 0 && offsets[c] <= offsets[c - 1])) return false;
    }
    return true;
}

Outcome walk_coverage(const Coverage& coverage, int length, const std::uint64_t* offsets,
                      std::size_t count, MemberSink* sink) {
    switch ((static_cast<std::size_t>(length) + 1 + 7) / 8) {
        case 1:
            return run_walker<1>(length, offsets, count, coverage, sink);
        case 2:
            return run_walker<2>(length, offsets, count, coverage, sink);
        case 3:
            return run_walker<3>(length, offsets, count, coverage, sink);
        default:
            return run_walker<4>(length, offsets, count, coverage, sink);
    }
}

// The members within the coverage, from the grid of the classes that each label counts:
// at each end of a segment, the members below it.
Count128 count_on_grid(const Coverage& coverage, int length, const std::uint64_t* offsets,
                       std::size_t count) {
    bool every = false;
    bool whole = false;
    for (std::uint8_t label : coverage.labels) {
        every = every || label == kEverything;
        whole = whole || label == kWholeOnly;
    }
    std::optional<MemberGrid> all;
    std::optional<MemberGrid> wholes;
    if (every) all.emplace(length, offsets, count, nullptr);
    if (whole) {
        const std::vector<std::uint8_t> flags =
            whole_classes(coverage.class_pieces, length, offsets, count);
        wholes.emplace(length, offsets, count, flags.data());
    }
    Count128 members;
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        const std::uint8_t label = coverage.labels[i];
        if (label != kEverything && label != kWholeOnly) continue;
        const MemberGrid& grid = label == kEverything ? *all : *wholes;
        const std::uint64_t end =
            i + 1 < coverage.size() ? grid.below(coverage.start(i + 1)) : grid.total();
        members.add(end - grid.below(coverage.start(i)));
    }
    return members;
}

// Whether the grid costs less than the walk: the walk builds a line template for each
// class given (about ten times the grid's cost of a class of the digit count) and passes
// over a share of them at every node that an end of a segment crosses (about the grid's
// cost again for each end); the grid takes a few hundred steps an end once built.
bool grid_pays(const Coverage& coverage, int length, std::size_t count) {
    return MemberGrid::fits(length) &&
           seeds_of_length(length) <= static_cast<std::uint64_t>(count) * (coverage.size() + 7);
}

}  // namespace

MemberWalk write_record_members(const SearchRecord& record, int length,
                                const std::uint64_t* offsets, std::size_t count, MemberBound lowest,
                                MemberBound highest, MemberSink* sink, std::uint64_t* lines) {
    if (lines != nullptr) *lines = 0;
    if (!acceptable(length, offsets, count, lowest, highest) || sink == nullptr ||
        sink->flush == nullptr || sink->used > sink->capacity || sink->capacity < kMemberLineRoom) {
        return MemberWalk::bad_input;
    }
    Coverage coverage;
    if (count == 0 || !coverage_of(record, length, lowest, highest, &coverage)) {
        return MemberWalk::written;
    }
    const Outcome outcome = walk_coverage(coverage, length, offsets, count, sink);
    if (lines != nullptr) *lines = outcome.lines;
    return outcome.walk;
}

bool count_record_members(const SearchRecord& record, int length, const std::uint64_t* offsets,
                          std::size_t count, MemberBound lowest, MemberBound highest,
                          Count128* members, CountWay way) {
    *members = Count128();
    if (!acceptable(length, offsets, count, lowest, highest)) return false;
    if (way == CountWay::grid && !MemberGrid::fits(length)) return false;
    Coverage coverage;
    if (count == 0 || !coverage_of(record, length, lowest, highest, &coverage)) return true;
    const bool by_grid =
        way == CountWay::grid || (way == CountWay::chosen && grid_pays(coverage, length, count));
    *members = by_grid ? count_on_grid(coverage, length, offsets, count)
                       : walk_coverage(coverage, length, offsets, count, nullptr).counted;
    return true;
}

}  // namespace zentrok
