#include "output/output_system.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace zentrok {

// The KERNEL32 services we ask for, declared here by their documented signatures so that
// no platform header is needed.
extern "C" {
__declspec(dllimport) int __stdcall MoveFileExA(const char* from, const char* to,
                                                unsigned long flags);
__declspec(dllimport) int __stdcall DeleteFileA(const char* path);
}

namespace {

constexpr unsigned long kMoveFileReplaceExisting = 0x1;
constexpr unsigned long kMoveFileWriteThrough = 0x8;

}  // namespace

std::FILE* create_file_beside(const char* path, const char* tag, char* name, std::size_t room,
                              int* descriptor) {
    // The C library's exclusive create: a name taken by another file fails and the next
    // suffix is tried.
    static unsigned counter = 0;
    const unsigned seed = static_cast<unsigned>(_getpid()) * 2654435761u;
    const std::string stem = std::string(path) + "." + tag + "-";
    if (stem.size() + 7 > room) return nullptr;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::snprintf(name, room, "%s%06X", stem.c_str(), (seed + ++counter * 40503u) & 0xFFFFFFu);
        const int fd = _open(name, _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        std::FILE* file = _fdopen(fd, "wb+");
        if (file == nullptr) {
            const int cause = errno;  // a shortage of memory is told as such
            _close(fd);
            std::remove(name);
            errno = cause;
            return nullptr;
        }
        *descriptor = fd;
        return file;
    }
    return nullptr;
}

bool sync_file(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    return _commit(_fileno(file)) == 0;
}

bool sync_folder(const char*) {
    // The rename is made with MOVEFILE_WRITE_THROUGH: it is on the disk when it returns.
    return true;
}

bool replace_file(const char* from, const char* to) {
    return MoveFileExA(from, to, kMoveFileReplaceExisting | kMoveFileWriteThrough) != 0;
}

bool rename_to_new(const char* from, const char* to) {
    // Without the flag to replace, the move fails where a file exists.
    return MoveFileExA(from, to, kMoveFileWriteThrough) != 0;
}

bool remove_file(const char* path) {
    return DeleteFileA(path) != 0;
}

}  // namespace zentrok
