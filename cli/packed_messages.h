// The messages of a packed file's faults, worded alike by every mode that reads one, each
// printed as one line or more.
#pragma once

#include <zentrok/packed_file.h>

#include <cstdint>

namespace zentrok {

// "<input>" is too short to be a packed list (<head_size> bytes).
void say_too_short(const char* input, std::uint64_t head_size);
// MD5 checksum mismatch..., then the stored and the actual digest.
void say_digest_mismatch(const ChunkDigest& stored, const ChunkDigest& actual);
// Unknown count in file.
void say_bad_lead();
// "<input>" changed while it was being unpacked; nothing was written.
void say_input_changed(const char* input);
// Lychrel count mismatch (<codes> != <count>)
void say_count_mismatch(std::int64_t codes, std::int32_t count);

}  // namespace zentrok
