// Modes m, i and x: packed files combined as the sorted sets of positions they are, one
// merge of their readers into one writer, and every line of their console.
#include <zentrok/packed_file.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "cli/messages.h"
#include "cli/platform.h"

namespace zentrok {

namespace {

// Positions decoded from an input at a time.
constexpr std::size_t kPositionRoom = 4096;

struct Paths {
    const char* const* inputs;
    std::size_t count;
    const char* output;
};

// An input being read: its file, its reader and the positions decoded but not yet taken.
struct Source {
    const char* path = nullptr;
    File file;
    std::unique_ptr<PackedReader> reader;
    std::unique_ptr<std::uint64_t[]> positions;
    const std::uint64_t* at = nullptr;
    const std::uint64_t* end = nullptr;
    bool live = true;
};

// What the report tells: the input at fault and what its reader found, or the classes
// written.
struct Combined {
    const char* input = nullptr;
    PackedCheck check;  // what the check of the input last read found
    std::uint64_t codes = 0;  // of the input at fault, or written
    bool count_differs = false;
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
            }
            break;
        case Status::input_open_failed:
            say_cannot_open_input(run.input);
            break;
        case Status::input_unreadable:
        case Status::read_failed:
            say_cannot_read(run.input);
            break;
        case Status::output_open_failed:
            say_cannot_open_output(paths.output);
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
        case Status::input_changed:
            say_input_changed(run.input);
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
        case Status::scratch_failed:
        case Status::beyond_reach:
        case Status::not_in_order:
        case Status::packed_input:
        case Status::compressed_input:
        case Status::ended_before_numbers:
        case Status::output_other_kind:
        case Status::no_room:
            say_cannot_write(paths.output);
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
bool settled(Combination how, const std::vector<Source>& sources) {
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
Status merge_sources(Combination how, std::vector<Source>* sources, PackedWriter* writer,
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
    std::unique_ptr<std::uint64_t[]> kept(new (std::nothrow) std::uint64_t[2 * kPositionRoom]);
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

Status merge_all(Combination how, std::vector<Source>* sources, PackedWriter* writer,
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

Status combine_files(Combination how, const Paths& paths, Combined* run) {
    std::vector<Source> sources(paths.count);
    for (std::size_t i = 0; i < paths.count; ++i) {
        Source& source = sources[i];
        source.path = paths.inputs[i];
        run->input = source.path;
        const Status status = open_input(source.path, "rb", false, &source.file);
        if (status != Status::ok) return status;
        if (output_names_input(source.file.get(), source.path, paths.output)) {
            return Status::same_file;
        }
    }
    // Told before the inputs are read, which may take long.
    if (file_present(paths.output)) return Status::output_exists;
    for (Source& source : sources) {
        run->input = source.path;
        // Each input is read again to be decoded, so that memory stays that of the
        // buffers however large the inputs are.
        source.reader = std::make_unique<PackedReader>(source.file.get(), 0);
        source.positions.reset(new (std::nothrow) std::uint64_t[kPositionRoom]);
        if (!source.positions) return Status::no_memory;
        const PackedReader& reader = *source.reader;
        const Status status = source.reader->check();
        run->check = check_of(reader);
        if (status != Status::ok) return status;
        std::printf("\"%s\": MD5 checksum okay\n", source.path);
    }

    OutputFile output;
    Status status = output.open_new(paths.output);
    if (status != Status::ok) return status;
    OutputSink sink(&output);
    PackedWriter writer(&sink, paths.output);
    status = writer.start();
    if (status != Status::ok) return status;
    status = merge_all(how, &sources, &writer, run);
    // An input at fault leaves the output unwritten: it is never committed.
    if (status != Status::ok || run->count_differs) return status;
    status = writer.finish();
    if (status != Status::ok) return status;
    run->codes = writer.codes();
    return output.commit();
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
