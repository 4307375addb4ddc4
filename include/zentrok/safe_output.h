// An output that appears at its path only once complete: written as a temporary file
// beside the path, which commit() syncs, renames over the path and whose folder it then
// syncs, and which is removed unless committed. A reader of the path sees the old file or
// the whole new one, never a part, also when the process is interrupted or the machine
// loses power (save for a temporary file that an interruption leaves beside the path).
//
// An output is used by one thread at a time; outputs of distinct paths may be used on
// several threads at once when their calls are (the system's are).
#pragma once

#include <cstddef>
#include <cstdio>

#include <zentrok/packed_file.h>
#include <zentrok/status.h>

namespace zentrok {

// The calls a safe output makes of the system, as one interface that a caller may replace
// with its own: to keep the name of a temporary file where a signal handler finds it, or
// to make any call fail in a test. Each default is the system's; a failed call leaves its
// cause in errno.
class OutputCalls {
public:
    virtual ~OutputCalls() = default;
    // Creates a new file for binary reading and writing, readable and writable by its
    // owner alone, named `path` + "." + `tag` + "-" and a suffix that no file there has
    // yet; where that name would be too long, "." + `tag` + "-" and the suffix in the
    // folder of `path`. The name is written into `name` (`room` bytes) before the file is
    // made, so that a signal handler can find it as soon as the file exists. Returns null
    // when none can be made; *descriptor receives the file's descriptor.
    virtual std::FILE* create_beside(const char* path, const char* tag, char* name,
                                     std::size_t room, int* descriptor);
    // Flushes `file` and has the system put its bytes on the disk.
    virtual bool sync(std::FILE* file);
    virtual bool close(std::FILE* file);
    // Renames `from` over `to`, replacing whatever is there in one step.
    virtual bool replace(const char* from, const char* to);
    // Renames `from` to `to` only while nothing is at `to`, in one step: false when
    // something is there, which stays as it was.
    virtual bool rename_new(const char* from, const char* to);
    // Has the system put the entries of the folder of `path` on the disk, so that a rename
    // into it survives a power cut.
    virtual bool sync_folder_of(const char* path);
    virtual bool remove(const char* path);
};

// Whether commit() may put the new file in place of something at its path.
enum class Replace { no, yes };

class SafeOutput {
public:
    // `calls` (the system's when null) stays the caller's and must outlive the output.
    explicit SafeOutput(OutputCalls* calls = nullptr);
    // Closes the temporary file and removes it, unless committed (or kept).
    ~SafeOutput();
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    // Creates the temporary file beside `path` (create_beside with `tag`), which stream()
    // then writes. ok; output_exists when `replace` is no and something is at `path` (a
    // dangling link too); write_failed when the file cannot be made (errno tells why);
    // no_memory. Call it once.
    Status open(const char* path, Replace replace = Replace::no, const char* tag = "zentrok");
    // After open() gave ok and until commit(): the temporary file, open for binary
    // reading and writing at offset 0, and a sink of a packed file's bytes over it.
    std::FILE* stream() const { return file_; }
    ByteSink* sink() { return &sink_; }
    // The temporary file's name once open() gave ok, while the output holds it; null
    // before, and once it is in place, removed or kept.
    const char* temporary_name() const;

    // finish() then place(): ok once the new file is at its path.
    Status commit();
    // Flushes, syncs and closes the temporary file, which then holds the whole content at
    // its name. ok; write_failed when a write of the stream failed earlier (its error
    // indicator set) or any of these fails: the temporary file is removed when the output
    // goes. Call it once, after open() gave ok; write_failed otherwise.
    Status finish();
    // After finish() gave ok: renames the temporary file to the path (over what is there
    // only when open() was told Replace::yes), then syncs the folder. ok once the file is
    // at its path, even when the folder's sync failed (folder_synced());
    // output_exists when the rename found something at the path that it may not replace;
    // write_failed when it failed otherwise: the complete temporary file stays until the
    // output goes (or keep()), so that a caller may put its content in place another way.
    Status place();
    // After place() gave ok: whether the folder was synced, and else the errno of its
    // failure (the file is in place, less sure to outlast a power cut).
    bool folder_synced() const { return folder_synced_; }
    int folder_error() const { return folder_error_; }
    // Leaves the temporary file where it is when the output goes (a caller keeps a copy of
    // the content there); its stream, when still open, is closed.
    void keep();

private:
    OutputCalls* calls_;
    std::FILE* file_ = nullptr;
    FileSink sink_{nullptr};
    // The path and the temporary file's name, in one block of malloc's.
    char* names_ = nullptr;
    const char* target_ = nullptr;
    Replace replace_ = Replace::no;
    bool held_ = false;  // the temporary file is the output's to remove
    bool finished_ = false;
    bool folder_synced_ = false;
    int folder_error_ = 0;
};

}  // namespace zentrok
