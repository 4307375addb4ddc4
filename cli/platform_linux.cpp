#include <sched.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "cli/platform.h"

void place_process() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(1, &set);
    (void)sched_setaffinity(0, sizeof set, &set);
    // Above normal is one step up from normal; on Linux that is a lower nice value.
    (void)setpriority(PRIO_PROCESS, 0, -5);
}

int paths_name_same_file(const char* a, const char* b) {
    struct stat sa;
    struct stat sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
}

std::FILE* create_file_beside(const char* path, const char* tag, std::string* name) {
    std::string pattern = std::string(path) + "." + tag + "-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb+");
    if (file == nullptr) {
        close(fd);
        unlink(pattern.c_str());
        return nullptr;
    }
    *name = pattern;
    return file;
}
