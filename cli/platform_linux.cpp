#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/platform.h"

namespace zentrok {

namespace {

void (*interrupt_cleanup)() = nullptr;

void on_signal(int signal_number) {
    if (interrupt_cleanup != nullptr) interrupt_cleanup();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

}  // namespace

void place_process() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(1, &set);
    (void)sched_setaffinity(0, sizeof set, &set);
    // Above normal is one step up from normal; on Linux that is a lower nice value.
    (void)setpriority(PRIO_PROCESS, 0, -5);
}

int names_open_file(std::FILE* opened, const char*, const char* path) {
    struct stat open_stat;
    struct stat path_stat;
    if (fstat(fileno(opened), &open_stat) != 0 || stat(path, &path_stat) != 0) return 0;
    return open_stat.st_dev == path_stat.st_dev && open_stat.st_ino == path_stat.st_ino ? 1 : 0;
}

int written_in_place(const char* path) {
    struct stat path_stat;
    if (stat(path, &path_stat) == 0 && !S_ISREG(path_stat.st_mode)) return 1;
    // The names of descriptors live under /proc (/dev/fd is a link to /proc/self/fd).
    char resolved[PATH_MAX];
    const ssize_t length = readlink(path, resolved, sizeof resolved - 1);
    if (length > 0) {
        resolved[length] = '\0';
        if (std::strncmp(resolved, "/proc/", 6) == 0) return 1;
    }
    std::string folder(path);
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    return realpath(folder.c_str(), resolved) != nullptr && std::strncmp(resolved, "/proc/", 6) == 0
               ? 1
               : 0;
}

std::FILE* create_file_beside(const char* path, const char* tag, std::string* name) {
    std::string pattern = std::string(path) + "." + tag + "-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return nullptr;
    // mkstemp makes the file for its owner alone; the output gets what a new file there
    // would get, or what the file it replaces has.
    struct stat old_stat;
    mode_t mode = 0;
    if (stat(path, &old_stat) == 0) {
        mode = old_stat.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    std::FILE* file = fchmod(fd, mode) == 0 ? fdopen(fd, "wb+") : nullptr;
    if (file == nullptr) {
        close(fd);
        unlink(pattern.c_str());
        return nullptr;
    }
    *name = pattern;
    return file;
}

int sync_file(std::FILE* file) {
    if (std::fflush(file) != 0) return -1;
    return fsync(fileno(file)) == 0 ? 0 : -1;
}

int replace_file(const char* from, const char* to) {
    return std::rename(from, to) == 0 ? 0 : -1;
}

int remove_file(const char* path) {
    return unlink(path) == 0 ? 0 : -1;
}

void on_interrupt(void (*cleanup)()) {
    interrupt_cleanup = cleanup;
    // A signal ignored from the start (nohup, a background job) stays ignored.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous;
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        ::signal(signal_number, on_signal);
    }
}

}  // namespace zentrok
