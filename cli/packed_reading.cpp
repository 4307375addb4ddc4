/*
 * Opens a packed input, refuses an unsuitable output before the input is taken and checked, and
 * leaves the checked reader to the caller.
 */
#include "cli/packed_reading.h"

#include <cerrno>

namespace zentrok {

Outcome open_packed_input(PackedInput* input, std::optional<PackedReader>* reader, Holds holds,
                          Told* told) {
    // Cleared before each step, so that an errno left by earlier work is not told as its reason.
    errno = 0;
    const Outcome opened = input->open(told->input);
    told->reason = errno;
    if (!opened.ok()) return opened;
    // Writing the output could destroy the packed file before it is read.
    if (output_names_input(input->stream(), told->input, told->output)) return Cause::same_file;
    const Outcome replaced = check_replaced_kind(told->output, holds);
    if (!replaced.ok()) return replaced;
    errno = 0;
    Status status = input->take();
    told->reason = errno;
    if (status != Status::ok) return status;
    input->reader_into(reader, kHeldCodeBytes);
    errno = 0;
    status = (*reader)->check();
    told->reason = errno;
    // Copied before the status is tested, since a mismatch message needs both digests.
    told->check = check_of(**reader);
    if (status != Status::ok) return status;
    told->reason = 0;
    say_digest_okay();
    return Status::ok;
}

}  // namespace zentrok
