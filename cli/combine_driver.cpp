// Modes m, i and x: packed files combined as the sorted sets of positions they are, one
// merge of their readers into one writer, and every line of their console.
#include <zentrok/packed_file.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "cli/messages.h"
#include "cli/packed_stage.h"
#include "cli/platform.h"
#include "cli/standard_streams.h"

namespace zentrok {

namespace {

// Positions decoded from an input at a time.
constexpr std::size_t kPositionRoom = 4096;

// Memory here comes from malloc, not new: a shortage is a null pointer, as at the
// tightest limits of the address space not even the exception of a failed new could be
// made (and the library's new without exceptions throws one inside).
struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
};
using Positions = std::unique_ptr<std::uint64_t[], FreeMemory>;

std::uint64_t* allocate_positions(std::size_t count) {
    return static_cast<std::uint64_t*>(std::malloc(count * sizeof(std::uint64_t)));
}

struct Paths {
    const char* const* inputs;
    std::size_t count;
    const char* output;
};

// An input being read: its file, its reader and the positions decoded but not yet taken.
struct Source {
    const char* path = nullptr;
    PackedInput input;
    std::optional<PackedReader> reader;
    Positions positions;
    const std::uint64_t* at = nullptr;
    const std::uint64_t* end = nullptr;
    bool live = true;
    bool cut_code = false;  // ended in a code cut short, behind its counted ones
};

// An input accepted with a code cut short behind its counted ones, told after the
// closing line.
struct CutInput {
    const char* path;
    std::uint64_t codes;
};

// The inputs being read.
class Sources {
public:
    Sources() = default;
    ~Sources() {
        for (Source& source : *this) source.~Source();
    }
    Sources(const Sources&) = delete;
    Sources& operator=(const Sources&) = delete;

    // Status::no_memory when the room for `count` inputs cannot be had.
    Status make(std::size_t count) {
        items_.reset(static_cast<Source*>(std::malloc(count * sizeof(Source))));
        if (!items_) return Status::no_memory;
        for (std::size_t i = 0; i < count; ++i) new (&items_[i]) Source;
        count_ = count;
        return Status::ok;
    }
    std::size_t size() const { return count_; }
    Source& operator[](std::size_t i) { return items_[i]; }
    const Source& operator[](std::size_t i) const { return items_[i]; }
    Source* begin() { return items_.get(); }
    Source* end() { return items_.get() + count_; }
    const Source* begin() const { return items_.get(); }
    const Source* end() const { return items_.get() + count_; }

private:
    std::unique_ptr<Source[], FreeMemory> items_;
    std::size_t count_ = 0;
};

// What the report tells: the input at fault and what its reader found, or the classes
// written.
struct Combined {
    const char* input = nullptr;
    PackedCheck check;  // what the check of the input last read found
    std::uint64_t codes = 0;  // of the input at fault, or written
    bool count_differs = false;
    int reason = 0;  // the errno of the call that failed, 0 for none
    bool read_twice = false;  // the input at fault is a stream read by an input before it
    std::vector<CutInput> cut_inputs;
    bool writing = false;  // the inputs are checked: a temporary file is the output's
};

// The verb of a combination, and its form that opens the console.
struct Words {
    const char* verb;
    const char* doing;
};

Words words_of(Combination how) {
    switch (how) {
        case Combination::merge:
            return {"merge", "merging"};
        case Combination::intersect:
            return {"intersect", "intersecting"};
        case Combination::subtract:
            return {"subtract", "subtracting"};
    }
    return {"", ""};
}

void name_input(const Combined& run) {
    std::printf("\"%s\": ", run.input);
}

// The one place where a combining status becomes its message.
void report(Status status, Combination how, const Paths& paths, const Combined& run) {
    switch (status) {
        case Status::ok:
        // An input's code cut short by its end gives no position; its count tells it.
        case Status::cut_code:
            if (run.count_differs) {
                name_input(run);
                say_count_mismatch(run.codes, run.check.count);
            } else {
                std::printf("\nWrote %" PRIu64 " Lychrels to \"%s\"\n", run.codes, paths.output);
                for (const CutInput& input : run.cut_inputs) {
                    std::printf("\"%s\": ", input.path);
                    say_ends_in_cut_code(input.codes);
                }
            }
            break;
        case Status::input_open_failed:
            say_cannot_open_input(run.input, run.reason);
            break;
        case Status::input_unreadable:
            if (run.read_twice) {
                std::printf("Cannot read \"%s\" twice: the standard input and a pipe can be read "
                            "only once.\n",
                            run.input);
            } else {
                say_cannot_read(run.input, run.reason);
            }
            break;
        case Status::read_failed:
            say_cannot_read(run.input, run.reason);
            break;
        case Status::scratch_failed:
            if (run.writing) {
                std::printf("Cannot write a temporary file beside \"%s\".\n", paths.output);
            } else {
                say_cannot_spool(run.input, run.reason);
            }
            break;
        case Status::output_open_failed:
            say_cannot_open_output(paths.output, run.reason);
            break;
        case Status::same_file:
            std::printf("Cannot %s \"%s\" onto itself.\n", words_of(how).verb, paths.output);
            break;
        case Status::output_exists:
            std::printf("\"%s\" exists already: the output must be a new file.\n", paths.output);
            break;
        case Status::too_short:
            say_too_short(run.input, run.check.head_size);
            break;
        case Status::digest_mismatch:
            name_input(run);
            say_digest_mismatch(run.check.stored, run.check.actual);
            break;
        case Status::bad_lead:
            name_input(run);
            say_unknown_count();
            break;
        case Status::damaged_blocks:
            name_input(run);
            say_damaged_blocks(run.codes);
            break;
        case Status::input_changed:
            say_changed_while_read(run.input);
            break;
        case Status::no_memory:
            std::printf("Not enough memory to %s into \"%s\".\n", words_of(how).verb, paths.output);
            break;
        case Status::too_many_classes:
            std::printf("Cannot write \"%s\": more than %" PRId64 " classes.\n", paths.output,
                        kMaxCount);
            break;
        // The causes of reading a list cannot arise from packed files, nor a position out
        // of order from a merge; were one to, the file is not written.
        case Status::write_failed:
        case Status::beyond_reach:
        case Status::not_in_order:
        case Status::packed_input:
        case Status::compressed_input:
        case Status::ended_before_numbers:
        case Status::output_other_kind:
        case Status::no_room:
            say_cannot_write(paths.output, run.reason);
            break;
    }
}

// Decodes the next positions of `source`. Once it has ended, ok when it ended as a
// packed file may (a code cut short after the counted ones is what unpacking accepts
// too) and handed out as many positions as it declares; else its fault, told in `run`.
Status pull(Source* source, Combined* run) {
    const std::size_t got = source->reader->next(source->positions.get(), kPositionRoom);
    source->at = source->positions.get();
    source->end = source->at + got;
    if (got != 0) return Status::ok;
    source->live = false;
    const PackedReader& reader = *source->reader;
    const Status ended = reader.end_status();
    if (ended == Status::ok || ended == Status::cut_code) {
        if (reader.codes() == static_cast<std::uint64_t>(reader.declared_count())) {
            source->cut_code = ended == Status::cut_code;
            return Status::ok;
        }
        run->count_differs = true;
    }
    run->input = source->path;
    run->check.count = reader.declared_count();
    run->codes = reader.codes();
    return run->count_differs ? Status::ok : ended;
}

// Reads `source` to its end: its positions no longer change the result, but its count
// and its end are still checked.
Status drain(Source* source, Combined* run) {
    while (source->live) {
        const Status status = pull(source, run);
        if (status != Status::ok || run->count_differs) return status;
    }
    return Status::ok;
}

// Whether the class at the lowest position is kept: `holders` inputs hold it, the first
// one among them when `in_first`.
bool kept(Combination how, std::size_t holders, bool in_first, std::size_t inputs) {
    switch (how) {
        case Combination::merge:
            return true;
        case Combination::intersect:
            return holders == inputs;
        case Combination::subtract:
            return in_first && holders == 1;
    }
    return false;
}

// Whether no position still to come can be kept: an intersected input, or the first one
// of a difference, has ended.
bool settled(Combination how, const Sources& sources) {
    switch (how) {
        case Combination::merge:
            return false;
        case Combination::intersect:
            return std::any_of(sources.begin(), sources.end(),
                               [](const Source& source) { return !source.live; });
        case Combination::subtract:
            return !sources[0].live;
    }
    return false;
}

// Takes the lowest position of the live inputs, round after round, and writes it when
// the combination keeps it. Every input is read to its end.
Status merge_sources(Combination how, Sources* sources, PackedWriter* writer,
                     Combined* run) {
    for (Source& source : *sources) {
        const Status status = pull(&source, run);
        if (status != Status::ok || run->count_differs) return status;
    }
    while (!settled(how, *sources)) {
        std::uint64_t low = 0;
        bool any = false;
        for (const Source& source : *sources) {
            if (source.live && (!any || *source.at < low)) {
                low = *source.at;
                any = true;
            }
        }
        if (!any) return Status::ok;
        const bool in_first = (*sources)[0].live && *(*sources)[0].at == low;
        std::size_t holders = 0;
        bool ended = false;
        for (Source& source : *sources) {
            if (!source.live || *source.at != low) continue;
            ++holders;
            if (++source.at == source.end) {
                const Status status = pull(&source, run);
                if (status != Status::ok || run->count_differs) return status;
                ended = ended || !source.live;
            }
        }
        if (kept(how, holders, in_first, sources->size())) {
            const Status status = writer->put(low);
            if (status != Status::ok) return status;
        }
        if (ended && settled(how, *sources)) break;
    }
    for (Source& source : *sources) {
        const Status status = drain(&source, run);
        if (status != Status::ok || run->count_differs) return status;
    }
    return Status::ok;
}

// What a combination of two inputs keeps of a position: held by the first alone, the
// second alone, or both.
template <Combination how>
struct Keeps {
    static constexpr bool first = how != Combination::intersect;
    static constexpr bool second = how == Combination::merge;
    static constexpr bool both = how != Combination::subtract;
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
template <Combination how>
inline void merge_step(Stretch* s) {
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

template <Combination how>
void finish_stretch(Stretch* s) {
    while (s->a != s->a_end && s->b != s->b_end) merge_step<how>(s);
    // One side is used up: the rest of the other stands alone.
    if (Keeps<how>::first) s->out = std::copy(s->a, s->a_end, s->out);
    if (Keeps<how>::second) s->out = std::copy(s->b, s->b_end, s->out);
}

// Splits `whole` at the middle position of its longer side: `lower` takes the positions
// below it, `higher` the rest, each with room in `whole`'s output for all it holds.
void split_stretch(const Stretch& whole, Stretch* lower, Stretch* higher) {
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

// Two inputs, the common case, merged a round at a time: the positions of both up to the
// lower of their last ones decoded, split by position into four parts that are merged
// side by side. Each step of a merge waits for the loads of the one before; merges that
// do not depend on one another run in about the time of one. Every input is read to its
// end.
template <Combination how>
Status merge_two(Source* first, Source* second, PackedWriter* writer, Combined* run) {
    for (Source* source : {first, second}) {
        const Status status = pull(source, run);
        if (status != Status::ok || run->count_differs) return status;
    }
    const Positions kept(allocate_positions(2 * kPositionRoom));
    if (!kept) return Status::no_memory;
    while (first->live && second->live) {
        const std::uint64_t through = std::min(first->end[-1], second->end[-1]);
        const std::uint64_t* const a_stop = std::upper_bound(first->at, first->end, through);
        const std::uint64_t* const b_stop = std::upper_bound(second->at, second->end, through);
        Stretch whole{first->at, a_stop, second->at, b_stop, kept.get()};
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
        Status status = Status::ok;
        Stretch* const parts[4] = {&s0, &s1, &s2, &s3};
        for (std::size_t k = 0; k < 4; ++k) {
            finish_stretch<how>(parts[k]);
            status = writer->put(outs[k], static_cast<std::size_t>(parts[k]->out - outs[k]));
            if (status != Status::ok) return status;
        }
        first->at = a_stop;
        second->at = b_stop;
        for (Source* source : {first, second}) {
            if (source->at != source->end) continue;
            status = pull(source, run);
            if (status != Status::ok || run->count_differs) return status;
        }
    }
    // One input has ended: the rest of the other is kept as it stands alone, or only read.
    Source* rest = first->live ? first : second;
    if (rest == first ? Keeps<how>::first : Keeps<how>::second) {
        while (rest->live) {
            Status status = writer->put(rest->at, static_cast<std::size_t>(rest->end - rest->at));
            if (status != Status::ok) return status;
            status = pull(rest, run);
            if (status != Status::ok || run->count_differs) return status;
        }
    }
    return drain(rest, run);
}

Status merge_all(Combination how, Sources* sources, PackedWriter* writer,
                 Combined* run) {
    if (sources->size() != 2) return merge_sources(how, sources, writer, run);
    Source* first = &(*sources)[0];
    Source* second = &(*sources)[1];
    switch (how) {
        case Combination::merge:
            return merge_two<Combination::merge>(first, second, writer, run);
        case Combination::intersect:
            return merge_two<Combination::intersect>(first, second, writer, run);
        case Combination::subtract:
            return merge_two<Combination::subtract>(first, second, writer, run);
    }
    return Status::ok;
}

// `status`, with the errno of the call that failed (which the step had cleared).
Status failed(Status status, Combined* run) {
    run->reason = errno;
    return status;
}

// Whether `later` is a stream that an input before it reads already: the standard input
// named twice, or one pipe by two names.
bool read_before(const Sources& sources, const Source& later) {
    for (const Source* source = sources.begin(); source != &later; ++source) {
        if (names_standard_input(source->path) && names_standard_input(later.path)) return true;
        // Each way round: "-" names no file of its own.
        if (source->input.piped() && later.input.piped() &&
            (output_names_input(source->input.stream(), source->path, later.path) ||
             output_names_input(later.input.stream(), later.path, source->path))) {
            return true;
        }
    }
    return false;
}

Status combine_files(Combination how, const Paths& paths, Combined* run) {
    Sources sources;
    if (sources.make(paths.count) != Status::ok) return Status::no_memory;
    std::size_t pipes = 0;
    for (std::size_t i = 0; i < paths.count; ++i) {
        Source& source = sources[i];
        source.path = paths.inputs[i];
        run->input = source.path;
        errno = 0;
        const Status status = source.input.open(source.path);
        if (status != Status::ok) return failed(status, run);
        // A second reader of one stream would take bytes of the first one's.
        if (read_before(sources, source)) {
            run->read_twice = true;
            return Status::input_unreadable;
        }
        if (output_names_input(source.input.stream(), source.path, paths.output)) {
            return Status::same_file;
        }
        pipes += source.input.piped();
    }
    // The standard output takes the file whole, made first beside it: its head is
    // written last.
    const bool to_standard_output = names_standard_output(paths.output);
    // Told before the inputs are read, which may take long.
    if (!to_standard_output && file_present(paths.output)) return Status::output_exists;
    for (Source& source : sources) {
        run->input = source.path;
        // The pipes share the memory that one packed file read at once may hold.
        errno = 0;
        Status status = source.input.take(pipes == 0 ? 0 : kHeldCodeBytes / pipes);
        if (status != Status::ok) return failed(status, run);
        // Each input is read again to be decoded, so that memory stays that of the
        // buffers however large the inputs are.
        source.input.reader_into(&source.reader, 0);
        source.positions.reset(allocate_positions(kPositionRoom));
        if (!source.positions) return Status::no_memory;
        const PackedReader& reader = *source.reader;
        errno = 0;
        status = source.reader->check();
        run->check = check_of(reader);
        if (status != Status::ok) return failed(status, run);
        std::printf("\"%s\": MD5 checksum okay\n", source.path);
    }

    run->writing = true;
    OutputFile output;
    errno = 0;
    Status status = to_standard_output ? output.open(paths.output) : output.open_new(paths.output);
    if (status != Status::ok) return failed(status, run);
    PackedStage stage(paths.output);
    std::FILE* staged = nullptr;
    if (to_standard_output) {
        errno = 0;
        staged = stage.open();
        if (staged == nullptr) {
            return failed(errno == ENOMEM ? Status::no_memory : Status::scratch_failed, run);
        }
    }
    FileSink stage_sink(staged);
    OutputSink sink(&output);
    // The classes of a compact input may be more than the standard form holds.
    const bool compact = std::any_of(sources.begin(), sources.end(), [](const Source& source) {
        return source.reader->form() == PackedForm::compact;
    });
    PackedWriter writer(staged != nullptr ? static_cast<ByteSink*>(&stage_sink) : &sink, paths.output,
                        compact ? PackedForm::compact : PackedForm::standard);
    errno = 0;
    status = writer.start();
    if (status != Status::ok) return failed(status, run);
    errno = 0;
    status = merge_all(how, &sources, &writer, run);
    // An input at fault leaves the output unwritten: it is never committed.
    if (status != Status::ok || run->count_differs) return failed(status, run);
    status = writer.finish();
    if (status == Status::ok && staged != nullptr) status = stage.copy_to(output.stream());
    if (status != Status::ok) return failed(status, run);
    run->codes = writer.codes();
    for (const Source& source : sources) {
        if (source.cut_code) run->cut_inputs.push_back({source.path, source.reader->codes()});
    }
    errno = 0;
    status = output.commit();
    return status != Status::ok ? failed(status, run) : status;
}

}  // namespace

void combine_files(Combination how, const char* const* input_paths, std::size_t inputs,
                   const char* output_path) {
    std::fputs(words_of(how).doing, stdout);
    for (std::size_t i = 0; i < inputs; ++i) {
        std::printf("%s \"%s\"", i == 0 ? "" : ",", input_paths[i]);
    }
    std::printf(" to \"%s\"...\n\n", output_path);
    const Paths paths{input_paths, inputs, output_path};
    Combined run;
    const Status status = telling_shortage([&] { return combine_files(how, paths, &run); });
    report(status, how, paths, run);
    finish_run();
}

}  // namespace zentrok
