#include "cli/file_policy.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/platform.h"

namespace zentrok {

namespace {

// The temporary files that an interruption must remove, by names prepared beforehand: a
// signal handler may not allocate.
constexpr std::size_t kNameRoom = 4096;
constexpr int kTemporarySlots = 2;
char temporary_names[kTemporarySlots][kNameRoom];

void remove_temporaries() {
    for (char* name : temporary_names) {
        if (name[0] != '\0') remove_file(name);
    }
}

// Notes `name` for removal on interruption. Without a free slot, or for a name that does
// not fit, the file is only removed by the run itself.
void note_temporary(const std::string& name) {
    static bool installed = false;
    if (!installed) {
        on_interrupt(remove_temporaries);
        installed = true;
    }
    if (name.size() >= kNameRoom) return;
    for (char* slot : temporary_names) {
        if (slot[0] == '\0') {
            std::memcpy(slot, name.c_str(), name.size() + 1);
            return;
        }
    }
}

void forget_temporary(const std::string& name) {
    for (char* slot : temporary_names) {
        if (name == slot) slot[0] = '\0';
    }
}

void remove_temporary(const std::string& name) {
    forget_temporary(name);
    std::remove(name.c_str());
}

}  // namespace

Status open_input(const char* path, const char* mode, bool pipes, File* file) {
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::status(path, error).type();
    const bool pipe = type == std::filesystem::file_type::fifo;
    if (pipe && !pipes) return Status::input_unreadable;
    file->reset(std::fopen(path, mode));
    if (!*file) return Status::input_open_failed;
    if (type != std::filesystem::file_type::regular && !pipe) return Status::input_unreadable;
    return Status::ok;
}

bool output_names_input(std::FILE* input, const char* input_path, const char* output_path) {
    return names_open_file(input, input_path, output_path);
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (!temporary_.empty()) remove_temporary(temporary_);
}

Status OutputFile::open(const char* path) {
    path_ = path;
    if (written_in_place(path)) {
        file_ = std::fopen(path, "wb");
        return file_ != nullptr ? Status::ok : Status::output_open_failed;
    }
    std::string name;
    file_ = create_file_beside(path, "zentrok", &name);
    if (file_ == nullptr) return Status::output_open_failed;
    temporary_ = name;
    note_temporary(temporary_);
    return Status::ok;
}

Status OutputFile::commit() {
    std::FILE* file = file_;
    file_ = nullptr;
    if (temporary_.empty()) {
        const bool flushed = std::fflush(file) == 0;
        return std::fclose(file) == 0 && flushed ? Status::ok : Status::write_failed;
    }
    const bool synced = sync_file(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (!synced || !closed || replace_file(temporary_.c_str(), path_.c_str()) != 0) {
        return Status::write_failed;
    }
    forget_temporary(temporary_);
    temporary_.clear();
    return Status::ok;
}

ScratchOpener scratch_beside(ScratchBeside* place) {
    const auto open = [](void* context) -> std::FILE* {
        auto* scratch = static_cast<ScratchBeside*>(context);
        std::FILE* file = create_file_beside(scratch->path, "runs", &scratch->name);
        if (file != nullptr) note_temporary(scratch->name);
        return file;
    };
    const auto close = [](void* context, std::FILE* file) {
        std::fclose(file);
        remove_temporary(static_cast<ScratchBeside*>(context)->name);
    };
    return ScratchOpener{open, close, place};
}

}  // namespace zentrok
