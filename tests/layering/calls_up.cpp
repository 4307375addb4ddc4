// Linked with the objects of the bottom layers alone: a call of the record layer's finds
// no definition, as a call up from those layers would not.
#include <zentrok/search_record.h>

int main() { return zentrok::covers_number(zentrok::SearchRecord{}, "196", 3) ? 1 : 0; }
