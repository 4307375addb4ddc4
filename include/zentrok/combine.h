// Set algebra over packed files: the classes stored in any of several sources, in all of
// them, or in the first and in none of the others, written to a sink in order or only
// counted.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zentrok/packed_file.h>
#include <zentrok/position_source.h>
#include <zentrok/status.h>

namespace zentrok {

enum class SetOperation { merge, intersect, subtract };

// Where a combination's positions go, strictly increasing over all calls.
class PositionSink {
public:
    virtual ~PositionSink() = default;
    // Takes positions[0..count) (count at least 1). ok, or the status that stops the
    // combination.
    virtual Status put(const std::uint64_t* positions, std::size_t count) = 0;
};

// A sink into a packed file: the writer stays the caller's, started, and is finished by
// the caller once the combination gave ok.
class WriterSink final : public PositionSink {
public:
    explicit WriterSink(PackedWriter* writer) : writer_(writer) {}
    Status put(const std::uint64_t* positions, std::size_t count) override {
        return writer_->put(positions, count);
    }

private:
    PackedWriter* writer_;
};

inline constexpr std::size_t kNoInput = SIZE_MAX;

// How a combination ended.
struct Combined {
    // ok: every input is whole and the result is complete. Else why not: the end status
    // of `input` (bad_lead, read_failed, input_changed, no_memory, ...), or ok and cut_code
    // with `count_differs` when that input ended as a whole file may but handed out
    // another count than it declares; not_in_order for an input whose positions do not
    // rise; the sink's status (`input` kNoInput); no_memory for the engine's own memory.
    Status status = Status::ok;
    std::size_t input = kNoInput;  // the input at fault
    bool count_differs = false;
    // The positions of the result: put into the sink, or counted. Complete only for ok.
    std::uint64_t classes = 0;
};

// Combines the sources `inputs[0..count)`: the positions held by any (merge), by every
// one (intersect), or by the first and by none of the others (subtract), put into `sink`
// in increasing order, in batches. Any count of inputs from 1 on; none gives ok and no
// classes. Every input is read to its end, or up to the first one found at fault, so that
// its count and its end are checked (source_whole). When several inputs are at fault the
// one told is the one whose reading found its fault first: the one whose last position
// handed out is lowest (the lower index on a tie); for intersect, once an input has ended,
// and for subtract once the first has, the rest are read to their ends and the first at
// fault among those that ended above it (in input order) comes after those ending at or
// below it. The sink is given positions only up to the point where a fault was found;
// nothing it was given counts unless the status is ok. Cost: O(1) a position of an input
// whatever the count, plus O(log count) an input a window of 65,536 positions it has
// positions in; memory: 32 KiB an input and 80 KiB besides. Several combinations
// may run at once on different threads, over different sources and sinks.
Combined combine_sources(SetOperation how, PositionSource* const* inputs, std::size_t count,
                         PositionSink* sink);

// The same, without a sink: the number of positions the result holds, in `classes`.
Combined count_combined(SetOperation how, PositionSource* const* inputs, std::size_t count);

// The same combination of packed files, from their readers (each after a check() that
// gave ok, and read by nothing else) into `writer` (started; the caller finishes it once
// the combination gave ok): the same bytes as combine_sources over ReaderSources into a
// WriterSink. When every input and the writer are of the compact form, the inputs are
// read a piece at a time (next_piece) and combined a block of 65,536 positions at a time,
// at a cost per block rather than per class; else through combine_sources. The result
// is ok exactly when combine_sources gives ok, with the same classes, and its sink's
// status the writer's. When an input is at fault every input is read to its end and the
// first at fault in input order is told, which for several at fault may be another than
// combine_sources tells: a caller that tells the same input runs count_combined over
// fresh readers of the files then. Memory: 16 KiB and 80 bytes an input besides the
// readers' (each reader's decoder takes 104 KiB more for its pieces, touched only when
// read by pieces).
Combined combine_files(SetOperation how, PackedReader* const* inputs, std::size_t count,
                       PackedWriter* writer);

}  // namespace zentrok
