// Mistakes made with the lists given to pack, as the built program tells them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <zentrok/classes.h>

#include "format/packed_file.h"
#include "tests/test_support.h"

using test_support::file_exists;
using test_support::read_file;
using test_support::run_zentrok;
using test_support::TempDir;
using test_support::write_file;
using namespace std::string_literals;

namespace {

// Both paths go between single quotes, so spaces in them are harmless and an empty output still
// reaches the program as an argument of its own. A path must not hold a single quote itself, as
// that would end the quoting early.
std::string pack_command(const std::string& list, const std::string& output) {
    return "a '" + list + "' '" + output + "'";
}

// The files of a folder other than `kept`.
int other_files(const TempDir& dir, const std::string& kept) {
    int count = 0;
    // Looks at the top level of the folder alone and counts folders as well as files. The list a
    // test wrote there counts too, so a run that leaves nothing behind gives 1, not 0.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename() != kept) ++count;
    }
    return count;
}

}  // namespace

TEST(ListMistakes, PackedAndCompressedFilesAreRefusedBeforeTheOutputIsTouched) {
    // Each made by its tool from "196\n295\n".
    const struct {
        const char* what;
        // The literals carry the s suffix because several hold zero bytes; without it the string
        // would end at the first of them and the list would be cut short.
        std::string bytes;
        // What must follow the quoted path and its colon directly. It is matched as a beginning,
        // so the gzip text can stop before the rest of its command line.
        std::string message;
    } cases[] = {
        {"gzip",
         "\x1f\x8b\x08\x08\xd9\x7a\x2d\x6b\x00\x03\x6c\x2e\x74\x78\x74\x00\x33\xb4\x34\xe3\x32"
         "\xb2\x34\xe5\x02\x00\x87\x55\x51\xba\x08\x00\x00\x00"s,
         "it is compressed with gzip, not a list. Decompress it first, for example through a "
         "pipe:\ngzip -dc "},
        {"xz",
         "\xfd\x37\x7a\x58\x5a\x00\x00\x04\xe6\xd6\xb4\x46\x02\x00\x21\x01\x16\x00\x00\x00\x74"
         "\x2f\xe5\xa3\x01\x00\x07\x31\x39\x36\x0a\x32\x39\x35\x0a\x00\x18\xd1\x0f\x10\x51\x2b"
         "\x72\xfc\x00\x01\x20\x08\xbb\x19\xd9\xbb\x1f\xb6\xf3\x7d\x01\x00\x00\x00\x00\x04\x59"
         "\x5a"s,
         "it is compressed with xz, not a list."},
        {"zstd",
         "\x28\xb5\x2f\xfd\x24\x08\x41\x00\x00\x31\x39\x36\x0a\x32\x39\x35\x0a\x1f\xae\xfa\xe2"s,
         "it is compressed with zstd, not a list."},
        {"bzip2",
         "\x42\x5a\x68\x39\x31\x41\x59\x26\x53\x59\x7a\xea\x97\x42\x00\x00\x01\x48\x00\x00\x10"
         "\x33\x20\x20\x00\x21\xa6\x99\xa0\xc0\x25\xf4\x20\xc2\xee\x48\xa7\x0a\x12\x0f\x5d\x52"
         "\xe8\x40"s,
         "it is compressed with bzip2, not a list."},
        {"packed", test_support::packed_file(test_support::codes_of({195, 98}), 2),
         "it is a packed file, not a list. Unpack it with d.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string list = dir.file("list");
        const std::string output = dir.file("out.ztk");
        write_file(list, c.bytes);
        // The output exists beforehand with known content, so opening it for writing, even without
        // writing a byte, would show as a lost "kept".
        write_file(output, "kept");
        int status = -1;
        const std::string console = run_zentrok(pack_command(list, output), &status);
        // A refusal still ends with exit status 0. The console text is therefore the thing that
        // tells a refused list from a packed one, here and in the other tests.
        EXPECT_EQ(status, 0);
        EXPECT_NE(console.find("Cannot pack \"" + list + "\": " + c.message), std::string::npos)
            << console;
        // This is the count line of the survey. Its absence shows that the list was refused before
        // any of its bytes were taken as numbers and reported.
        EXPECT_EQ(console.find("Lychrels in file"), std::string::npos) << console;
        EXPECT_EQ(read_file(output), "kept");
        EXPECT_EQ(other_files(dir, "out.ztk"), 1);  // the list; no temporary file is left
    }
}

TEST(ListMistakes, TextThatOnlyBeginsLikeASignatureIsPacked) {
    TempDir dir;
    write_file(dir.file("list"), "BZh9 and 196\n\x1f\n295\n"s);
    int status = -1;
    const std::string console =
        run_zentrok(pack_command(dir.file("list"), dir.file("out.ztk")), &status);
    EXPECT_NE(console.find("\n2 Lychrels in file\n"), std::string::npos) << console;
    EXPECT_TRUE(file_exists(dir.file("out.ztk")));
}

TEST(ListMistakes, SkippedLinesAndLinesWithMoreThanANumberAreToldAfterTheClosingLine) {
    // This piece and the next are common to the singular and plural wordings ("line with digits
    // was", "lines with digits were"), so one search finds either form, or shows that neither was
    // printed.
    const std::string skipped = " with digits w";
    const std::string more = " held more than a number";
    const struct {
        const char* what;
        std::string list;
        std::string skipped;  // the line told of skipped lines, empty for none
        std::string more;     // the line told of lines with more than a number, empty for none
    } cases[] = {
        {"tab-indented", "\t196\n\t295\n\t394\n",
         "3 lines with digits were skipped: they begin with a tab or another control byte "
         "(the first is line 1).",
         ""},
        {"one tab among blank lines", "196\n\n\t\n\r\n\t295\n689\n",
         "1 line with digits was skipped: it begins with a tab or another control byte "
         "(line 5).",
         ""},
        {"header with a digit", "# Lychrel candidates, 9 digits, K=200\n196\n295\n", "",
         "1 line held more than a number: only its first run of digits was read (line 1: "
         "\"# Lychrel candidates, 9 digits, K=200\")."},
        {"thousands separators", "196\n1,997\n1 997\n",  "",
         "2 lines held more than a number: only the first run of digits of each was read "
         "(the first is line 2: \"1,997\")."},
        {"index column, long line cut", "1\t196 is the first of the Lychrel candidates here\n"
                                       "2\t295\n",
         "",
         "2 lines held more than a number: only the first run of digits of each was read "
         "(the first is line 1: \"1\t196 is the first of the Lychrel candid...\")."},
        {"both", "\t196\n#1\n295\n", "1 line with digits was skipped: it begins with a tab or "
                                     "another control byte (line 1).",
         "1 line held more than a number: only its first run of digits was read (line 2: "
         "\"#1\")."},
        {"clean: blanks, signs, line ends", "196\n  295  \r\n-394\n+689 \t\n\n1997\n", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir.file("list"), c.list);
        int status = -1;
        const std::string console =
            run_zentrok(pack_command(dir.file("list"), dir.file("out.ztk")), &status);
        // The position of the closing line is the mark the two notes are compared with, so the
        // case stops here if it is missing.
        const std::size_t wrote = console.find("\nWrote ");
        ASSERT_NE(wrote, std::string::npos) << console;
        const std::size_t told_skipped = console.find(skipped);
        const std::size_t told_more = console.find(more);
        if (c.skipped.empty()) {
            EXPECT_EQ(told_skipped, std::string::npos) << console;
        } else {
            // npos is the largest value of its type, so this comparison alone would also pass for
            // a note that was not printed. The search for the whole line below rules that out.
            EXPECT_GT(told_skipped, wrote);
            // The line feeds on both sides make this match a complete line, so neither extra words
            // nor a wrong count in front can slip through.
            EXPECT_NE(console.find("\n" + c.skipped + "\n"), std::string::npos) << console;
        }
        if (c.more.empty()) {
            EXPECT_EQ(told_more, std::string::npos) << console;
        } else {
            // As with the skipped lines, this checks the order and the next search checks that the
            // text is there. In the case "both" each note must appear, with its own line number.
            EXPECT_GT(told_more, wrote);
            EXPECT_NE(console.find("\n" + c.more + "\n"), std::string::npos) << console;
        }
    }
}

TEST(ListMistakes, AnEmptyOutputPathIsToldWhereAnOutputThatCannotBeOpenedIs) {
    TempDir dir;
    const std::string list = dir.file("list.txt");
    write_file(list, "196\n");
    const std::string packed = dir.file("list.ztk");
    int status = -1;
    // Makes a valid packed file for the second case, since unpacking has to get past its digest
    // check before it comes to open the output.
    run_zentrok(pack_command(list, packed), &status);
    const std::string banner = "\n\nZentrok utility v3.767b1\n\n";
    const struct {
        const char* what;
        std::string args;
        // Everything printed from the first byte on, banner included. For packing it holds no
        // survey line, and for unpacking it ends with the digest report, which pins the moment at
        // which the empty path is refused.
        std::string before;  // the console up to the refusal
    } cases[] = {
        {"a, before the survey", pack_command(list, ""),
         banner + "compressing \"" + list + "\" to \"\"...\n\n"},
        {"d, after the digest report", "d '" + packed + "' ''",
         banner + "decompressing \"" + packed + "\" to \"\"...\n\nMD5 checksum okay\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string console = run_zentrok(c.args, &status);
        EXPECT_EQ(status, 0);
        const std::string refusal = "Cannot open \"\" for output.\n";
        // Compares the start of the console in one piece, so an extra line between the
        // announcement and the refusal fails too. A console shorter than expected gives a shorter
        // substr, which is unequal and does not throw.
        EXPECT_EQ(console.substr(0, c.before.size() + refusal.size()), c.before + refusal);
        EXPECT_EQ(console.find("Wrote"), std::string::npos) << console;
    }
}

#ifndef _WIN32
TEST(ListMistakes, AListFromAPipeIsReadNoFurtherThanItsEndNeeds) {
    TempDir dir;
    write_file(dir.file("list"), "196\nend\n295\n");
    // The program is given /dev/stdin as a path, so the same command can be fed by a pipe or by a
    // redirected regular file; the cases put one or the other around it.
    const std::string pack = test_support::zentrok_command(
        pack_command("/dev/stdin", dir.file("out.ztk")));
    const std::string list = dir.file("list");
    const struct {
        const char* what;
        std::string command;
        // Only the regular file gets a byte count. Of its 12 bytes, "196\n" and "end\n" take 8,
        // which leaves the 4 of "295\n".
        std::string told;  // the early-stop line, empty for none
    } cases[] = {
        // Never ends: the run must not wait for its end.
        {"endless text", "yes | " + pack, "The list ended at line 1: the text after it was not read.\n"},
        // A pipe's bytes are not counted, even when its end happens to be buffered.
        {"a pipe that ends within a buffer", "cat '" + list + "' | " + pack,
         "The list ended at line 2: the text after it was not read.\n"},
        {"a pipe given as -",
         "cat '" + list + "' | " +
             test_support::zentrok_command(pack_command("-", dir.file("out.ztk"))),
         "The list ended at line 2: the text after it was not read.\n"},
        {"a regular file", pack + " <'" + list + "'", "The list ended at line 2: 4 bytes after it were not read.\n"},
        // Blank lines for more than two buffers, then text: decided from those buffers.
        {"blank lines, then text", "{ echo 196; echo end; yes '' | head -c 3000000; echo 295; } | " + pack,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // If the program waited for the end of its input, the endless case would hang here and not
        // fail by a check. Once the program exits, its closed pipe stops yes as well.
        const std::string console = test_support::run_shell(c.command);
        // An early end is no failure: the numbers before it are still packed, and even the endless
        // text, whose first line has no digits, gives an output file.
        ASSERT_NE(console.find("\nWrote "), std::string::npos) << console;
        if (c.told.empty()) {
            EXPECT_EQ(console.find("The list ended"), std::string::npos) << console;
        } else {
            EXPECT_NE(console.find(c.told), std::string::npos) << console;
        }
    }
}
#endif

#ifndef _WIN32
// Standard output sent to a file is fully buffered by default, so lines would appear there only
// when the buffer fills or the run ends. The test fails unless the program passes them on as it
// goes.
TEST(ListMistakes, AConsoleSentToAFileHoldsEachLineWhileTheRunGoesOn) {
    // The run is held twice, its console looked at each time: first in opening its output,
    // a FIFO that no one reads yet, with the list half given; then in its last writes to
    // that FIFO, opened but not read, as the packed file is larger than a pipe holds.
    TempDir dir;
    // The list in two parts: the first 1,000 numbers are given before the output can be opened,
    // the other 199,000 after it.
    std::string head;
    std::string rest;
    char text[zentrok::kMaxMemberDigits];
    for (std::uint64_t position = 1; position <= 200000; ++position) {
        std::string& part = position <= 1000 ? head : rest;
        // smallest_member_text writes the digits into text and returns their count. The call is
        // complete before append copies them, and no terminating zero is needed.
        part.append(text, zentrok::smallest_member_text(position, text));
        part += '\n';
    }
    write_file(dir.file("head"), head);
    write_file(dir.file("rest"), rest);
    const std::string console = dir.file("console");
    // Gives shell text that polls the console for a line, up to 6,000 times with 0.01 s between,
    // and then copies the console as it stands. The copy's name is echoed only if kill -0 finds
    // the run still alive, so a line that came merely because the run had ended does not count.
    const auto wait_for = [&](const std::string& line, const std::string& copy) {
        return "i=0; until grep -q '" + line + "' '" + console + "' || [ $i -ge 6000 ]; do "
               "sleep 0.01; i=$((i+1)); done; cp '" + console + "' '" + dir.file(copy) +
               "'; kill -0 $z && echo " + copy + "; ";
    };
    // The order keeps both sides from blocking for good. The run starts before descriptor 3 is
    // opened, so it holds no writing end of its own input and sees the end of the list once 3 is
    // closed. Opening out for reading must come before the rest is sent: the program waits for
    // that reader, and the rest is more than a pipe holds. The last cat drains the output so that
    // the run can finish.
    const std::string script =
        "cd '" + dir.path().string() + "' && mkfifo in out && { " +
        test_support::zentrok_command(pack_command("in", "out")) + " >console & } && z=$! && "
        "exec 3>in && cat head >&3 && " + wait_for("compressing", "reading") +
        "exec 4<out; cat rest >&3; exec 3>&-; " + wait_for("Block = ", "writing") +
        "cat <&4 >/dev/null; wait";
    // Each name stands for one look at the console during which the run was alive; a run that had
    // ended by then would leave its name out.
    EXPECT_EQ(test_support::run_shell(script), "reading\nwriting\n");
    const std::string reading = read_file(dir.file("reading"));
    EXPECT_NE(reading.find("compressing \"in\" to \"out\"...\n"), std::string::npos) << reading;
    // The survey's count needs the whole list, of which only the first part has been sent at this
    // point.
    EXPECT_EQ(reading.find("Lychrels in file"), std::string::npos) << reading;
    const std::string writing = read_file(dir.file("writing"));
    EXPECT_NE(writing.find("\n200000 Lychrels in file\n"), std::string::npos) << writing;
    // The highest position is 200,000, so the walk takes 200,001 seeds, fewer than the 1,048,576
    // of one block: hence block 1 of 1. The match stops before the time, which varies.
    EXPECT_NE(writing.find("\nBlock = 1 / 1    Lychrels = 200000 / 200000    Time = "),
              std::string::npos)
        << writing;
    // The closing line must not be printed while the packed file is still being written; it is
    // looked for in the final console below, after the script's wait.
    EXPECT_EQ(writing.find("Wrote"), std::string::npos) << writing;
    EXPECT_NE(read_file(console).find("\nWrote 200000 Lychrels to \"out\"\n"), std::string::npos);
}
#endif

TEST(ListMistakes, FileFailuresOfPackingGiveTheSystemsReasonOnALineOfItsOwn) {
    TempDir dir;
    write_file(dir.file("list"), "196\n");
    const std::string missing = dir.file("no-such-folder/out.ztk");
    struct Case {
        const char* what;
        std::string input;
        std::string output;
        // The message and the system's reason in brackets, matched from the start of a line.
        std::string lines;
    };
    std::vector<Case> cases = {
        {"missing input", dir.file("none"), dir.file("out.ztk"),
         "Cannot open \"" + dir.file("none") + "\" for input.\n(No such file or directory)\n"},
        {"output in a missing folder", dir.file("list"), missing,
         "Cannot open \"" + missing + "\" for output.\n(No such file or directory)\n"},
    };
#ifndef _WIN32
    // /dev/full can be opened but fails each write for lack of space, so this case reaches the
    // message about writing, where the two above fail in opening.
    cases.push_back({"full device", dir.file("list"), "/dev/full",
                     "Cannot write \"/dev/full\".\n(No space left on device)\n\n\n"});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int status = -1;
        const std::string console = run_zentrok(pack_command(c.input, c.output), &status);
        EXPECT_NE(console.find("\n" + c.lines), std::string::npos) << console;
    }
}

#ifndef _WIN32
TEST(StandardStreams, UnpackingToTheStandardOutputGivesTheListThereAndTheConsoleOnStandardError) {
    TempDir dir;
    std::string list;
    for (int i = 1; i <= 300; ++i) list += std::to_string(i * 197) + "\n";
    write_file(dir.file("list"), list);
    const std::string packed = dir.file("list.ztk");
    test_support::run_shell(test_support::zentrok_command(pack_command(dir.file("list"), packed)));
    // The console of an ordinary unpacking to a file is the model for the runs below, which must
    // print the same text but for the name of the output.
    const std::string console = test_support::run_shell(
        test_support::zentrok_command("d '" + packed + "' '" + dir.file("plain") + "'"));
    std::string plain = dir.file("plain");
    plain.insert(0, 1, '"');
    plain += '"';
    for (const std::string output : {"/dev/stdout", "-", "/dev/fd/1"}) {
        SCOPED_TRACE(output);
        test_support::run_shell(test_support::zentrok_command("d '" + packed + "' " + output) +
                                " >'" + dir.file("data") + "' 2>'" + dir.file("errors") + "'");
        // The data must hold the list alone: a single console line that strayed into the standard
        // output would make the two differ.
        EXPECT_EQ(read_file(dir.file("data")), read_file(dir.file("plain")));
        std::string expected = console;
        std::string quoted = output;
        quoted.insert(0, 1, '"');
        quoted += '"';
        // Puts the quoted output name in place of each quoted path of the plain file. The quotes
        // keep the match to the whole path, and the loop ends because no replacement contains the
        // text searched for.
        for (std::size_t at; (at = expected.find(plain)) != std::string::npos;) {
            expected.replace(at, plain.size(), quoted);
        }
        EXPECT_EQ(read_file(dir.file("errors")), expected);
    }
    // "-" as the input is the standard input.
    test_support::run_shell(test_support::zentrok_command("a - '" + dir.file("piped.ztk") + "'") +
                            " <'" + dir.file("list") + "'");
    // Unpacks from the standard input the file that was itself packed from the standard input, so
    // one comparison with the plain file covers "-" as input in both directions.
    test_support::run_shell(test_support::zentrok_command("d - '" + dir.file("back") + "'") +
                            " <'" + dir.file("piped.ztk") + "'");
    EXPECT_EQ(read_file(dir.file("back")), read_file(dir.file("plain")));
}
#endif

#ifndef _WIN32
TEST(StandardStreams, PackingToAPipeGivesThePackedFileFrontToBack) {
    TempDir dir;
    std::string list;
    for (int i = 1; i <= 3000; ++i) list += std::to_string(i * 1097) + "\n";
    write_file(dir.file("list"), list);
    const std::string regular = dir.file("regular.ztk");
    test_support::run_shell(test_support::zentrok_command(pack_command(dir.file("list"), regular)));
    const std::string file = read_file(regular);
    // The digest and the remainder are taken from fixed offsets in this file, so it must reach
    // beyond its info block.
    ASSERT_GT(file.size(), zentrok::kInfoBlockSize);
    // The file of a regular output but for the path its info text names.
    const auto packed_as = [&file](const char* path) {
        zentrok::ChunkDigest digest;
        // The digest is carried over unchanged, as it must not depend on the path the info text
        // names.
        std::memcpy(digest.bytes, file.data() + zentrok::kDigestOffset, sizeof digest.bytes);
        zentrok::InfoBlock info;
        // Steps over the 10 characters of "a list of " to the count, where stoll stops at the
        // first character that is not part of the number. Reading it from the file avoids assuming
        // that it equals the 3,000 lines of the list.
        const std::size_t count_at = file.find("a list of ") + 10;
        zentrok::build_info_block(&info, std::stoll(file.substr(count_at)), path, &digest);
        return std::string(reinterpret_cast<const char*>(info.bytes), sizeof info.bytes) +
               file.substr(zentrok::kInfoBlockSize);
    };
    for (const char* output : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(output);
        const std::string piped = dir.file("piped.ztk");
        // The cat makes the standard output a real pipe; redirected straight to a file it could be
        // sought in, and a front block filled in last would go unnoticed. The console goes to
        // another file so that it cannot mix with the packed bytes.
        test_support::run_shell(
            test_support::zentrok_command(pack_command(dir.file("list"), output)) +
            " 2>'" + dir.file("errors") + "' | cat >'" + piped + "'");
        EXPECT_EQ(read_file(piped), packed_as(output));
        EXPECT_NE(read_file(dir.file("errors")).find("\nWrote "), std::string::npos);
    }
}
#endif
