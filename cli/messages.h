// The messages that every mode words alike, each printed as a line or more: the causes of
// the files it is given, and the reports on a packed file as unpacking words them. A
// `reason` other than 0, the errno of the call that failed, follows on a line of its own
// as the system words it: "(No space left on device)".
#pragma once

#include <cstdint>

#include <zentrok/packed_file.h>

namespace zentrok {

void say_cannot_open_input(const char* input, int reason = 0);    // Cannot open "<input>" for input.
void say_cannot_read(const char* input, int reason = 0);          // Cannot read "<input>".
void say_cannot_open_output(const char* output, int reason = 0);  // Cannot open "<output>" for output.
void say_cannot_write(const char* output, int reason = 0);        // Cannot write "<output>".
// Cannot write a temporary file for "<input>". (a pipe's bytes that memory does not hold)
void say_cannot_spool(const char* input, int reason = 0);

// After the closing line: the output is in place, but the rename may not outlast a power
// cut.
void say_folder_not_synced(const char* output, int reason);
// After "Cannot write": the file written over in place holds part of its new content,
// the whole of which is in `temporary`.
void say_content_kept(const char* temporary);

// What the check of a packed file found, kept for its messages once its reader is gone.
struct PackedCheck {
    std::uint64_t head_size = 0;   // bytes of the info block read
    std::int64_t count = kNoCount;  // the count its info text declares
    ChunkDigest stored{};
    ChunkDigest actual{};
};
PackedCheck check_of(const PackedReader& reader);

// The reports on a packed file that every mode reading one words as unpacking does.
void say_digest_okay();  // MD5 checksum okay, then an empty line
void say_digest_mismatch(const ChunkDigest& stored, const ChunkDigest& actual);
void say_too_short(const char* input, std::uint64_t size);
void say_unknown_count();  // an invalid lead byte
void say_count_mismatch(std::uint64_t codes, std::int64_t declared);
// A compact code stream at fault after `classes` classes decoded.
void say_damaged_blocks(std::uint64_t classes);
// After the closing line of a file accepted with a code cut short behind its counted ones.
void say_ends_in_cut_code(std::uint64_t classes);
// Cannot replace "<output>" with a list: it is a packed file. ...
void say_packed_file_kept(const char* output);
// "<input>" changed while it was being unpacked; nothing was written.
void say_input_changed(const char* input);
// "<input>" changed while it was being read; nothing was written. (The modes that read
// a packed file to write another or its members.)
void say_changed_while_read(const char* input);

// The one place where the reading of a mode that reads a packed file once and writes
// nothing (check_while_reading, then next() to the end) becomes its message: the digest
// report, then why the reading ended, `doing` naming the work in a shortage ("check").
// Returns true, having told only the digest okay, when the file is whole and holds the
// count it declares: the mode then tells what it found.
bool report_read_once(Status ended, const char* input, const PackedCheck& check,
                      std::uint64_t codes, const char* doing);

}  // namespace zentrok
