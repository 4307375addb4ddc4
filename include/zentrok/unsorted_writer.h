// A packed file written from positions in any order, with repeats: what a search that
// goes by increasing numbers finds (the class of 689 comes before that of 196).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <zentrok/packed_file.h>
#include <zentrok/scratch_file.h>
#include <zentrok/status.h>

namespace zentrok {

// Positions held in memory by default: 4 Mi, 32 MiB.
inline constexpr std::size_t kUnsortedBudget = std::size_t{1} << 22;

struct UnsortedOptions {
    // Positions held in memory at once (at least 1 is used), about 8 bytes each; past
    // them, dense positions go into a map of their span and the others into sorted runs
    // on a scratch file, as the program packs a list.
    std::size_t budget = kUnsortedBudget;
    // Where scratch files come from, when one is needed: by default the system's
    // temporary file; scratch_in_folder(path) for a folder of the caller's choice.
    ScratchOpener scratch = scratch_in_folder(nullptr);
};

// Takes positions in any order, repeats allowed, and writes the packed file of the
// classes they name once finished: the bytes are those of a PackedWriter given the
// distinct positions in increasing order. Nothing reaches the sink before finish().
// One writer is used by one thread at a time; distinct writers may run at once.
class UnsortedWriter {
public:
    // `sink` and `path` (the name the info text gives) stay the caller's and must outlive
    // the writer, as the scratch opener's context must.
    UnsortedWriter(ByteSink* sink, const char* path, const UnsortedOptions& options = {});
    ~UnsortedWriter();
    UnsortedWriter(const UnsortedWriter&) = delete;
    UnsortedWriter& operator=(const UnsortedWriter&) = delete;

    // Adds the class at `position`; 0, which is no class, adds nothing.
    // Returns ok; no_memory when memory cannot grow; scratch_failed when a scratch file
    // cannot be had or written. A failure sticks: every later put() and finish() return
    // it, and the sink is never written. After finish(): not_in_order, nothing added.
    Status put(std::uint64_t position);
    // put() of positions[0..count) in turn, stopping at the first failure.
    Status put(const std::uint64_t* positions, std::size_t count);

    // Writes the whole file to the sink: ok, the file complete (the sink not flushed);
    // else the status of the first failure: no_memory, scratch_failed, write_failed, or
    // too_many_classes past kMaxCount distinct classes. A failure may leave part of a
    // file in the sink, which the caller discards. Called again, returns what it
    // returned the first time and writes nothing.
    Status finish();

    // Positions taken so far, repeats included (0 not counted).
    std::uint64_t positions() const { return positions_; }
    // Classes written: the distinct positions, once finish() has given ok.
    std::uint64_t codes() const { return codes_; }

private:
    struct Impl;
    struct FreeImpl {
        void operator()(Impl* impl) const;
    };
    std::unique_ptr<Impl, FreeImpl> impl_;
    Status failed_ = Status::ok;
    bool finished_ = false;
    std::uint64_t positions_ = 0;
    std::uint64_t codes_ = 0;
};

}  // namespace zentrok
