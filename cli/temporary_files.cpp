#include "cli/temporary_files.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "cli/platform.h"

namespace zentrok {

namespace {

constexpr int kTemporarySlots = 2;
TemporarySlot temporary_slots[kTemporarySlots];
std::atomic<TemporarySlot*> more_slots{nullptr};

// The temporary files that could not be removed, told after the closing line.
std::vector<std::string> files_left;

void remove_temporaries() {
    for (TemporarySlot& slot : temporary_slots) {
        if (slot.published != 0) remove_open_file(slot.descriptor, slot.name);
    }
    for (TemporarySlot* slot = more_slots.load(); slot != nullptr; slot = slot->next.load()) {
        if (slot->published != 0) remove_open_file(slot->descriptor, slot->name);
    }
}

// A slot that no file uses, or null when memory is short for a new one.
TemporarySlot* take_slot() {
    for (TemporarySlot& slot : temporary_slots) {
        if (!slot.taken) {
            slot.taken = true;
            return &slot;
        }
    }
    for (TemporarySlot* slot = more_slots.load(); slot != nullptr; slot = slot->next.load()) {
        if (!slot->taken) {
            slot->taken = true;
            return slot;
        }
    }
    auto* slot = new (std::nothrow) TemporarySlot{};
    if (slot == nullptr) return nullptr;
    slot->taken = true;
    slot->next.store(more_slots.load());
    more_slots.store(slot);
    return slot;
}

void publish(TemporarySlot* slot, int descriptor) {
    slot->descriptor = descriptor;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot->published = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}


}  // namespace

void install_interrupts() {
    static bool installed = false;
    if (!installed) {
        on_interrupt(remove_temporaries);
        installed = true;
    }
}

// Makes a temporary file beside `path` in a free slot, published; null when none can be
// made.
std::FILE* create_temporary(const char* path, const char* tag, TemporarySlot** made) {
    TemporarySlot* slot = take_slot();
    if (slot == nullptr) return nullptr;
    int descriptor = -1;
    // An interruption between the file's making and its publishing would leave it: it
    // waits until the file is published. No file is made while an output is being put in
    // place, when interruptions wait already.
    hold_interrupts();
    errno = 0;
    std::FILE* file = file_calls().create_beside(path, tag, slot->name, kNameRoom, &descriptor);
    if (file != nullptr) publish(slot, descriptor);
    const int cause = errno;
    release_interrupts();
    errno = cause;
    if (file == nullptr) {
        slot->taken = false;
        return nullptr;
    }
    *made = slot;
    return file;
}

// The same in the temporary folder (TMPDIR, else the system's).
std::FILE* create_in_temporary_folder(const char* tag, TemporarySlot** made) {
    const std::string stem = temporary_folder_stem();
    return stem.empty() ? nullptr : create_temporary(stem.c_str(), tag, made);
}

std::string temporary_folder_stem() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        errno = error.value();
        return {};
    }
    return (folder / "zentrok").string();
}

// Frees `slot`, leaving its file where it is.
void forget_temporary(TemporarySlot* slot) {
    slot->published = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot->taken = false;
}

void remove_temporary(TemporarySlot* slot) {
    if (!file_calls().remove(slot->name)) files_left.emplace_back(slot->name);
    forget_temporary(slot);
}

void say_temporaries_left() {
    for (const std::string& name : files_left) {
        std::printf("Cannot remove the temporary file \"%s\".\n", name.c_str());
    }
    files_left.clear();
}

}  // namespace zentrok
