// Mode d: the packed file checked, its classes written as lines and put in place, and
// every line of its console.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <optional>

#include <zentrok/packed_file.h>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "cli/messages.h"
#include "cli/packed_reading.h"
#include "expand/line_writer.h"
#include "expand/unpack.h"
#include "seed/portable.h"

namespace zentrok {

namespace {

struct Paths {
    const char* input;
    const char* output;
};

struct Unpacked {
    Told told;  // what a failure tells: the check of the file, the lines written
    bool cut_code = false;  // the codes end in one cut short, behind the counted ones
};

void report(Outcome outcome, const Unpacked& run) {
    if (!outcome.ok()) {
        say_outcome(Mode::d, outcome, run.told);
        return;
    }
    std::printf("Wrote %" PRIu64 " / %" PRId64 " Lychrels to \"%s\"\n", run.told.codes,
                run.told.check.count, run.told.output);
    if (run.cut_code) say_ends_in_cut_code(run.told.codes);
}

Outcome unpack_files(const Paths& paths, Unpacked* run) {
    // The codes are read twice: the digest, then the decoding.
    PackedInput input;
    std::optional<PackedReader> checked;
    Outcome outcome = open_packed_input(&input, &checked, Holds::text_list, &run->told);
    if (!outcome.ok()) return outcome;
    PackedReader& reader = *checked;

    OutputFile output;
    errno = 0;
    outcome = output.open(paths.output);
    if (!outcome.ok()) return failed(outcome, run);
    // The list's length is known: a line a code, and a code takes a byte at least, so
    // that a count out of reason sets aside no more than the codes can fill.
    if (run->told.check.count > 0) {
        const std::uint64_t lines =
            std::min(static_cast<std::uint64_t>(run->told.check.count), reader.code_bytes());
        output.reserve(lines * (kLineColumns + kLineEndSize));
    }
    errno = 0;
    // The final sync waits for the whole list: its writeback is started a piece at a time.
    const PieceHook writeback{[](void* file, std::uint64_t offset, std::size_t size) {
                                  static_cast<OutputFile*>(file)->start_writeback(offset, size);
                              },
                              &output};
    std::int64_t lines = 0;
    const Status status = unpack_positions(&reader, output.stream(), &lines, writeback);
    run->told.codes = static_cast<std::uint64_t>(lines);
    // The lines before an invalid lead byte stay, as a count mismatch keeps the list.
    if (status != Status::ok && status != Status::bad_lead && status != Status::cut_code) {
        return failed(status, run);
    }
    errno = 0;
    const Outcome committed = output.commit();
    if (!committed.ok()) return failed(committed, run);
    run->cut_code = status == Status::cut_code;
    return verdict_of(status, run->told.codes, run->told.check.count);
}

}  // namespace

void expand_list(const char* input_path, const char* output_path) {
    std::printf("decompressing \"%s\" to \"%s\"...\n\n", input_path, output_path);
    const Paths paths{input_path, output_path};
    Unpacked run;
    run.told.input = input_path;
    run.told.output = output_path;
    const Outcome outcome = telling_shortage([&] { return unpack_files(paths, &run); });
    report(outcome, run);
    finish_run();
}

}  // namespace zentrok
