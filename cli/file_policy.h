// The program's rules for the files it is given: which inputs may be read, and an output
// that appears at its path only once it is complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <new>
#include <string>

#include "compress/position_store.h"
#include <zentrok/packed_file.h>
#include <zentrok/safe_output.h>
#include <zentrok/status.h>

#include "cli/outcome.h"

namespace zentrok {

// Runs `work`, which returns an Outcome: a failed allocation of the standard library's own
// (names, paths) that throws is a shortage like any other, told as no_memory.
template <typename Work>
Outcome telling_shortage(Work&& work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return Status::no_memory;
    }
}

// Memory of the program's own buffers comes from malloc, not new: a shortage is a null
// pointer, as at the tightest limits of the address space not even the exception of a
// failed new could be made (and the library's new without exceptions throws one inside).
struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` for reading with `mode` ("rb" or "rt"); "-" is the standard input. A
// regular file is accepted, and
// a pipe when `pipes` is true (a named pipe is told before it is opened, as opening one
// waits for a writer). Cause::input_open_failed when it cannot be opened,
// Status::no_memory when memory is short for that, Cause::input_unreadable for anything
// else (a device such as /dev/zero never ends).
Outcome open_input(const char* path, const char* mode, bool pipes, File* file);

// A packed file to read: a regular file, or a pipe (also "-" and a FIFO, which opening
// waits for a writer of) that is read to its end first, its bytes held in memory up to a
// bound and beyond it spooled to a file in the temporary folder, removed when the input
// goes, also when the process is interrupted.
class PackedInput {
public:
    PackedInput();
    ~PackedInput();
    PackedInput(const PackedInput&) = delete;
    PackedInput& operator=(const PackedInput&) = delete;

    // Opens `path` as open_input does with pipes allowed.
    Outcome open(const char* path);
    std::FILE* stream() const { return file_.get(); }
    bool piped() const { return piped_; }
    // After open() gave ok: reads a pipe to its end, holding up to `hold` bytes of its
    // code stream in memory; nothing for a regular file. ok, or what SpooledInput::take
    // gives (scratch_failed when the spool file cannot be made or written).
    Status take(std::size_t hold = kHeldCodeBytes);
    // After take() gave ok: a new reader of the file, over the copy of a pipe from its
    // start, over a regular file from where its stream stands.
    PackedReader reader() const;
    // The same reader made in `*reader`, which takes no memory of the free store's, holding
    // up to `hold` bytes of the code stream.
    void reader_into(std::optional<PackedReader>* reader, std::size_t hold) const;

private:
    struct Spool;
    File file_;
    bool piped_ = false;
    std::unique_ptr<Spool> spool_;
};

// Whether `output_path` names the file `input` is open on (opened from `input_path`).
bool output_names_input(std::FILE* input, const char* input_path, const char* output_path);

// Tells what the run's output left to say after the closing line: a complete copy of the
// new content kept (say_content_kept), a folder not synced after the rename
// (say_folder_not_synced), the temporary files that could not be removed ("Cannot remove
// the temporary file \"<name>\"."); then flushes the console and lets through an
// interruption held since an output was put in place. Each mode calls it once its
// closing line (or its failure) is printed.
void finish_run();

// What an output holds. A run never puts one kind in place of an existing file of the
// other: a mistyped argument would cost that file.
enum class Holds { packed_file, text_list };

// Whether an output that holds `holds` may replace what is at `path` (its symbolic links
// followed): Status::ok for nothing there, an empty file, a file of the same kind, a
// device, a pipe or the standard output, and for a file whose start cannot be read (the
// opening of the output then decides); Cause::output_other_kind for a regular file of
// the other kind. A packed file is one of at least its 512-byte info block that begins
// with the info text's fixed start; every other file counts as a list.
Outcome check_replaced_kind(const char* path, Holds holds);

// Whether `path` names a regular file that begins as a packed file does (either form):
// its 512-byte info block, opening with the info text's fixed start.
bool holds_packed_file(const char* path);

struct TemporarySlot;  // cli/temporary_files.h

// The output of a run. A regular file, or a path that does not exist yet, is written as
// a temporary file beside it ("<path>.zentrok-XXXXXX"), which is given the file's owner,
// group, permissions, ACL and extended attributes, replaces the path only on commit and
// is removed otherwise, also when the process is interrupted; whatever was at the path
// stays as it was until then. A symbolic link is followed: its target is replaced; a
// link that the kernel's rule for shared sticky folders refuses (may_follow_links) is
// refused. An existing file the caller may not write is refused. A file that a rename
// cannot stand for (several names, a mount point, an owner or attributes the process
// cannot give), whose folder takes no new file, whose file system has no room for a
// second copy, or that the rename fails for (on Windows, a file another program holds
// open) is written over in place, from a temporary file that holds the complete new
// content (in the temporary folder where none can be made beside it or there is no room
// there): that file is read from its start and the room of the whole new content secured
// in the existing file before a byte of it changes, so that any failure until then leaves
// it as it was; one after (a copy-on-write file system that fills) keeps the complete
// temporary file and tells its name (finish_run). A device, a pipe or the name of an
// open descriptor (/dev/fd/N) is written directly, and so is the standard output ("-",
// /dev/stdout, /dev/fd/1), the console then going to the standard error. Every call
// that fails leaves the system's reason in errno (0 where it has none).
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Cause::output_open_failed when the file cannot be created or may not be written,
    // Status::no_memory when memory is short for that.
    Outcome open(const char* path);
    // The same for an output that replaces nothing: Cause::output_exists when something
    // is at `path` (a dangling link too), and commit() then puts the file there only while
    // nothing is, giving Cause::output_exists if something appeared meanwhile.
    Outcome open_new(const char* path);
    std::FILE* stream() const { return file_; }
    // Starts the disk's writeback of `size` bytes from `offset`, already written to
    // stream(), when commit() is to sync the file: the sync then finds most of the
    // bytes on their way. Nothing for a file written directly, which is not synced.
    void start_writeback(std::uint64_t offset, std::uint64_t size);
    // Sets aside room for `size` bytes of the file to come, when it is a new file to be
    // synced and put in place; nothing for a file written directly.
    void reserve(std::uint64_t size);
    // The bytes free to the caller on the file system that stream() writes to; false,
    // *room untouched, for a device or a pipe and where the system cannot tell.
    bool room(std::uint64_t* room) const;
    // Writes out, syncs and closes the file and puts it at its path, then syncs the folder.
    // Status::write_failed when any of that but the folder's sync fails; the temporary
    // file is then removed (unless it holds the only complete copy, see above). A folder
    // that cannot be synced once the file is in place fails nothing: finish_run() tells it
    // after the closing line. Once the file is being put in place, interruptions wait for
    // finish_run().
    Outcome commit();

private:
    // The calls of the temporary file: the program's, its name kept in a slot that an
    // interruption removes, and its rename made with interruptions held.
    class Calls final : public OutputCalls {
    public:
        std::FILE* create_beside(const char* path, const char* tag, char* name, std::size_t room,
                                 int* descriptor) override;
        bool sync(std::FILE* file) override;
        bool close(std::FILE* file) override;
        bool replace(const char* from, const char* to) override;
        bool rename_new(const char* from, const char* to) override;
        bool sync_folder_of(const char* path) override;
        bool remove(const char* path) override;
        // Frees the slot, leaving the file where it is (in place, or kept).
        void forget();

    private:
        TemporarySlot* slot_ = nullptr;
    };

    Outcome open_temporary(const char* beside, Replace replace);
    Outcome open_in_temporary_folder();
    Status write_over(std::FILE* complete);

    std::FILE* file_ = nullptr;
    std::string target_;
    Calls calls_;
    std::optional<SafeOutput> temporary_;  // none when the path is written directly
    bool in_place_ = false;                // the temporary file is copied over the target
    bool new_only_ = false;                // the rename replaces nothing
    int write_error_ = 0;                  // the errno of a write that failed in a flush
};

// A packed file's bytes into an output, the writeback of each piece started as it is
// written, as unpacking does with its lines.
class OutputSink final : public ByteSink {
public:
    explicit OutputSink(OutputFile* output) : output_(output), file_(output->stream()) {}
    Status write(const std::uint8_t* bytes, std::size_t size) override;
    Status rewrite_head(const std::uint8_t* head, std::size_t size) override {
        return file_.rewrite_head(head, size);
    }

private:
    OutputFile* output_;
    FileSink file_;
    std::uint64_t written_ = 0;
};

// A scratch file for the packer's sorted runs beside `path` (in the temporary folder when
// `path` is a device or its folder takes no new file), removed when closed or when the
// process is interrupted.
struct ScratchBeside {
    const char* path;
    TemporarySlot* slot;
};
ScratchOpener scratch_beside(ScratchBeside* place);

}  // namespace zentrok
