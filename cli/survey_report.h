// The survey report that a packing run prints once its list is read.
#pragma once

#include "compress/list_scan.h"

namespace zentrok {

// Prints the report, flushed after the dots:
//   "N Lychrels in file"
//   "N entries without a non-zero digit skipped." (only when there were any)
//   "Highest seed:" with byte 63, then bytes 14..0
//   a dot for every block, or for each share of a walk in shares (only when `packable`)
//   "\nEncoding will take N seeds (N blocks)\n\n", or beyond 64 bits
//   "\nEncoding will take more than 18446744073709551615 seeds\n\n".
void print_survey(const ListFigures& figures, bool packable);

}  // namespace zentrok
