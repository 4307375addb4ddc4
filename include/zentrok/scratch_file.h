// Scratch files: where a writer that holds more than its memory budget puts the rest.
#pragma once

#include <cstdio>

namespace zentrok {

// A caller's way to get an empty file for scratch: `open` gives one open for reading and
// writing in binary mode, or null when none can be made; `close` closes it and removes
// it. Each is called with `context`, from the thread that uses the writer.
struct ScratchOpener {
    std::FILE* (*open)(void* context);
    void (*close)(void* context, std::FILE* file);
    void* context;
};

// An opener of scratch files in the folder `folder` (its path, which stays the caller's
// and must outlive every use): each file is gone from the folder once closed, and also
// when the process ends without closing it where the system allows (on POSIX systems the
// name is removed as soon as the file is open). A null `folder` means the system's
// temporary folder: TMPDIR (on Windows TMP, else TEMP), else the system's own temporary
// file (std::tmpfile). Openers may be used on several threads at once.
ScratchOpener scratch_in_folder(const char* folder);

}  // namespace zentrok
