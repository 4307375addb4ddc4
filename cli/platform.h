// What the utility asks of the operating system, behind one small layer with a
// Windows build and a Linux one.
#pragma once

#include <cstdio>
#include <string>

namespace zentrok {

// Asks to run on logical processor 1 only, at one priority step above normal. Every
// result is ignored: a machine with one processor, or a user not allowed to raise the
// priority, runs the same.
void place_process();

// 1 when `path` names the file that `opened` (opened from `opened_path`) is open on,
// else 0; also when `path` does not exist.
int names_open_file(std::FILE* opened, const char* opened_path, const char* path);

// 1 when `path` is to be written in place rather than replaced: an existing file that
// is not a regular file (a device, a pipe), or the name of an open descriptor
// (/dev/fd/N, /dev/stdout), where the descriptor is what the caller means.
int written_in_place(const char* path);

// Creates a new file in the folder of `path`, named `path` + "." + `tag` + "-" and a
// suffix that no file there has yet, open for binary reading and writing, with the
// permissions a new file at `path` would get (those of `path` when it exists). Returns
// null when none can be made; *name receives the name it made.
std::FILE* create_file_beside(const char* path, const char* tag, std::string* name);

// Flushes `file` and asks the system to put its bytes on the disk. 0, or -1 on failure.
int sync_file(std::FILE* file);

// Renames `from` over `to`, replacing it in one step. 0, or -1 on failure.
int replace_file(const char* from, const char* to);

// Removes the file at `path`; safe inside a signal handler. 0, or -1 on failure.
int remove_file(const char* path);

// Calls `cleanup` when the process is interrupted (SIGINT, SIGTERM, SIGHUP; on Windows
// Ctrl-C, Ctrl-Break and closing the console), then ends it as the interruption would.
// `cleanup` must do only what a signal handler may (remove a file by a prepared name).
void on_interrupt(void (*cleanup)());

}  // namespace zentrok
