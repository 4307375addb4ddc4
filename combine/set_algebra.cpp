// The set algebra of sorted position streams. Two inputs, the common case, are merged a
// stretch at a time, by selects. More are combined a window of positions at a time: each
// input's positions in the window set bits in one bitmap (or clear them, or are ANDed in),
// and the window's bits go out in order. The window jumps to the next position that can
// count, so that an input costs per position it holds, whatever the number of inputs.
#include <zentrok/combine.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <initializer_list>
#include <memory>

namespace zentrok {

namespace {

// Positions taken from an input at a time.
constexpr std::size_t kBatch = 4096;
// A window: 2^16 positions, aligned, 8 KiB of bits.
constexpr std::uint64_t kWindow = std::uint64_t{1} << 16;
constexpr std::size_t kWindowWords = static_cast<std::size_t>(kWindow / 64);
// Positions handed to the sink at a time.
constexpr std::size_t kOutRoom = 4096;

struct Input {
    PositionSource* source;
    std::uint64_t* batch;  // kBatch positions
    const std::uint64_t* at;
    const std::uint64_t* end;
    std::uint64_t last;  // the last position handed out
    bool live;
    bool at_fault;
    bool count_differs;
    Status ended;
};

// A front entry of the heap that finds the inputs a window reaches: the lowest first.
struct Front {
    std::uint64_t position;
    std::size_t input;
};
bool later(const Front& a, const Front& b) {
    return a.position != b.position ? a.position > b.position : a.input > b.input;
}

struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using Owned = std::unique_ptr<T[], FreeMemory>;

template <typename T>
Owned<T> allocate(std::size_t count) {
    return Owned<T>(static_cast<T*>(std::malloc(count * sizeof(T))));
}

// The bit of a position within its window.
inline void set_bit(std::uint64_t* bits, std::uint64_t offset) {
    bits[offset >> 6] |= std::uint64_t{1} << (offset & 63);
}
inline void clear_bit(std::uint64_t* bits, std::uint64_t offset) {
    bits[offset >> 6] &= ~(std::uint64_t{1} << (offset & 63));
}

// The end of the positions of [at, end) that are at most `through`.
inline const std::uint64_t* stop_after(const std::uint64_t* at, const std::uint64_t* end,
                                       std::uint64_t through) {
    return end[-1] <= through ? end : std::upper_bound(at, end, through);
}

class Engine {
public:
    Engine(PositionSource* const* sources, std::size_t count, PositionSink* sink)
        : count_(count), sink_(sink) {
        inputs_ = allocate<Input>(count);
        batches_ = allocate<std::uint64_t>(count * kBatch);
        fronts_ = allocate<Front>(count);
        bits_ = allocate<std::uint64_t>(2 * kWindowWords);
        out_ = allocate<std::uint64_t>(2 * kBatch > kOutRoom ? 2 * kBatch : kOutRoom);
        if (!ready()) return;
        std::fill(bits_.get(), bits_.get() + 2 * kWindowWords, std::uint64_t{0});
        for (std::size_t i = 0; i < count; ++i) {
            std::uint64_t* batch = batches_.get() + i * kBatch;
            inputs_[i] = Input{sources[i], batch, batch, batch, 0, true, false, false, Status::ok};
        }
    }

    bool ready() const { return inputs_ && batches_ && fronts_ && bits_ && out_; }

    Combined run(SetOperation how) {
        // Every input's first batch, in input order: an empty input ends here.
        for (std::size_t i = 0; i < count_; ++i) pull(&inputs_[i]);
        if (count_ == 2) {
            switch (how) {
                case SetOperation::merge:
                    return two<SetOperation::merge>();
                case SetOperation::intersect:
                    return two<SetOperation::intersect>();
                case SetOperation::subtract:
                    return two<SetOperation::subtract>();
            }
        }
        switch (how) {
            case SetOperation::merge:
                return merge();
            case SetOperation::intersect:
                return intersect();
            case SetOperation::subtract:
                return subtract();
        }
        return {};
    }

private:
    // Takes the next batch of an input whose batch is used up; at its end, judges it.
    void pull(Input* in) {
        const std::size_t got = in->source->next(in->batch, kBatch);
        in->at = in->batch;
        in->end = in->batch + got;
        if (got != 0) {
            bool rising = in->batch[0] > in->last;
            for (std::size_t i = 1; i < got; ++i) rising &= in->batch[i - 1] < in->batch[i];
            if (rising) {
                in->last = in->batch[got - 1];
                return;
            }
            in->at = in->end;
            in->live = false;
            in->at_fault = true;
            in->ended = Status::not_in_order;
            faults_ = true;
            return;
        }
        in->live = false;
        in->ended = in->source->end_status();
        in->at_fault = !source_whole(*in->source);
        in->count_differs = in->at_fault && (in->ended == Status::ok || in->ended == Status::cut_code);
        faults_ = faults_ || in->at_fault;
    }

    // Reads every input to its end, in input order.
    void drain() {
        for (std::size_t i = 0; i < count_; ++i) {
            Input& in = inputs_[i];
            while (in.live) {
                in.at = in.end;
                pull(&in);
            }
        }
    }

    // The input at fault that a reading in order finds first: of those that ended at or
    // below `settled_at` the lowest last position (the lower index on a tie), else the
    // first of the others in input order.
    Combined verdict(std::uint64_t settled_at) const {
        std::size_t fault = kNoInput;
        for (std::size_t i = 0; i < count_; ++i) {
            const Input& in = inputs_[i];
            if (in.at_fault && !in.live && in.last <= settled_at &&
                (fault == kNoInput || in.last < inputs_[fault].last)) {
                fault = i;
            }
        }
        for (std::size_t i = 0; i < count_ && fault == kNoInput; ++i) {
            if (inputs_[i].at_fault) fault = i;
        }
        if (fault == kNoInput) return Combined{Status::ok, kNoInput, false, classes_};
        const Input& in = inputs_[fault];
        return Combined{in.ended, fault, in.count_differs, classes_};
    }

    // No position still to come can be kept: every input is read to its end and judged.
    Combined settle(SetOperation how) {
        drain();
        std::uint64_t settled_at = UINT64_MAX;
        if (how == SetOperation::intersect) {
            for (std::size_t i = 0; i < count_; ++i) settled_at = std::min(settled_at, inputs_[i].last);
        } else if (how == SetOperation::subtract) {
            settled_at = inputs_[0].last;
        }
        return verdict(settled_at);
    }

    Combined sink_failed() const { return Combined{sink_status_, kNoInput, false, classes_}; }

    bool put(const std::uint64_t* positions, std::size_t count) {
        classes_ += count;
        if (sink_ == nullptr || count == 0) return true;
        sink_status_ = sink_->put(positions, count);
        return sink_status_ == Status::ok;
    }

    // The window's bits of words [low, high], in order, each word cleared once read.
    bool emit(std::uint64_t start, std::size_t low, std::size_t high) {
        std::uint64_t* const bits = bits_.get();
        if (sink_ == nullptr) {
            for (std::size_t w = low; w <= high; ++w) {
                classes_ += static_cast<std::uint64_t>(std::popcount(bits[w]));
                bits[w] = 0;
            }
            return true;
        }
        std::uint64_t* const out = out_.get();
        std::size_t used = 0;
        for (std::size_t w = low; w <= high; ++w) {
            if (used > kOutRoom - 64) {
                if (!put(out, used)) return false;
                used = 0;
            }
            std::uint64_t word = bits[w];
            bits[w] = 0;
            const std::uint64_t base = start + 64 * w;
            while (word != 0) {
                out[used++] = base + static_cast<std::uint64_t>(std::countr_zero(word));
                word &= word - 1;
            }
        }
        return put(out, used);
    }

    void clear(std::size_t low, std::size_t high) {
        if (low <= high) std::fill(bits_.get() + low, bits_.get() + high + 1, std::uint64_t{0});
    }

    // The live inputs from `from` on, in the heap.
    void build_fronts(std::size_t from) {
        fronts_size_ = 0;
        for (std::size_t i = from; i < count_; ++i) {
            if (inputs_[i].live) fronts_[fronts_size_++] = Front{*inputs_[i].at, i};
        }
        std::make_heap(fronts_.get(), fronts_.get() + fronts_size_, later);
    }
    std::size_t pop_front() {
        std::pop_heap(fronts_.get(), fronts_.get() + fronts_size_, later);
        return fronts_[--fronts_size_].input;
    }
    void push_front(std::size_t i) {
        fronts_[fronts_size_++] = Front{*inputs_[i].at, i};
        std::push_heap(fronts_.get(), fronts_.get() + fronts_size_, later);
    }

    // Hands `act` the positions of an input up to `through` (the window's last), batch by
    // batch as [from, to), and leaves the input at its first position above.
    template <typename Act>
    void take_through(Input* in, std::uint64_t through, Act act) {
        while (in->live) {
            const std::uint64_t* const stop = stop_after(in->at, in->end, through);
            act(in->at, stop);
            in->at = stop;
            if (stop != in->end) return;
            pull(in);
        }
    }

    // The positions of the input at the heap's top that lie below every other input's
    // front, when they are many: they go out as they stand, without a window.
    const std::uint64_t* alone_through(const Input& in, std::uint64_t other_front) const {
        const std::uint64_t* const stop = std::lower_bound(in.at, in.end, other_front);
        return stop - in.at >= kAloneRun ? stop : in.at;
    }
    static constexpr std::ptrdiff_t kAloneRun = 256;

    // The lowest front of the inputs in the heap but its top.
    std::uint64_t second_front() const {
        std::uint64_t second = UINT64_MAX;
        if (fronts_size_ > 1) second = fronts_[1].position;
        if (fronts_size_ > 2) second = std::min(second, fronts_[2].position);
        return second;
    }

    Combined merge() {
        build_fronts(0);
        std::uint64_t* const bits = bits_.get();
        while (fronts_size_ != 0) {
            Input* const lowest = &inputs_[fronts_[0].input];
            const std::uint64_t* const alone =
                fronts_size_ == 1 ? lowest->end : alone_through(*lowest, second_front());
            if (alone != lowest->at) {
                pop_front();
                if (!put(lowest->at, static_cast<std::size_t>(alone - lowest->at))) return sink_failed();
                lowest->at = alone;
                if (alone == lowest->end) pull(lowest);
                if (faults_) return verdict(UINT64_MAX);
                if (lowest->live) push_front(static_cast<std::size_t>(lowest - inputs_.get()));
                continue;
            }
            const std::uint64_t start = fronts_[0].position & ~(kWindow - 1);
            const std::uint64_t through = start + (kWindow - 1);
            std::size_t low = kWindowWords;
            std::size_t high = 0;
            while (fronts_size_ != 0 && fronts_[0].position <= through) {
                Input* in = &inputs_[pop_front()];
                low = std::min(low, static_cast<std::size_t>((*in->at - start) >> 6));
                take_through(in, through, [&](const std::uint64_t* from, const std::uint64_t* to) {
                    if (from == to) return;
                    for (const std::uint64_t* p = from; p != to; ++p) set_bit(bits, *p - start);
                    high = std::max(high, static_cast<std::size_t>((to[-1] - start) >> 6));
                });
                if (in->live) push_front(static_cast<std::size_t>(in - inputs_.get()));
            }
            if (faults_) return verdict(UINT64_MAX);
            if (!emit(start, low, high)) return sink_failed();
        }
        return verdict(UINT64_MAX);
    }

    Combined subtract() {
        if (faults_ && inputs_[0].live) return verdict(UINT64_MAX);
        build_fronts(1);
        std::uint64_t* const bits = bits_.get();
        Input* const first = &inputs_[0];
        while (first->live) {
            const std::uint64_t* const alone =
                fronts_size_ == 0 ? first->end : alone_through(*first, fronts_[0].position);
            if (alone != first->at) {
                if (!put(first->at, static_cast<std::size_t>(alone - first->at))) return sink_failed();
                first->at = alone;
                if (alone == first->end) pull(first);
                continue;
            }
            const std::uint64_t start = *first->at & ~(kWindow - 1);
            const std::uint64_t through = start + (kWindow - 1);
            const std::size_t low = static_cast<std::size_t>((*first->at - start) >> 6);
            std::size_t high = low;
            take_through(first, through, [&](const std::uint64_t* from, const std::uint64_t* to) {
                if (from == to) return;
                for (const std::uint64_t* p = from; p != to; ++p) set_bit(bits, *p - start);
                high = static_cast<std::size_t>((to[-1] - start) >> 6);
            });
            while (fronts_size_ != 0 && fronts_[0].position <= through) {
                Input* in = &inputs_[pop_front()];
                take_through(in, through, [&](const std::uint64_t* from, const std::uint64_t* to) {
                    if (from != to && *from < start) from = std::lower_bound(from, to, start);
                    for (const std::uint64_t* p = from; p != to; ++p) clear_bit(bits, *p - start);
                });
                if (in->live) push_front(static_cast<std::size_t>(in - inputs_.get()));
            }
            if (faults_ && first->live) return verdict(UINT64_MAX);
            if (faults_) {
                clear(low, high);
                break;
            }
            if (!emit(start, low, high)) return sink_failed();
        }
        return settle(SetOperation::subtract);
    }

    Combined intersect() {
        std::uint64_t* const bits = bits_.get();
        std::uint64_t* const other = bits_.get() + kWindowWords;
        bool ended = false;
        for (std::size_t i = 0; i < count_; ++i) ended = ended || !inputs_[i].live;
        while (!ended) {
            // No position below the highest front is in every input.
            std::uint64_t highest = 0;
            for (std::size_t i = 0; i < count_; ++i) highest = std::max(highest, *inputs_[i].at);
            const std::uint64_t start = highest & ~(kWindow - 1);
            const std::uint64_t through = start + (kWindow - 1);
            std::size_t low = kWindowWords;
            std::size_t high = 0;
            bool held = true;  // every input so far holds a position of the window
            for (std::size_t i = 0; i < count_; ++i) {
                Input* in = &inputs_[i];
                std::uint64_t* const into = i == 0 ? bits : other;
                std::size_t in_low = kWindowWords;
                std::size_t in_high = 0;
                take_through(in, through, [&](const std::uint64_t* from, const std::uint64_t* to) {
                    if (!held) return;
                    if (from != to && *from < start) from = std::lower_bound(from, to, start);
                    if (from == to) return;
                    in_low = std::min(in_low, static_cast<std::size_t>((*from - start) >> 6));
                    in_high = static_cast<std::size_t>((to[-1] - start) >> 6);
                    for (const std::uint64_t* p = from; p != to; ++p) set_bit(into, *p - start);
                });
                ended = ended || !in->live;
                if (!held) continue;
                if (in_low > in_high) {
                    clear(low, high);
                    held = false;
                    continue;
                }
                if (i == 0) {
                    low = in_low;
                    high = in_high;
                    continue;
                }
                // The words outside both ranges hold no common bit.
                const std::size_t both_low = std::max(low, in_low);
                const std::size_t both_high = std::min(high, in_high);
                for (std::size_t w = low; w <= high; ++w) {
                    if (w < both_low || w > both_high) bits[w] = 0;
                }
                for (std::size_t w = both_low; w <= both_high; ++w) bits[w] &= other[w];
                std::fill(other + in_low, other + in_high + 1, std::uint64_t{0});
                low = both_low;
                high = both_high;
                if (low > high) held = false;
            }
            if (!held) continue;
            if (faults_) {
                clear(low, high);
                break;
            }
            if (!emit(start, low, high)) return sink_failed();
        }
        return settle(SetOperation::intersect);
    }

    // What a combination of two inputs keeps of a position: held by the first alone, the
    // second alone, or both.
    template <SetOperation how>
    struct Keeps {
        static constexpr bool first = how != SetOperation::intersect;
        static constexpr bool second = how == SetOperation::merge;
        static constexpr bool both = how != SetOperation::subtract;
    };

    // A stretch of each of two inputs' positions, merged into `out`.
    struct Stretch {
        const std::uint64_t* a;
        const std::uint64_t* a_end;
        const std::uint64_t* b;
        const std::uint64_t* b_end;
        std::uint64_t* out;
    };

    // One step of a merge: the lower front position, written and kept or written over.
    // Selects, not branches: how two inputs interleave is seldom predictable.
    template <SetOperation how>
    static void merge_step(Stretch* s) {
        const std::uint64_t in_a = *s->a;
        const std::uint64_t in_b = *s->b;
        const std::uint64_t low = in_a < in_b ? in_a : in_b;
        const bool in_first = in_a == low;
        const bool in_second = in_b == low;
        s->a += in_first;
        s->b += in_second;
        *s->out = low;
        s->out += in_first ? (in_second ? Keeps<how>::both : Keeps<how>::first) : Keeps<how>::second;
    }

    template <SetOperation how>
    static void finish_stretch(Stretch* s) {
        while (s->a != s->a_end && s->b != s->b_end) merge_step<how>(s);
        // One side is used up: the rest of the other stands alone.
        if (Keeps<how>::first) s->out = std::copy(s->a, s->a_end, s->out);
        if (Keeps<how>::second) s->out = std::copy(s->b, s->b_end, s->out);
    }

    // Splits `whole` at the middle position of its longer side: `lower` takes the positions
    // below it, `higher` the rest, each with room in `whole`'s output for all it holds.
    static void split_stretch(const Stretch& whole, Stretch* lower, Stretch* higher) {
        const std::uint64_t* a_split = whole.a;
        const std::uint64_t* b_split = whole.b;
        if (whole.a_end - whole.a >= whole.b_end - whole.b) {
            a_split += (whole.a_end - whole.a) / 2;
            b_split = a_split == whole.a_end ? whole.b_end : std::lower_bound(whole.b, whole.b_end, *a_split);
        } else {
            b_split += (whole.b_end - whole.b) / 2;
            a_split = std::lower_bound(whole.a, whole.a_end, *b_split);
        }
        *lower = Stretch{whole.a, a_split, whole.b, b_split, whole.out};
        *higher = Stretch{a_split, whole.a_end, b_split, whole.b_end,
                          whole.out + (a_split - whole.a) + (b_split - whole.b)};
    }

    // Whether the two-input run must stop now: an intersected input has ended, so nothing
    // more can be kept, or an input has ended at fault (what stops the other modes). The
    // end of the first input of a difference ends the rounds, and the rest is only read.
    template <SetOperation how>
    bool two_over() const {
        const Input& first = inputs_[0];
        const Input& second = inputs_[1];
        if (how == SetOperation::intersect) return !first.live || !second.live;
        return faults_;
    }
    template <SetOperation how>
    Combined two_end() {
        if (how == SetOperation::merge || (how == SetOperation::subtract && inputs_[0].live)) {
            return verdict(UINT64_MAX);
        }
        return settle(how);
    }

    // Two inputs merged a round at a time: the positions of both up to the lower of their
    // last ones in hand, split by position into four parts merged side by side. Each step
    // of a merge waits for the loads of the one before; merges that do not depend on one
    // another run in about the time of one.
    template <SetOperation how>
    Combined two() {
        Input* const first = &inputs_[0];
        Input* const second = &inputs_[1];
        std::uint64_t* const kept = out_.get();
        while (first->live && second->live && !two_over<how>()) {
            const std::uint64_t through = std::min(first->end[-1], second->end[-1]);
            const std::uint64_t* const a_stop = stop_after(first->at, first->end, through);
            const std::uint64_t* const b_stop = stop_after(second->at, second->end, through);
            Stretch whole{first->at, a_stop, second->at, b_stop, kept};
            Stretch lower, higher;
            split_stretch(whole, &lower, &higher);
            Stretch s0, s1, s2, s3;
            split_stretch(lower, &s0, &s1);
            split_stretch(higher, &s2, &s3);
            std::uint64_t* const outs[4] = {s0.out, s1.out, s2.out, s3.out};
            // A step takes at most one position of each side: as many steps as the shortest
            // side has positions run without a look at the ends.
            for (;;) {
                const std::ptrdiff_t steps = std::min({s0.a_end - s0.a, s0.b_end - s0.b, s1.a_end - s1.a,
                                                       s1.b_end - s1.b, s2.a_end - s2.a, s2.b_end - s2.b,
                                                       s3.a_end - s3.a, s3.b_end - s3.b});
                if (steps == 0) break;
                for (std::ptrdiff_t step = 0; step != steps; ++step) {
                    merge_step<how>(&s0);
                    merge_step<how>(&s1);
                    merge_step<how>(&s2);
                    merge_step<how>(&s3);
                }
            }
            Stretch* const parts[4] = {&s0, &s1, &s2, &s3};
            for (std::size_t k = 0; k < 4; ++k) {
                finish_stretch<how>(parts[k]);
                if (!put(outs[k], static_cast<std::size_t>(parts[k]->out - outs[k]))) return sink_failed();
            }
            first->at = a_stop;
            second->at = b_stop;
            for (Input* in : {first, second}) {
                if (in->at == in->end) pull(in);
            }
        }
        if (two_over<how>()) return two_end<how>();
        // One input has ended: the rest of the other is kept as it stands alone, or only read.
        Input* const rest = first->live ? first : second;
        if (rest == first ? Keeps<how>::first : Keeps<how>::second) {
            while (rest->live) {
                if (!put(rest->at, static_cast<std::size_t>(rest->end - rest->at))) return sink_failed();
                rest->at = rest->end;
                pull(rest);
                if (two_over<how>()) break;
            }
        }
        return two_end<how>();
    }

    std::size_t count_;
    PositionSink* sink_;
    Owned<Input> inputs_;
    Owned<std::uint64_t> batches_;
    Owned<Front> fronts_;
    std::size_t fronts_size_ = 0;
    Owned<std::uint64_t> bits_;  // the window's bits, then the bits of the input at hand
    Owned<std::uint64_t> out_;
    bool faults_ = false;  // an input that ended is at fault
    std::uint64_t classes_ = 0;
    Status sink_status_ = Status::ok;
};

Combined combine(SetOperation how, PositionSource* const* inputs, std::size_t count,
                 PositionSink* sink) {
    if (count == 0) return {};
    Engine engine(inputs, count, sink);
    if (!engine.ready()) return Combined{Status::no_memory, kNoInput, false, 0};
    return engine.run(how);
}

}  // namespace

Combined combine_sources(SetOperation how, PositionSource* const* inputs, std::size_t count,
                         PositionSink* sink) {
    return combine(how, inputs, count, sink);
}

Combined count_combined(SetOperation how, PositionSource* const* inputs, std::size_t count) {
    return combine(how, inputs, count, nullptr);
}

}  // namespace zentrok
