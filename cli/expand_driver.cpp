// Mode d: the packed file checked, its classes written as lines and put in place, and
// every line of its console.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <new>

#include <zentrok/packed_file.h>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "cli/messages.h"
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
    PackedCheck check;  // what the check of the packed file found
    std::int64_t lines = 0;
    int reason = 0;  // the errno of the call that failed, 0 for none
};

// The one place where an unpacking status becomes its message.
void report(Status status, const Paths& paths, const Unpacked& run) {
    switch (status) {
        case Status::ok:
        // A code cut short by the end gives no line; the count check tells it, and a file
        // that holds its count besides is told so after the closing line.
        case Status::cut_code:
            if (run.lines == run.check.count) {
                std::printf("Wrote %" PRId64 " / %" PRId64 " Lychrels to \"%s\"\n", run.lines,
                            run.check.count, paths.output);
                if (status == Status::cut_code) say_ends_in_cut_code(static_cast<std::uint64_t>(run.lines));
            } else {
                say_count_mismatch(static_cast<std::uint64_t>(run.lines), run.check.count);
            }
            break;
        case Status::input_open_failed:
            say_cannot_open_input(paths.input, run.reason);
            break;
        case Status::input_unreadable:
        case Status::read_failed:
            say_cannot_read(paths.input, run.reason);
            break;
        case Status::output_open_failed:
            say_cannot_open_output(paths.output, run.reason);
            break;
        case Status::same_file:
            std::printf("Cannot unpack \"%s\" onto itself.\n", paths.output);
            break;
        case Status::too_short:
            say_too_short(paths.input, run.check.head_size);
            break;
        case Status::digest_mismatch:
            say_digest_mismatch(run.check.stored, run.check.actual);
            break;
        case Status::bad_lead:
            say_unknown_count();
            break;
        case Status::damaged_blocks:
            say_damaged_blocks(static_cast<std::uint64_t>(run.lines));
            break;
        case Status::input_changed:
            say_input_changed(paths.input);
            break;
        case Status::no_memory:
            std::printf("Not enough memory to unpack \"%s\".\n", paths.input);
            break;
        case Status::scratch_failed:
            say_cannot_spool(paths.input, run.reason);
            break;
        case Status::output_other_kind:
            say_packed_file_kept(paths.output);
            break;
        // The causes of packing a list cannot arise from a packed file; were one to, the
        // list is not written.
        case Status::write_failed:
        case Status::output_exists:
        case Status::beyond_reach:
        case Status::too_many_classes:
        case Status::not_in_order:
        case Status::packed_input:
        case Status::compressed_input:
        case Status::ended_before_numbers:
        case Status::no_room:
            say_cannot_write(paths.output, run.reason);
            break;
    }
}

// `status`, with the errno of the call that failed (which the step had cleared).
Status failed(Status status, Unpacked* run) {
    run->reason = errno;
    return status;
}

Status unpack_files(const Paths& paths, Unpacked* run) {
    // The codes are read twice (the digest, then the decoding): a pipe is taken whole
    // first, and a device such as /dev/zero, which has no end, is refused.
    PackedInput input;
    errno = 0;
    Status status = input.open(paths.input);
    if (status != Status::ok) return failed(status, run);
    // Writing the output could destroy the packed file before it is read.
    if (output_names_input(input.stream(), paths.input, paths.output)) return Status::same_file;
    status = check_replaced_kind(paths.output, Holds::text_list);
    if (status != Status::ok) return status;
    errno = 0;
    status = input.take();
    if (status != Status::ok) return failed(status, run);
    PackedReader reader = input.reader();
    errno = 0;
    status = reader.check();
    run->check = check_of(reader);
    if (status != Status::ok) return failed(status, run);
    say_digest_okay();

    OutputFile output;
    errno = 0;
    status = output.open(paths.output);
    if (status != Status::ok) return failed(status, run);
    // The list's length is known: a line a code, and a code takes a byte at least, so
    // that a count out of reason sets aside no more than the codes can fill.
    if (run->check.count > 0) {
        const std::uint64_t lines = std::min(static_cast<std::uint64_t>(run->check.count), reader.code_bytes());
        output.reserve(lines * (kLineColumns + kLineEndSize));
    }
    errno = 0;
    // The final sync waits for the whole list: its writeback is started a piece at a time.
    const PieceHook writeback{[](void* file, std::uint64_t offset, std::size_t size) {
                                  static_cast<OutputFile*>(file)->start_writeback(offset, size);
                              },
                              &output};
    status = unpack_positions(&reader, output.stream(), &run->lines, writeback);
    // The lines before an invalid lead byte stay, as a count mismatch keeps the list.
    if (status != Status::ok && status != Status::bad_lead && status != Status::cut_code) {
        return failed(status, run);
    }
    errno = 0;
    const Status committed = output.commit();
    return committed != Status::ok ? failed(committed, run) : status;
}

}  // namespace

void expand_list(const char* input_path, const char* output_path) {
    std::printf("decompressing \"%s\" to \"%s\"...\n\n", input_path, output_path);
    const Paths paths{input_path, output_path};
    Unpacked run;
    const Status status = telling_shortage([&] { return unpack_files(paths, &run); });
    report(status, paths, run);
    finish_run();
}

}  // namespace zentrok
