// The zentrok library: the list reader, the class arithmetic and the member walks, packed
// files read and written by positions, sorted or not, their set algebra, what their
// positions tell (the classes per digit count, membership, the members of their classes),
// and the record of what a search covered.
#pragma once

#include <zentrok/classes.h>
#include <zentrok/combine.h>
#include <zentrok/combine_records.h>
#include <zentrok/count128.h>
#include <zentrok/query.h>
#include <zentrok/list_reader.h>
#include <zentrok/packed_file.h>
#include <zentrok/position_source.h>
#include <zentrok/record_coverage.h>
#include <zentrok/scratch_file.h>
#include <zentrok/search_record.h>
#include <zentrok/status.h>
#include <zentrok/unsorted_writer.h>
#include <zentrok/version.h>
