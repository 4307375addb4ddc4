// The temporary files of a run, which an interruption removes: each made in a slot whose
// name a signal handler may read, and removed with it.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string>

namespace zentrok {

// The temporary files that an interruption must remove. A slot's name is written before
// its file is made and published once the file exists; the handler reads only published
// slots, and a slot is unpublished before its name changes. A signal handler may not
// allocate, so the names live here: two slots for an output and its runs, and more, made
// as a run needs them (an input spooled for each pipe), linked in once whole and never
// freed, so that the handler may walk them at any time.
constexpr std::size_t kNameRoom = 4096;
struct TemporarySlot {
    char name[kNameRoom];
    volatile std::sig_atomic_t published;
    volatile std::sig_atomic_t descriptor;
    bool taken;
    std::atomic<TemporarySlot*> next;
};

// Makes the handler of interruptions remove the published temporary files; once a run.
void install_interrupts();

// Makes a temporary file beside `path` ("<path>.<tag>-XXXXXX") in a free slot, published
// in *made; null, with errno, when none can be made.
std::FILE* create_temporary(const char* path, const char* tag, TemporarySlot** made);

// The same in the temporary folder (TMPDIR, else the system's).
std::FILE* create_in_temporary_folder(const char* tag, TemporarySlot** made);

// The path "zentrok" in the temporary folder, beside which its temporary files go; empty,
// with errno, when the system names no temporary folder.
std::string temporary_folder_stem();

// Frees `slot`, leaving its file where it is (renamed into place, or kept).
void forget_temporary(TemporarySlot* slot);

// Removes the file of `slot` and frees the slot, noting its name when that fails.
void remove_temporary(TemporarySlot* slot);

// After the closing line: "Cannot remove the temporary file \"<name>\"." for each file
// that could not be removed, then forgets them.
void say_temporaries_left();

}  // namespace zentrok
