/*
 * Maps a Status to a short fixed English text through one switch. The texts are string literals,
 * so the returned pointer stays valid for the whole run and is not to be freed.
 */
#include <zentrok/status.h>

namespace zentrok {

const char* status_text(Status status) {
    switch (status) {
        case Status::ok: return "ok";
        case Status::read_failed: return "read failed";
        case Status::write_failed: return "write failed";
        case Status::no_memory: return "out of memory";
        case Status::scratch_failed: return "scratch file failed";
        case Status::beyond_reach: return "class beyond 64-bit positions";
        case Status::too_many_classes: return "too many classes";
        case Status::not_in_order: return "class not in order";
        case Status::ended_before_numbers: return "list ended before its first number";
        case Status::outside_record: return "number outside the search record";
        case Status::too_short: return "file too short";
        case Status::digest_mismatch: return "digest mismatch";
        case Status::bad_lead: return "invalid lead byte";
        case Status::cut_code: return "code cut short";
        case Status::input_changed: return "input changed while read";
        case Status::damaged_blocks: return "damaged compact code stream";
    }
    // Reached by a value that meets no case, such as static_cast<Status>(-1), so the result is
    // never null.
    return "unknown status";
}

}  // namespace zentrok
