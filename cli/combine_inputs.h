// The inputs of m, i and x: opened, each refused when its stream is read already or is
// the output, then taken (a pipe read to its end) and checked, each check told.
#pragma once

#include <zentrok/packed_file.h>
#include <zentrok/position_source.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include "cli/file_policy.h"
#include "cli/messages.h"

namespace zentrok {

// An input being read: its file, its reader and the reader as the engine's source.
struct Source {
    const char* path = nullptr;
    PackedInput input;
    std::optional<PackedReader> reader;
    std::optional<ReaderSource> positions;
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
        readers_.reset(static_cast<PackedReader**>(std::malloc(count * sizeof(PackedReader*))));
        if (!items_ || !readers_) return Status::no_memory;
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
    // Once check_inputs() gave ok: the readers of the inputs, in their order.
    PackedReader** readers() { return readers_.get(); }

private:
    std::unique_ptr<Source[], FreeMemory> items_;
    std::unique_ptr<PackedReader*[], FreeMemory> readers_;
    std::size_t count_ = 0;
};

// Opens the inputs `paths[0..count)` into *sources, in order. Refused: an input that
// cannot be opened, one whose stream an input before it reads (the standard input named
// twice, one pipe by two names), one that is the output at `output`. *told names the
// input at fault.
Outcome open_inputs(const char* const* paths, std::size_t count, const char* output,
                    Sources* sources, Told* told);

// Takes and checks the opened inputs, printing "MD5 checksum okay" for each input found
// whole, up to the first at fault, whose failure *told then holds. Without pipes every
// input is checked at once, the short ones held and read once; with pipes one at a time.
Outcome check_inputs(Sources* sources, Told* told);

}  // namespace zentrok
