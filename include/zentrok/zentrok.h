// The zentrok library: the list reader, the class arithmetic, packed files read and
// written by positions, their set algebra, and what their positions tell (the classes per
// digit count, membership, the members of their classes).
#pragma once

#include <zentrok/classes.h>
#include <zentrok/combine.h>
#include <zentrok/inspect.h>
#include <zentrok/list_reader.h>
#include <zentrok/packed_file.h>
#include <zentrok/position_source.h>
#include <zentrok/status.h>
