// The messages of the file causes that every mode words alike, each printed as a line.
// A `reason` other than 0, the errno of the call that failed, follows on a line of its
// own as the system words it: "(No space left on device)".
#pragma once

namespace zentrok {

void say_cannot_open_input(const char* input, int reason = 0);    // Cannot open "<input>" for input.
void say_cannot_read(const char* input, int reason = 0);          // Cannot read "<input>".
void say_cannot_open_output(const char* output, int reason = 0);  // Cannot open "<output>" for output.
void say_cannot_write(const char* output, int reason = 0);        // Cannot write "<output>".

}  // namespace zentrok
