// What the utility asks of the operating system, behind one small layer with a
// Windows build and a Linux one.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Asks to run on logical processor 1 only, at one priority step above normal. Every
// result is ignored: a machine with one processor, or a user not allowed to raise the
// priority, runs the same.
void place_process();

// 1 when both paths name the same existing file, else 0.
int paths_name_same_file(const char* a, const char* b);

// Creates a new file in the folder of `path`, named `path` + "." + `tag` + "-" and a
// suffix that no file there has yet, open for binary reading and writing. Returns null
// when none can be made; *name receives the name it made.
std::FILE* create_file_beside(const char* path, const char* tag, std::string* name);
