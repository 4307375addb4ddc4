#include "cli/combine_inputs.h"

#include <cerrno>
#include <cstdio>

#include "cli/standard_streams.h"

namespace zentrok {

namespace {

// The longest code stream of an input held in memory: no more than the 1 MiB chunk a longer
// one is hashed in.
constexpr std::size_t kHeldInputBytes = std::size_t{1} << 20;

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

}  // namespace

Outcome open_inputs(const char* const* paths, std::size_t count, const char* output,
                    Sources* sources, Told* told) {
    if (sources->make(count) != Status::ok) return Status::no_memory;
    for (std::size_t i = 0; i < count; ++i) {
        Source& source = (*sources)[i];
        source.path = paths[i];
        told->input = source.path;
        errno = 0;
        const Outcome opened = source.input.open(source.path);
        if (!opened.ok()) return failed(opened, told);
        // A second reader of one stream would take bytes of the first one's.
        if (read_before(*sources, source)) {
            told->read_twice = true;
            return Cause::input_unreadable;
        }
        if (output_names_input(source.input.stream(), source.path, output)) {
            return Cause::same_file;
        }
    }
    return Outcome{};
}

Outcome check_inputs(Sources* sources, Told* told) {
    std::size_t pipes = 0;
    for (const Source& source : *sources) pipes += source.input.piped();
    PackedReader** const readers = sources->readers();
    const std::size_t count = sources->size();
    // A pipe is read to its end before it is checked: with pipes, the inputs are taken and
    // checked one by one, so that a fault is told of the first input that has one.
    // Without, they are checked at once, their short code streams hashed side by side.
    for (std::size_t first = 0; first < count;) {
        const std::size_t last = pipes == 0 ? count : first + 1;
        for (std::size_t i = first; i < last; ++i) {
            Source& source = (*sources)[i];
            told->input = source.path;
            // The pipes share the memory that one packed file read at once may hold.
            errno = 0;
            const Status status = source.input.take(pipes == 0 ? 0 : kHeldCodeBytes / pipes);
            if (status != Status::ok) return failed(status, told);
            // A short file is held, read once; a longer one is read again to be decoded,
            // so that memory stays bounded however large the inputs are.
            source.input.reader_into(&source.reader, kHeldInputBytes);
            source.positions.emplace(&*source.reader);
            readers[i] = &*source.reader;
        }
        Status status = Status::ok;
        const std::size_t stop =
            first + PackedReader::check_all(readers + first, last - first, &status);
        const int reason = errno;
        for (std::size_t i = first; i < stop; ++i) {
            told->check = check_of(*readers[i]);
            std::printf("\"%s\": MD5 checksum okay\n", (*sources)[i].path);
        }
        if (stop < last) {
            told->input = (*sources)[stop].path;
            told->check = check_of(*readers[stop]);
            errno = reason;
            return failed(status, told);
        }
        first = last;
    }
    return Outcome{};
}

}  // namespace zentrok
