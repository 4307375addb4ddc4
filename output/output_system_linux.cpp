#include "output/output_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace zentrok {

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::FILE* create_file_beside(const char* path, const char* tag, char* name, std::size_t room,
                              int* descriptor) {
    const std::string suffix = std::string(".") + tag + "-XXXXXX";
    std::string pattern = path + suffix;
    const char* leaf = std::strrchr(path, '/');
    leaf = leaf != nullptr ? leaf + 1 : path;
    if (std::strlen(leaf) + suffix.size() > NAME_MAX || pattern.size() >= PATH_MAX) {
        const std::string folder = folder_of(path);
        pattern = (folder == "/" ? "" : folder) + "/" + suffix;
    }
    if (pattern.size() >= room) return nullptr;
    std::memcpy(name, pattern.c_str(), pattern.size() + 1);
    const int fd = mkstemp(name);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb+");
    if (file == nullptr) {
        const int cause = errno;  // a shortage of memory is told as such
        close(fd);
        unlink(name);
        errno = cause;
        return nullptr;
    }
    *descriptor = fd;
    return file;
}

bool sync_file(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    return fsync(fileno(file)) == 0;
}

bool sync_folder(const char* path) {
    const int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // A file system that cannot sync a folder (EINVAL) keeps its entries its own way.
    const bool synced = fsync(fd) == 0 || errno == EINVAL;
    const int cause = errno;
    close(fd);
    errno = cause;
    return synced;
}

bool replace_file(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}

bool rename_to_new(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    // A file system without the flag: a second name, which no existing file can take,
    // then the temporary name removed.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (link(from, to) != 0) return false;
    unlink(from);
    return true;
}

bool remove_file(const char* path) {
    return unlink(path) == 0;
}

}  // namespace zentrok
