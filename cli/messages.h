// The messages of the file causes that every mode words alike, each printed as a line.
#pragma once

namespace zentrok {

void say_cannot_open_input(const char* input);    // Cannot open "<input>" for input.
void say_cannot_read(const char* input);          // Cannot read "<input>".
void say_cannot_open_output(const char* output);  // Cannot open "<output>" for output.
void say_cannot_write(const char* output);        // Cannot write "<output>".

}  // namespace zentrok
