// What the safe output asks of the operating system, with a Linux build and a Windows
// one: the program's file policy makes the same calls.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace zentrok {

// Creates a new file for binary reading and writing, readable and writable by its owner
// alone, named `path` + "." + `tag` + "-" and a suffix that no file there has yet; where
// that name would be too long, "." + `tag` + "-" and the suffix in the folder of `path`.
// The name is written into `name` (`room` bytes) before the file is made, so that a
// signal handler can find it as soon as the file exists. Returns null when none can be
// made; *descriptor receives the file's descriptor.
std::FILE* create_file_beside(const char* path, const char* tag, char* name, std::size_t room,
                              int* descriptor);

// Flushes `file` and asks the system to put its bytes on the disk; false on failure.
bool sync_file(std::FILE* file);

// Asks the system to put the entries of the folder of `path` on the disk, so that a
// rename into it survives a power cut; false on failure.
bool sync_folder(const char* path);

// Renames `from` over `to`, replacing it in one step; false on failure.
bool replace_file(const char* from, const char* to);

// Renames `from` to `to` only while nothing is at `to`, in one step; false when something
// is there (it stays as it was) or on failure.
bool rename_to_new(const char* from, const char* to);

// Removes the file at `path`; safe inside a signal handler. False on failure.
bool remove_file(const char* path);

#ifndef _WIN32
// The folder of `path`: "." for a bare name, "/" for a name in the root.
std::string folder_of(const std::string& path);
#endif

}  // namespace zentrok
