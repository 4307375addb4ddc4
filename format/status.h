// How an operation of the engine ended. Each driver turns a status into its message
// in one place.
#pragma once

enum class Status {
    ok,
    list_read_failed,    // the list could not be read
    write_failed,        // a write, flush, seek or close of the output failed
    output_read_failed,  // the output could not be read back
    no_memory,           // an allocation failed
    scratch_failed,      // the temporary file of sorted runs could not be made, written or read
};
