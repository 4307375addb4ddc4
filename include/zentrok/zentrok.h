// The zentrok library: the list reader, the class arithmetic and the member walks, and
// packed files read and written by positions, sorted or not.
#pragma once

#include <zentrok/classes.h>
#include <zentrok/count128.h>
#include <zentrok/list_reader.h>
#include <zentrok/packed_file.h>
#include <zentrok/scratch_file.h>
#include <zentrok/status.h>
#include <zentrok/unsorted_writer.h>
#include <zentrok/version.h>
