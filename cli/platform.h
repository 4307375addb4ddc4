// What the utility asks of the operating system, behind one small layer with a
// Windows build and a Linux one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <zentrok/safe_output.h>

namespace zentrok {

// Asks to run on logical processor 1 only, at one priority step above normal. Every
// result is ignored: a machine with one processor, or a user not allowed to raise the
// priority, runs the same.
void place_process();

// What `path` names, found without opening it and without allocating (a shortage of
// memory must still reach its message).
enum class PathKind { missing, regular, pipe, folder, other };
PathKind path_kind(const char* path);

// Makes the console (standard output) reach a log or a pipe line by line as printed:
// line buffering, or none where the C library's line buffering is full buffering. A
// console whose reader has gone does not end the run.
void write_console_by_lines();

// Sends what is printed on the standard output to the standard error from here on, and
// gives a binary stream on what was the standard output; null when that fails.
std::FILE* move_console_to_standard_error();

// A stream (`mode` "rb" or "rt") on the standard input, or null; *regular and *pipe tell
// what it reads.
std::FILE* open_standard_input(const char* mode, bool* regular, bool* pipe);

// Whether `path` names the file that `opened` (opened from `opened_path`) is open on;
// false when `path` does not exist.
bool names_open_file(std::FILE* opened, const char* opened_path, const char* path);

// Whether `path` is to be written in place rather than replaced: an existing file that
// is not a regular file (a device, a pipe), the name of an open descriptor (/dev/fd/N,
// /dev/stdout), where the descriptor is what the caller means, or on Windows a device
// name such as NUL.
bool written_in_place(const char* path);

// The file that `path` names once its symbolic links are followed (the last link's
// target when that does not exist yet); `path` itself when it is no link. Empty when the
// links cannot be followed (a loop).
std::string link_target(const char* path);

// Whether every symbolic link met on the way to what `path` names, in its folders and at
// its end, may be followed by the rule the Linux kernel applies when fs.protected_symlinks
// is set, applied whatever the machine's setting: a link in a folder that is sticky and
// writable by all is followed only when the caller (the effective user) or the folder's
// owner owns it. Else false with errno EACCES, or ELOOP for a loop. Always true on Windows.
bool may_follow_links(const char* path);

// Whether `path` exists.
bool file_present(const char* path);

// Whether the process may write the existing file `path` (as opening it for writing
// would find).
bool may_write(const char* path);

// Whether a file renamed to `path` could not stand for the existing one: it has more than
// one name (hard links), or it is a mount point of its own (a bind-mounted file). Such a
// file is written over in place.
bool keeps_its_file(const char* path);

// Whether the file system of the existing file `path` has room for another file of its
// size (a second copy beside it); true when that cannot be told.
bool room_for_copy(const char* path);

// The bytes free to the caller on the file system that holds the regular file `file` is
// open on; false, *room untouched, for a device or a pipe and where that cannot be told.
bool file_system_room(std::FILE* file, std::uint64_t* room);

// Gives the new file `file` what a file at `path` has: owner, group, permissions, ACL and
// extended attributes (on Linux), or the permissions a new file there gets when `path`
// does not exist. False when any of it cannot be given (the file is then to be written
// over in place, which keeps all of it).
bool copy_metadata(std::FILE* file, const char* path);

// Flushes `file` and asks the system to start putting its bytes from `offset` on (`size`
// of them) on the disk, without waiting for them, so that a later sync_file has little
// left to wait for. Linux only; elsewhere nothing. The result is ignored: the sync tells
// any failure.
void start_writeback(std::FILE* file, std::uint64_t offset, std::uint64_t size);

// Asks the file system to set aside `size` bytes for `file` from its start, its length
// unchanged, so that the writes to come find their blocks allocated at once. Linux only;
// elsewhere nothing. The result is ignored: a system that cannot allocates as it writes.
void reserve_space(std::FILE* file, std::uint64_t size);

// Opens the existing file `path` for binary writing from its start without cutting it
// (its bytes stay until written over); null on failure.
std::FILE* open_to_write_over(const char* path);

// The length of the file `file` is open on, its buffer flushed first; false on failure.
bool length_of(std::FILE* file, std::uint64_t* size);

// Makes the file system hold room for `size` bytes of `file` from its start, so that
// writing them finds no full disk or file size limit: the blocks are allocated, its
// length and bytes unchanged (where the file system allocates no blocks ahead, its length
// grows to `size` with zero bytes; on Windows the length alone is grown). False on
// failure, with the file's length and bytes as they were. A copy-on-write file system
// (btrfs, ZFS) needs new blocks for bytes written over all the same.
bool secure_room(std::FILE* file, std::uint64_t size);

// Flushes `file` and cuts or extends it to `size` bytes; false on failure.
bool cut_to(std::FILE* file, std::uint64_t size);

// Removes the file at `path` that is open on `descriptor`, closing the descriptor first
// where the system removes no open file (Windows); safe inside a signal handler.
void remove_open_file(int descriptor, const char* path);

// Calls `cleanup` when the process is interrupted, then ends it as the interruption
// would: on Linux every signal whose default ends the process and that a user or the
// system sends (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGABRT), while SIGPIPE and SIGXFSZ are ignored so
// that the write they stop fails and the run says so; on Windows Ctrl-C, Ctrl-Break and
// closing the console. A signal ignored from the start stays ignored. `cleanup` must do
// only what a signal handler may (remove a file by a prepared name).
void on_interrupt(void (*cleanup)());

// Holds back the interruptions of on_interrupt until release_interrupts(): one that comes
// in between takes effect then.
void hold_interrupts();
void release_interrupts();

// The calls that the file policy makes of the system, as one interface that a test can
// replace with its own (in the manner of an error-injecting environment) to make any of
// them fail: those of the safe output, and the policy's own. Each forwards to the
// function of the same meaning above, or to the C library's (the opening of an input for
// reading), and a failed one leaves its cause in errno.
class FileCalls : public OutputCalls {
public:
    virtual std::FILE* open_for_reading(const char* path, const char* mode) {
        return std::fopen(path, mode);
    }
    virtual bool room_for_copy_of(const char* path) { return room_for_copy(path); }
    virtual bool room_of(std::FILE* file, std::uint64_t* room) {
        return file_system_room(file, room);
    }
    virtual bool copy_metadata_to(std::FILE* file, const char* path) {
        return copy_metadata(file, path);
    }
    virtual std::FILE* open_in_place(const char* path) { return open_to_write_over(path); }
    virtual bool length_and_rewind(std::FILE* file, std::uint64_t* size) {
        return length_of(file, size) && std::fseek(file, 0, SEEK_SET) == 0;
    }
    virtual bool secure_room_of(std::FILE* file, std::uint64_t size) {
        return secure_room(file, size);
    }
    virtual bool cut(std::FILE* file, std::uint64_t size) { return cut_to(file, size); }
};

// The calls in use: the system's, or those given to use_file_calls (null puts the
// system's back).
inline FileCalls& system_file_calls() {
    static FileCalls system;
    return system;
}
inline FileCalls*& file_calls_in_use() {
    static FileCalls* in_use = &system_file_calls();
    return in_use;
}
inline FileCalls& file_calls() { return *file_calls_in_use(); }
inline void use_file_calls(FileCalls* calls) {
    file_calls_in_use() = calls != nullptr ? calls : &system_file_calls();
}

}  // namespace zentrok
