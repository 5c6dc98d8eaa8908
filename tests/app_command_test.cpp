// The `orvane` command as a person runs it: a separate process, its output
// streams and its exit status.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "app_test_support.h"
#include "orvane/app/sound_file.h"
#include "test_support.h"

using namespace orvane;
using orvane::test::CommandResult;
using orvane::test::run_orvane;
using orvane::test::ScratchDir;
using orvane::test::write_text;

TEST(Command, RunRendersTheFileAndPrints) {
    ScratchDir dir;
    write_text("tone.patch",
               "seconds 0.5\n"
               "obj osc sine~ 440\n"
               "obj out writesf~ tone.wav 1\n"
               "obj p print note\n"
               "connect osc 0 out 0\n"
               "at 100 send p 0 half 0.5\n");
    const CommandResult r = run_orvane({"run", "tone.patch", "--sr", "48000", "--vs", "16"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "100 note: half 0.5\n");
    app::SoundData d;
    std::string why;
    ASSERT_TRUE(app::read_sound_file("tone.wav", &d, &why)) << why;
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.samplerate, 48000);
    EXPECT_EQ(d.frames, 24000);
    float peak = 0;
    for (float s : d.samples) peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0.99f);
}

// An object's complaint goes to stderr with its place in the patch, and does
// not fail the run.
TEST(Command, ConsoleGoesToStderr) {
    ScratchDir dir;
    write_text("c.patch", "seconds 0\nobj a sine~ x\n");
    const CommandResult r = run_orvane({"run", "c.patch"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "c.patch:2 (a): sine~: frequency must be a number (0 Hz used)\n");
}

// The demo (what ./run-demo runs after the build) ends with its result: the
// file it wrote, its length, and each loudspeaker's peak and RMS level, the
// last lines on the screen.
TEST(Command, TheDemoEndsWithWhatItRendered) {
    ScratchDir dir;
    const std::string patch = std::string(ORVANE_EXAMPLES_DIR) + "/moving-source.patch";
    const CommandResult r = run_orvane({"run", patch});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.err.substr(at, end - at));
    ASSERT_GE(lines.size(), 9u) << r.err;
    const std::string where = patch + ":";
    const std::string first = lines[lines.size() - 9];
    EXPECT_EQ(first.rfind(where, 0), 0u) << first;
    EXPECT_NE(first.find(" (out): writesf~: moving-source.wav: 8 channels, 11.000 s at 44100 Hz"), std::string::npos)
        << first;
    for (int k = 1; k <= 8; ++k) {
        const std::string& l = lines[lines.size() - 9 + size_t(k)];
        EXPECT_EQ(l.rfind(where, 0), 0u) << l;
        EXPECT_NE(l.find(" (out): writesf~:   channel " + std::to_string(k) + ": peak "), std::string::npos) << l;
        EXPECT_NE(l.find(" dBFS, RMS "), std::string::npos) << l;
    }
}

// A class's line that ends in a newline byte ends there, on the console and
// in the reason of a refused creation.
TEST(Command, ALineEndsAtItsNewline) {
    if (!std::filesystem::exists(std::string(ORVANE_PLUGIN_DIR) + "/fastfir~.so")) GTEST_SKIP() << "no fastfir~";
    ScratchDir dir;
    write_text("block.patch", "seconds 0.01\nobj f fastfir~ 100\n");
    CommandResult r = run_orvane({"run", "block.patch"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("\nblock.patch:2 (f): fastfir~: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\\x0A"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\n\n"), std::string::npos) << r.err;
    write_text("args.patch", "obj f fastfir~ 2c 3c\n");
    r = run_orvane({"run", "args.patch"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\norvane: args.patch:1: cannot create `fastfir~ 2c 3c`: fastfir~: "), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("\\x0A"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\n\n"), std::string::npos) << r.err;
    r = run_orvane({"describe", "fastfir~", "2c", "3c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("\\x0A"), std::string::npos) << r.err;
}

// Untimed messages that a loop of cords cuts off: two turn_side objects
// whose outlets both feed the other, so that each line doubles its
// deliveries until the delivery limit stops it.  Nothing keeps what the
// outlets sent, so that four times the lines need no more memory.
TEST(Command, UntimedMessagesCutOffInALoopKeepNothing) {
    ScratchDir dir;
    auto patch = [](int lines) {
        std::string text =
            "seconds 0\nobj a turn_side\nobj b turn_side\n"
            "connect a 0 b 0\nconnect a 1 b 0\nconnect b 0 a 0\nconnect b 1 a 0\n";
        for (int k = 0; k < lines; ++k) text += "send a 0 1.\n";
        return text;
    };
    write_text("ten.patch", patch(10));
    write_text("forty.patch", patch(40));
    const CommandResult ten = run_orvane({"run", "ten.patch"});
    const CommandResult forty = run_orvane({"run", "forty.patch"});
    ASSERT_EQ(ten.status, 0) << ten.err;
    ASSERT_EQ(forty.status, 0) << forty.err;
    // Said as the object the cut stopped, at the line being served.
    EXPECT_NE(forty.err.find("forty.patch:8 (b): turn_side: message loop cut off"), std::string::npos) << forty.err;
    // Each line's cut-off deliveries, kept, took about 22 MB.
    EXPECT_LT(forty.peak_bytes - ten.peak_bytes, 8ll << 20) << ten.peak_bytes << " bytes, then " << forty.peak_bytes;
}

// A long message handed round a loop through route (each list goes back
// into the msg box and on through the route, which hands it back too) stops
// once the message has delivered a million atoms, and each `send` line pays
// that again, not the delivery limit's hundred thousand copies of the list.
TEST(Command, ALongMessageRoundALoopStopsAtTheAtomsBound) {
    ScratchDir dir;
    std::string ones;
    for (int k = 0; k < 100000; ++k) ones += " 1";
    write_text("loop.patch", "seconds 0\nobj m msg list" + ones +
                                 "\nobj k route\nconnect m 0 m 0\nconnect m 0 k 0\nconnect k 1 m 0\n"
                                 "send m 0 bang\nsend m 0 bang\nsend m 0 bang\n");
    const CommandResult r = orvane::test::finish_orvane(orvane::test::start_orvane({{"run", "loop.patch"}}), 300);
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string cut = " (m): msg: message loop cut off (more than 1000000 atoms delivered from one message)\n";
    EXPECT_EQ(r.err, "loop.patch:7" + cut + "loop.patch:8" + cut + "loop.patch:9" + cut);
}

struct Failing {
    std::vector<std::string> args;
    int status;
    const char* err;   // the first line of stderr
};

class CommandFails : public ::testing::TestWithParam<Failing> {};

TEST_P(CommandFails, WithAClearMessage) {
    ScratchDir dir;
    write_text("typo.patch", "obj a sine~ 440\nobj b writesf~ x.wav 1\nconect a 0 b 0\n");
    write_text("class.patch", "obj a sinus~ 440\n");
    const CommandResult r = run_orvane(GetParam().args);
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), GetParam().err);
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandFails,
    ::testing::Values(
        Failing{{"run", "typo.patch"}, 1,
                "orvane: typo.patch:3: unknown statement `conect`: expected sr, vs, seconds, obj, connect, send or at"},
        Failing{{"run", "class.patch"}, 1, "orvane: class.patch:1: cannot create `sinus~ 440`: no such class: sinus~"},
        Failing{{"run", "none.patch"}, 1, "orvane: none.patch: cannot open the patch file: No such file or directory"},
        Failing{{"run", "typo.patch", "--vs", "7"}, 2,
                "orvane: bad vector size `7`: expected a power of two from 16 to 4096"},
        Failing{{"run", "typo.patch", "--sr"}, 2, "orvane: --sr needs a value"},
        // An empty value (an unset shell variable) is no value.
        Failing{{"run", "typo.patch", "--sr", ""}, 2, "orvane: --sr needs a value"},
        Failing{{"run", "typo.patch", "--vs", "", "--sr", "48000"}, 2, "orvane: --vs needs a value"},
        Failing{{"run", "--seconds", "", "typo.patch"}, 2, "orvane: --seconds needs a value"},
        Failing{{"run", "typo.patch", "--plugins", ""}, 2, "orvane: --plugins needs a value"},
        Failing{{"classes", "--plugins", ""}, 2, "orvane: --plugins needs a value"},
        Failing{{"describe", "sine~", "1e39"}, 2,
                "orvane: bad number `1e39`: a patch number lies between -3.40282347e+38 and 3.40282347e+38 (a 32-bit "
                "float)"},
        Failing{{"run", "typo.patch", "--speed", "2"}, 2, "orvane: unknown option --speed"},
        Failing{{"run", "typo.patch", "--sr", "44100.5"}, 2,
                "orvane: bad sample rate `44100.5`: expected a whole number of Hz from 1000 to 384000"},
        Failing{{"run", "typo.patch", "--plugins", "typo.patch"}, 2, "orvane: --plugins typo.patch: not a folder"},
        Failing{{"classes", "--plugins", "nodir"}, 2, "orvane: --plugins nodir: no such folder"},
        Failing{{"describe", "sine~", "--plugins", "nodir"}, 2, "orvane: --plugins nodir: no such folder"},
        Failing{{"run"}, 2, "orvane: run needs one patch file"},
        Failing{{}, 2, "orvane: no command"},
        Failing{{"play", "x.patch"}, 2, "orvane: unknown command play"},
        Failing{{"describe"}, 2, "orvane: describe needs a class name"},
        Failing{{"describe", "nosuch~"}, 1, "orvane: cannot create `nosuch~`: no such class: nosuch~"}));

TEST(Command, ClassesListsPluginsAndHostClasses) {
    ScratchDir dir;
    const CommandResult r = run_orvane({"classes"});
    ASSERT_EQ(r.status, 0);
    for (const char* c : {"impulse~", "noise~", "print", "readsf~", "sig~", "sine~", "writesf~", "pack", "route", "msg",
                          "buffer~"})
        EXPECT_NE(r.out.find(std::string(c) + "\n"), std::string::npos) << c;
    for (const auto& e : std::filesystem::directory_iterator(ORVANE_PLUGIN_DIR)) {
        if (e.path().extension() != ".so") continue;
        EXPECT_NE(r.out.find(e.path().stem().string() + "\n"), std::string::npos) << e.path();
    }
}

// Folders given with --plugins come before the build's, and only what loads
// as a class is listed: not a folder named `*.so`, an empty file, or a shared
// library that is no plug-in.
TEST(Command, ClassesListsOnlyWhatLoads) {
    std::string plugin;
    for (const auto& e : std::filesystem::directory_iterator(ORVANE_PLUGIN_DIR))
        if (e.path().extension() == ".so") plugin = e.path();
    if (plugin.empty()) GTEST_SKIP() << "no plug-ins built";
    Dl_info library{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&sf_version_string), &library), 0);
    ScratchDir dir;
    const CommandResult r = run_orvane({"classes"});
    std::filesystem::create_directories("more/folder.so");
    std::filesystem::copy_file(plugin, "more/extra~.so");
    std::filesystem::copy_file(library.dli_fname, "more/library.so");
    write_text("more/empty.so", "");
    const CommandResult more = run_orvane({"classes", "--plugins", "more"});
    ASSERT_EQ(more.status, 0) << more.err;
    EXPECT_NE(more.out.find("extra~\n"), std::string::npos) << more.out;
    EXPECT_EQ(more.out.size(), r.out.size() + 7) << more.out;
    // A class of that name is no class either when a patch asks for it.
    write_text("p.patch", "obj f folder\n");
    const CommandResult run = run_orvane({"run", "p.patch", "--plugins", "more"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "orvane: p.patch:1: cannot create `folder`: no such class: folder\n");
}

// A plug-in copied only in part is no plug-in: its segments lie past the end
// of the file, where the loader would map them and the process end with
// SIGBUS at the first read.  `classes` leaves it out; a patch or a
// description that names it cannot create it.
class PluginCutShort : public ::testing::TestWithParam<size_t> {};

TEST_P(PluginCutShort, IsRefusedLikeAnyFileThatIsNoPlugin) {
    const std::string plugin = std::string(ORVANE_PLUGIN_DIR) + "/rect8~.so";
    if (!std::filesystem::exists(plugin)) GTEST_SKIP() << "no rect8~";
    ScratchDir dir;
    const std::string whole = orvane::test::read_text(plugin);
    ASSERT_LT(GetParam(), whole.size());
    std::filesystem::create_directory("bad");
    write_text("bad/half.so", whole.substr(0, GetParam()));
    const CommandResult classes = run_orvane({"classes", "--plugins", "bad"});
    EXPECT_EQ(classes.signal, 0);
    EXPECT_EQ(classes.status, 0) << classes.err;
    EXPECT_EQ(classes.out.find("half\n"), std::string::npos);
    write_text("p.patch", "obj x half\n");
    const CommandResult run = run_orvane({"run", "p.patch", "--plugins", "bad"});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("orvane: p.patch:1: cannot create `half`: can't load bad/half.so: ", 0), 0u) << run.err;
    const CommandResult describe = run_orvane({"describe", "half", "--plugins", "bad"});
    EXPECT_EQ(describe.signal, 0);
    EXPECT_EQ(describe.status, 1);
    EXPECT_EQ(describe.err.rfind("orvane: cannot create `half`: can't load bad/half.so: ", 0), 0u) << describe.err;
}

// The ELF header alone, the program headers but not the segments, and cuts
// through the segments.
INSTANTIATE_TEST_SUITE_P(Cuts, PluginCutShort, ::testing::Values(64, 1000, 8000, 16000, 25000));

TEST(Command, HelpGivesTheUsageAndTheExitStatuses) {
    ScratchDir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"run", "x.patch", "--help"}, {"describe", "-h"}}) {
        const CommandResult r = run_orvane(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("usage: orvane run PATCH", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("exit status: 0 done; 1 the patch cannot run"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("2 a usage error\n"), std::string::npos) << r.out;
    }
}

// Output that cannot be written fails every command, with the reason (a full
// disk, a standard output closed from the start); a reader that went away
// took what it wanted, and the command ends as it would have.
struct LostOutput {
    std::vector<std::string> args;
    const char* into;   // "full": /dev/full; "closed": closed; "gone": a pipe whose reader went
    int status;
    std::string err;    // the last line of stderr
};
void PrintTo(const LostOutput& c, std::ostream* os) { *os << ::testing::PrintToString(c.args) << " " << c.into; }

class CommandOutputLost : public ::testing::TestWithParam<LostOutput> {};

TEST_P(CommandOutputLost, FailsTheCommand) {
    const LostOutput& c = GetParam();
    ScratchDir dir;
    write_text("p.patch", "seconds 0\nobj p print p\nsend p 0 hello\n");
    orvane::test::Launch l;
    l.args = c.args;
    int fds[2] = {-1, -1};
    if (std::string(c.into) == "full") {
        l.out_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(l.out_fd, 0);
    } else if (std::string(c.into) == "closed") {
        l.closed_stdout = true;
    } else {
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        close(fds[0]);
        l.out_fd = fds[1];
    }
    const CommandResult r = orvane::test::finish_orvane(orvane::test::start_orvane(l), 60);
    if (l.out_fd >= 0) close(l.out_fd);
    EXPECT_EQ(r.status, c.status) << r.err;
    const size_t last = r.err.rfind('\n', r.err.size() < 2 ? 0 : r.err.size() - 2);
    EXPECT_EQ(last == std::string::npos ? r.err : r.err.substr(last + 1), c.err) << r.err;
}

const std::string kFull = "orvane: cannot write to standard output: No space left on device\n";
const std::string kClosed = "orvane: cannot write to standard output: Bad file descriptor\n";

INSTANTIATE_TEST_SUITE_P(
    Table, CommandOutputLost,
    ::testing::Values(LostOutput{{"classes"}, "full", 1, kFull}, LostOutput{{"describe", "pack"}, "full", 1, kFull},
                      LostOutput{{"--help"}, "full", 1, kFull}, LostOutput{{"describe", "-h"}, "full", 1, kFull},
                      LostOutput{{"run", "p.patch"},
                                 "full",
                                 1,
                                 "orvane: cannot write to standard output: No space left on device: printing stops, "
                                 "the run goes on\n"},
                      LostOutput{{"classes"}, "closed", 1, kClosed},
                      LostOutput{{"describe", "pack"}, "closed", 1, kClosed},
                      LostOutput{{"help"}, "closed", 1, kClosed}, LostOutput{{"classes"}, "gone", 0, ""},
                      LostOutput{{"describe", "pack"}, "gone", 0, ""}, LostOutput{{"--help"}, "gone", 0, ""}));

// A complaint that the problem line carries is not printed a second time, and
// bytes that are not ASCII are shown as they are: UTF-8 as UTF-8, anything
// else (and control characters) as \xNN.
struct SaidOnce {
    std::string patch;
    std::string line;   // the start of the only line on stderr
};

class CommandSaysOnce : public ::testing::TestWithParam<SaidOnce> {};

TEST_P(CommandSaysOnce, OnOneLine) {
    ScratchDir dir;
    write_text("p.patch", GetParam().patch);
    const CommandResult r = run_orvane({"run", "p.patch"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(GetParam().line, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandSaysOnce,
    ::testing::Values(
        SaidOnce{"obj r readsf~ missing.wav\n",
                 "orvane: p.patch:1: cannot create `readsf~ missing.wav`: readsf~: can't read missing.wav: "},
        SaidOnce{"obj w writesf~ x.wav 99\n",
                 "orvane: p.patch:1: cannot create `writesf~ x.wav 99`: writesf~: the channel count must be a "
                 "whole number from 1 to 64\n"},
        SaidOnce{"obj s sine~ 440\nobj p print\nconnect s 0 p 0\n",
                 "orvane: p.patch:3: cannot connect s 0 to p 0: sine~ outlet 0 is a signal outlet and print "
                 "inlet 0 takes no signal\n"},
        SaidOnce{"obj r readsf~ m\xC3\xBCsik.wav\n",
                 "orvane: p.patch:1: cannot create `readsf~ m\xC3\xBCsik.wav`: readsf~: can't read m\xC3\xBCsik.wav: "},
        SaidOnce{"obj r readsf~ caf\xE9\x1B.wav\n",
                 "orvane: p.patch:1: cannot create `readsf~ caf\\xE9\\x1B.wav`: readsf~: can't read caf\\xE9\\x1B.wav: "},
        SaidOnce{"\xEF\xBB\xBFobj a sig~ 1\nfrob\n",
                 "orvane: p.patch:2: unknown statement `frob`"}));

// What print objects receive reaches stdout as the console reaches stderr:
// UTF-8 as it is, the Mac Roman bullet as UTF-8, and every other byte that is
// not printable text (escape sequences, a bell, invalid UTF-8) as \xNN.
TEST(Command, PrintShowsBytesAsTheConsoleDoes) {
    ScratchDir dir;
    write_text("p.patch", "seconds 0\nobj p print \x1B]0;title\x07\nobj q print\n"
                          "send p 0 caf\xE9 \x1B[2J m\xC3\xBCsik \xA5 \xC3\n"
                          "send q 0 \x7F \x9B\n");
    const CommandResult r = run_orvane({"run", "p.patch"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0 \\x1B]0;title\\x07: caf\\xE9 \\x1B[2J m\xC3\xBCsik \xE2\x80\xA2 \\xC3\n"
                     "0 print: \\x7F \\x9B\n");
}

// Describing a class creates one object and runs no DSP: it lists the inlets,
// the outlets and the messages the class registered, then what creation posted.
TEST(Command, DescribeListsInletsOutletsMessagesAndWhatCreationPosted) {
    ScratchDir dir;
    CommandResult r = run_orvane({"describe", "writesf~", "x.wav", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "inlet 0: [signal] Channel 1\ninlet 1: [signal] Channel 2\n");
    r = run_orvane({"describe", "sine~", "x"});
    EXPECT_EQ(r.out, "inlet 0: float: frequency in Hz\noutlet 0: [signal] Sine\n"
                     "message float (float)\nmessage int (int)\n"
                     "sine~: frequency must be a number (0 Hz used)\n");
    r = run_orvane({"describe", "pack"});
    EXPECT_NE(r.out.find("\nmessage bang\nmessage float (float)\nmessage list (any atoms)\n"), std::string::npos)
        << r.out;
}

// A patch that cannot run, and a description, leave every file as it was:
// a recording takes its file's place only when it completes.
struct Untouched {
    std::vector<std::string> args;
    const char* patch;
    int status;
};

// The names in a folder, sorted.
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class CommandLeavesFiles : public ::testing::TestWithParam<Untouched> {};

TEST_P(CommandLeavesFiles, AsTheyWere) {
    ScratchDir dir;
    write_text("keep.wav", "a recording");
    write_text("p.patch", GetParam().patch);
    const CommandResult r = run_orvane(GetParam().args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_EQ(orvane::test::read_text("keep.wav"), "a recording");
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"keep.wav", "p.patch"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLeavesFiles,
    ::testing::Values(
        Untouched{{"describe", "writesf~", "keep.wav", "1"}, "", 0},
        Untouched{{"run", "p.patch"}, "obj w writesf~ keep.wav 1\nobj s sine~ 440\nobj x nosuch~\n", 1},
        Untouched{{"run", "p.patch"}, "obj w writesf~ keep.wav 1\nobj r readsf~ keep.wav\n", 1},
        Untouched{{"run", "p.patch"}, "obj w writesf~ keep.wav 1\nobj v writesf~ ./keep.wav 1\n", 1},
        Untouched{{"run", "p.patch"}, "obj w writesf~ keep.wav 1\nobj b buffer~ b\nat 5 send b 0 read keep.wav\n", 1},
        Untouched{{"run", "p.patch"}, "obj w writesf~ keep.wav 1\nobj b buffer~ b 1 8\nobj c buffer~ b\n", 1},
        Untouched{{"run", "p.patch"}, "obj t sig~ 0\nobj w writesf~ keep.wav 1\nconnect t 0 w 0\nsend t 0 1e39\n", 1},
        Untouched{{"run", "p.patch"}, "obj w writesf~ keep.wav 1\nobj p print\nconnect p 0 w 0\nconnect w 0 p 0\n", 1}));

// A file that cannot be written to the end (a full disk) keeps its old
// recording, and the run fails, naming the writer.
TEST(Command, AWriteFailureFailsTheRun) {
    ScratchDir dir;
    write_text("keep.wav", "a recording");
    write_text("p.patch", "seconds 2\nobj n noise~\nobj w writesf~ keep.wav 8\nconnect n 0 w 3\n");
    const CommandResult r = run_orvane({"run", "p.patch"}, 1 << 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("writesf~: writing keep.wav failed: File too large\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\norvane: p.patch:3: `w` could not record keep.wav completely (the error above says "
                         "why)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(orvane::test::read_text("keep.wav"), "a recording");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// A signal loop would leave its objects, and all they feed, silent: the run
// is refused at load, naming a cord of the loop, and writes nothing.
TEST(Command, RefusesASignalLoop) {
    if (!std::filesystem::exists(std::string(ORVANE_PLUGIN_DIR) + "/lingain~.so")) GTEST_SKIP() << "no lingain~";
    ScratchDir dir;
    write_text("loop.patch",
               "obj a lingain~\nobj b lingain~\nobj n noise~\nobj w writesf~ out.wav 2\n"
               "connect a 0 b 0\nconnect n 0 w 1\nconnect b 0 a 0\nconnect b 0 w 0\n");
    const CommandResult r = run_orvane({"run", "loop.patch"});
    EXPECT_EQ(r.status, 1);
    const std::string want = "orvane: loop.patch:7: the signal cord from `b` to `a` closes a loop: `a` -> `b` -> `a`; "
                             "a signal loop cannot run\n";
    ASSERT_GE(r.err.size(), want.size());
    EXPECT_EQ(r.err.substr(r.err.size() - want.size()), want) << r.err;
    EXPECT_FALSE(std::filesystem::exists("out.wav"));
}

// The panner's help texts, as a patch author asks for them.
TEST(Command, DescribesAPlugin) {
    if (!std::filesystem::exists(std::string(ORVANE_PLUGIN_DIR) + "/rect8~.so")) {
        GTEST_SKIP() << "no rect8~";
    }
    ScratchDir dir;
    const CommandResult r = run_orvane({"describe", "rect8~"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("inlet 0: [signal] "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\noutlet 7: [signal] "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\noutlet 8:"), std::string::npos) << r.out;
}

// Number inlets and typed inlets, as the registry has them.
TEST(Command, DescribesWhereMessagesGo) {
    for (const char* c : {"aweights_h1", "refl8m~"})
        if (!std::filesystem::exists(std::string(ORVANE_PLUGIN_DIR) + "/" + c + ".so")) GTEST_SKIP() << "no " << c;
    ScratchDir dir;
    CommandResult r = run_orvane({"describe", "aweights_h1"});
    EXPECT_NE(r.out.find("\nmessage int on inlet 1\nmessage int on inlet 2\n"), std::string::npos) << r.out;
    r = run_orvane({"describe", "refl8m~"});
    EXPECT_NE(r.out.find("\nmessage delays (any atoms), and anything into inlet 1\n"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------------------
// Memory: a patch costs a small multiple of its size, however its words are
// made, and running out of memory anywhere ends the command with a message and
// status 1, leaving the files as they were.

// A patch of `head`, then one line `send p 0 ...` of words made by `word`,
// `bytes` long in all.
std::string one_line_patch(const std::string& head, size_t bytes, std::string (*word)(size_t)) {
    std::string s = head + "send p 0";
    s.reserve(bytes);
    for (size_t k = 0;; ++k) {
        const std::string w = word(k);
        if (s.size() + w.size() + 2 > bytes) break;
        (s += ' ') += w;
    }
    return s + "\n";
}

std::string same_word(size_t) { return "a"; }
std::string same_number(size_t) { return "1"; }
// Distinct words: k in base 36 after an x.
std::string distinct_word(size_t k) {
    std::string w;
    for (k += 36 * 36 * 36 * 36; k; k /= 36) w.insert(w.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[k % 36]);
    return "x" + w;
}

// Memory is measured and bounded on the command as it is built for use: the
// sanitizers' allocator keeps memory of its own and needs far more address
// space than any bound here.
class CommandMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef ORVANE_SANITIZED
        GTEST_SKIP() << "the sanitizers' allocator";
#endif
    }
    // A small patch that records and prints, run first: what any run takes.
    static CommandResult run_small(long long memory_limit = 0) {
        write_text("small.patch", "seconds 0.1\nobj s sine~ 440\nobj w writesf~ small.wav 1\nconnect s 0 w 0\n"
                                  "obj p print p\nsend p 0 a\n");
        const CommandResult r = run_orvane({"run", "small.patch"}, 0, memory_limit);
        std::filesystem::remove("small.wav");
        std::filesystem::remove("small.patch");
        return r;
    }
    ScratchDir dir;
};

struct Words {
    const char* name;
    std::string (*word)(size_t);
};
void PrintTo(const Words& w, std::ostream* os) { *os << w.name; }

class CommandMemory : public CommandMemoryTest, public ::testing::WithParamInterface<Words> {};

// The densest patch there is, one-byte words (each an atom of 16 bytes), held
// as atoms and copied for the message: the peak stays within 32 times the
// patch beyond what a small patch takes.
TEST_P(CommandMemory, GrowsWithThePatch) {
    const CommandResult small = run_small();
    ASSERT_EQ(small.status, 0) << small.err;
    const size_t bytes = size_t(4) << 20;
    write_text("p.patch", one_line_patch("seconds 0\nobj p print p\n", bytes, GetParam().word));
    const CommandResult r = run_orvane({"run", "p.patch"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.peak_bytes - small.peak_bytes, 32 * (long long)bytes) << r.peak_bytes;
}

INSTANTIATE_TEST_SUITE_P(Table, CommandMemory,
                         ::testing::Values(Words{"OneWord", same_word}, Words{"OneNumber", same_number},
                                           Words{"DistinctWords", distinct_word}));

// A message of a million atoms that a msg box sends back into itself is cut
// off after four deliveries: the loop holds at most four copies of the
// message (16 MB each) beyond what the same patch without the cord takes.
TEST_F(CommandMemoryTest, ALoopHoldsAFewCopiesOfItsMessage) {
    std::string ones;
    for (int k = 0; k < 1000000; ++k) ones += " 1";
    const std::string head = "seconds 0\nobj m msg list" + ones + "\n";
    write_text("open.patch", head + "send m 0 bang\n");
    write_text("loop.patch", head + "connect m 0 m 0\nsend m 0 bang\n");
    const CommandResult open = run_orvane({"run", "open.patch"});
    const CommandResult loop = run_orvane({"run", "loop.patch"});
    ASSERT_EQ(open.status, 0) << open.err;
    ASSERT_EQ(loop.status, 0) << loop.err;
    EXPECT_EQ(loop.err, "loop.patch:4 (m): msg: message loop cut off (more than 4000000 atoms delivered from one "
                        "message)\n");
    EXPECT_LT(loop.peak_bytes - open.peak_bytes, 6 * (16ll << 20)) << open.peak_bytes << " bytes, then "
                                                                    << loop.peak_bytes;
}

struct Starved {
    const char* name;
    std::string head;              // the patch before its long line
    std::string (*word)(size_t);   // the long line's words
    int status;
    const char* err;               // the last line of stderr
    const char* out;
};
void PrintTo(const Starved& s, std::ostream* os) { *os << s.name; }

class CommandOutOfMemory : public CommandMemoryTest, public ::testing::WithParamInterface<Starved> {};

// 16 MB patches in 400 MB of address space: two million distinct words fit;
// eight million one-byte words do not, whether their message goes before
// DSP starts or while a recording runs, and the old recording stays.
TEST_P(CommandOutOfMemory, IsAMessageAndKeepsTheFiles) {
#ifdef ORVANE_EMULATOR
    GTEST_SKIP() << "under an emulator the address-space limit bounds the emulator's mappings, not the command's";
#endif
    const long long limit = 400LL << 20;
    if (run_small(limit).status != 0)
        GTEST_SKIP() << "the command cannot start in 400 MB of address space here (an emulator?)";
    const Starved& c = GetParam();
    write_text("keep.wav", "a recording");
    write_text("p.patch", one_line_patch(c.head, size_t(16) << 20, c.word));
    const CommandResult r = run_orvane({"run", "p.patch"}, 0, limit);
    EXPECT_EQ(r.status, c.status) << r.err;
    const size_t last = r.err.rfind('\n', r.err.size() - 2);
    EXPECT_EQ(r.err.substr(last == std::string::npos ? 0 : last + 1), c.err) << r.err;
    EXPECT_EQ(r.out.substr(0, std::strlen(c.out)), c.out);
    EXPECT_EQ(orvane::test::read_text("keep.wav"), "a recording");
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"keep.wav", "p.patch"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandOutOfMemory,
    ::testing::Values(
        Starved{"DistinctWordsFit", "seconds 0\nobj p print p\n", distinct_word, 0, "", "0 p: x10000 x10001 "},
        Starved{"BeforeDsp", "seconds 0.5\nobj s sine~ 440\nobj w writesf~ keep.wav 1\nconnect s 0 w 0\nobj p print p\n",
                same_word, 1, "orvane: p.patch:6: out of memory\n", ""},
        Starved{"WhileRecording",
                "seconds 0.5\nobj s sine~ 440\nobj w writesf~ keep.wav 1\nconnect s 0 w 0\nobj p print p\n"
                "at 100 send p 0 early\nat 300 ",
                same_number, 1, "orvane: p.patch:7: out of memory\n", "100 p: early\n"}));
