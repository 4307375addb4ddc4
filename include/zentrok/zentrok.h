// The zentrok library: the list reader, the class arithmetic and packed files read and
// written by positions.
#pragma once

#include <zentrok/classes.h>
#include <zentrok/list_reader.h>
#include <zentrok/packed_file.h>
#include <zentrok/status.h>
