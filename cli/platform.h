// What the utility asks of the operating system, behind one small layer with a
// Windows build and a Linux one.
#pragma once

#include <cstddef>

// Asks to run on logical processor 1 only, at one priority step above normal. Every
// result is ignored: a machine with one processor, or a user not allowed to raise the
// priority, runs the same.
void place_process();

// 1 when both paths name the same existing file, else 0.
int paths_name_same_file(const char* a, const char* b);

// Asks that the `size` bytes at `address` be backed by huge pages, which spares the
// page walks of a sweep over a large array. A hint only: where the system has no such
// pages, or refuses, nothing changes.
void advise_huge_pages(void* address, std::size_t size);
