// Scratch files in a folder the caller names, removed from it at once where the system
// lets an open file lose its name, else when closed.
#include <zentrok/scratch_file.h>

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace zentrok {

namespace {

constexpr char kScratchName[] = "zentrok-scratch-XXXXXX";

// The variables that name the system's temporary folder, in the order asked.
#ifdef _WIN32
constexpr const char* kTemporaryFolderVariables[] = {"TMP", "TEMP"};
#else
constexpr const char* kTemporaryFolderVariables[] = {"TMPDIR"};
#endif

// The system's temporary folder, or null where none is named.
const char* temporary_folder() {
    for (const char* variable : kTemporaryFolderVariables) {
        const char* folder = std::getenv(variable);
        if (folder != nullptr && *folder != '\0') return folder;
    }
    return nullptr;
}

std::FILE* open_in_folder(const char* folder) {
    if (folder == nullptr) folder = temporary_folder();
    if (folder == nullptr) return std::tmpfile();
    std::string name;
    try {
        name = folder;
        if (!name.empty() && name.back() != '/' && name.back() != '\\') name.push_back('/');
        name += kScratchName;
    } catch (...) {
        return nullptr;
    }
#ifdef _WIN32
    // A name not yet taken, created exclusively, deleted by the system when closed.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string candidate = name;
        if (_mktemp_s(candidate.data(), candidate.size() + 1) != 0) return nullptr;
        int descriptor = -1;
        if (_sopen_s(&descriptor, candidate.c_str(),
                     _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, _SH_DENYNO,
                     _S_IREAD | _S_IWRITE) != 0) {
            continue;
        }
        std::FILE* file = _fdopen(descriptor, "w+b");
        if (file == nullptr) _close(descriptor);
        return file;
    }
    return nullptr;
#else
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) return nullptr;
    unlink(name.c_str());
    std::FILE* file = fdopen(descriptor, "w+b");
    if (file == nullptr) close(descriptor);
    return file;
#endif
}

std::FILE* open_scratch(void* context) {
    return open_in_folder(static_cast<const char*>(context));
}

void close_scratch(void*, std::FILE* file) { std::fclose(file); }

}  // namespace

ScratchOpener scratch_in_folder(const char* folder) {
    return ScratchOpener{open_scratch, close_scratch, const_cast<char*>(folder)};
}

}  // namespace zentrok
