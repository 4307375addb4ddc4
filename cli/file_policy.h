// The program's rules for the files it is given: which inputs may be read, and an output
// that appears at its path only once it is complete.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "compress/position_store.h"
#include <zentrok/status.h>

namespace zentrok {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` for reading with `mode` ("rb" or "rt"). A regular file is accepted, and
// a pipe when `pipes` is true (a named pipe is told before it is opened, as opening one
// waits for a writer). Status::input_open_failed when it cannot be opened,
// Status::input_unreadable for anything else (a device such as /dev/zero never ends).
Status open_input(const char* path, const char* mode, bool pipes, File* file);

// Whether `output_path` names the file `input` is open on (opened from `input_path`).
bool output_names_input(std::FILE* input, const char* input_path, const char* output_path);

// The output of a run. A regular file, or a path that does not exist yet, is written as
// a temporary file beside it ("<path>.zentrok-XXXXXX"), which replaces the path only on
// commit and is removed otherwise, also when the process is interrupted; whatever was
// at the path stays as it was until then. A device, a pipe or the name of an open
// descriptor (/dev/fd/N) is written directly.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Status::output_open_failed when the file cannot be created.
    Status open(const char* path);
    std::FILE* stream() const { return file_; }
    // Writes out, syncs and closes the file and puts it at its path.
    // Status::write_failed when any of that fails; the temporary file is then removed.
    Status commit();

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string temporary_;  // empty when the path is written directly
};

// A scratch file for the packer's sorted runs beside `path`, removed when closed or when
// the process is interrupted.
struct ScratchBeside {
    const char* path;
    std::string name;
};
ScratchOpener scratch_beside(ScratchBeside* place);

}  // namespace zentrok
