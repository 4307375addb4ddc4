// How an operation ended. Each driver turns a status into its message in one place.
#pragma once

namespace zentrok {

enum class Status {
    ok,
    input_open_failed,   // the input cannot be opened
    input_unreadable,    // the input is a device, a folder or a pipe where none will do
    same_file,           // the output names the input
    output_open_failed,  // the output (or its temporary file) cannot be created
    read_failed,         // reading the input failed
    write_failed,        // a write, flush, sync, close or rename of the output failed
    no_memory,           // an allocation failed
    scratch_failed,      // the file of sorted positions could not be made, written or read
    beyond_reach,        // a listed seed lies beyond 64-bit positions
    run_too_long,        // a run of 2^31 or more unlisted seeds
    too_many_classes,    // more classes than a count can hold
    too_short,           // a packed file shorter than its info block
    digest_mismatch,     // the stored digest is not that of the code stream
    bad_lead,            // an invalid lead byte in the code stream
    input_changed,       // the packed file changed between the digest pass and decoding
};

}  // namespace zentrok
