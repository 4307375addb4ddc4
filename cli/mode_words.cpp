/*
 * Gives each mode one constant record of the words and flags in which its messages differ. A
 * record names just what departs from the defaults in ModeWords, so a flag left out is false,
 * `reading` is "read" and `limit` is Limit::output. The records are constexpr statics, so the
 * reference returned stays valid for the whole run and callers neither copy nor free it.
 */
#include "cli/mode_words.h"

namespace zentrok {

const ModeWords& words_of(Mode mode) {
    static constexpr ModeWords kPacking{.verb = "pack", .shortage = "pack",
                                        .shortage_of_output = true, .writes_packed = true,
                                        .packs_list = true, .limit = Limit::standard_list};
    // Differs from kPacking in `limit` alone: too many classes are told against kMaxCompactCount,
    // not kMaxCount.
    static constexpr ModeWords kCompacting{.verb = "pack", .shortage = "pack",
                                           .shortage_of_output = true, .writes_packed = true,
                                           .packs_list = true, .limit = Limit::compact_list};
    // `shortage_of_output` stays false, so the phrase is completed by the input's name: Not enough
    // memory to write the compact form of "<input>".
    static constexpr ModeWords kToCompact{.verb = "convert",
                                          .shortage = "write the compact form of",
                                          .writes_packed = true, .limit = Limit::standard_file,
                                          .mismatch_writes_nothing = true};
    static constexpr ModeWords kToStandard{.verb = "convert",
                                           .shortage = "write the standard form of",
                                           .writes_packed = true, .limit = Limit::standard_file,
                                           .mismatch_writes_nothing = true};
    // The one record with its own `reading`: an input that changes is told as changed while it was
    // being unpacked.
    static constexpr ModeWords kUnpacking{.verb = "unpack", .shortage = "unpack",
                                          .reading = "unpacked"};
    static constexpr ModeWords kListing{.verb = "check", .shortage = "check",
                                        .digest_told = true};
    static constexpr ModeWords kQuerying{.verb = "query", .shortage = "query",
                                         .digest_told = true};
    static constexpr ModeWords kMembers{.verb = "write the members of",
                                        .shortage = "write the members of",
                                        .mismatch_writes_nothing = true};
    static constexpr ModeWords kWorkList{.verb = "write", .shortage = "write",
                                         .shortage_of_output = true};
    // The shortage ends in "into" because the output's name follows it: Not enough memory to merge
    // into "<output>".
    static constexpr ModeWords kMerging{.verb = "merge", .shortage = "merge into",
                                        .shortage_of_output = true, .writes_packed = true,
                                        .several_inputs = true};
    static constexpr ModeWords kIntersecting{.verb = "intersect", .shortage = "intersect into",
                                             .shortage_of_output = true, .writes_packed = true,
                                             .several_inputs = true};
    static constexpr ModeWords kSubtracting{.verb = "subtract", .shortage = "subtract into",
                                            .shortage_of_output = true, .writes_packed = true,
                                            .several_inputs = true};
    // Without a default label, a compiler that warns of unhandled enumerators can point out a Mode
    // added without its record.
    switch (mode) {
        case Mode::a: return kPacking;
        case Mode::c: return kCompacting;
        case Mode::c_of_packed: return kToCompact;
        case Mode::s: return kToStandard;
        case Mode::d: return kUnpacking;
        case Mode::l: return kListing;
        case Mode::q: return kQuerying;
        case Mode::e: return kMembers;
        case Mode::w: return kWorkList;
        case Mode::m: return kMerging;
        case Mode::i: return kIntersecting;
        case Mode::x: return kSubtracting;
    }
    // Reached just by a value that is no enumerator; the function still returns a valid record
    // then.
    return kPacking;
}

}  // namespace zentrok
