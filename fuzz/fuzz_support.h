// What the fuzz targets share: files held in memory (memfd), so that a target leaves
// nothing behind whatever it is fed, and the console of the drivers caught in memory.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_support {

// One anonymous in-memory file for the whole process, reused for every input.
class MemoryFile {
  public:
    explicit MemoryFile(const char* name) : fd_(memfd_create(name, 0)) {
        if (fd_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // The path under which the drivers open it like any file.
    const char* path() const { return path_.c_str(); }

    void assign(const std::uint8_t* data, std::size_t size) {
        if (ftruncate(fd_, 0) != 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
    }
    void assign(const std::string& bytes) {
        assign(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }

    std::string contents() const {
        std::string bytes;
        char chunk[65536];
        off_t at = 0;
        for (;;) {
            const ssize_t n = pread(fd_, chunk, sizeof chunk, at);
            if (n <= 0) break;
            bytes.append(chunk, static_cast<std::size_t>(n));
            at += n;
        }
        return bytes;
    }

    // A stream of its own over the file, positioned at its start.
    std::FILE* open(const char* mode) const { return std::fopen(path_.c_str(), mode); }

  private:
    int fd_;
    std::string path_;
};

// A file in a folder of its own under /tmp: the drivers write their outputs as a
// temporary file beside the path and rename it, which a memory file's path cannot take.
class FolderFile {
  public:
    explicit FolderFile(const char* name) {
        char pattern[] = "/tmp/zentrok-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        folder_ = pattern;
        path_ = folder_ + "/" + name;
    }
    ~FolderFile() {
        std::remove(path_.c_str());
        rmdir(folder_.c_str());
    }
    FolderFile(const FolderFile&) = delete;
    FolderFile& operator=(const FolderFile&) = delete;

    const char* path() const { return path_.c_str(); }

    void assign(const std::string& bytes) {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            std::abort();
        }
        std::fclose(file);
    }

    // The file's bytes; empty when there is no file.
    std::string contents() const {
        std::string bytes;
        std::FILE* file = std::fopen(path_.c_str(), "rb");
        if (file == nullptr) return bytes;
        char chunk[65536];
        std::size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
        std::fclose(file);
        return bytes;
    }

  private:
    std::string folder_;
    std::string path_;
};

// Standard output goes into a memory file, so that the drivers' reports can be checked
// and do not flood the fuzzer's log.
class CapturedConsole {
  public:
    CapturedConsole() : file_("zentrok-console") {
        std::fflush(stdout);
        const int fd = ::open(file_.path(), O_WRONLY);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) std::abort();
        close(fd);
    }

    // What was printed since the last call.
    std::string take() {
        std::fflush(stdout);
        std::string text = file_.contents();
        file_.assign(nullptr, 0);
        lseek(STDOUT_FILENO, 0, SEEK_SET);
        return text;
    }

  private:
    MemoryFile file_;
};

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace fuzz_support
