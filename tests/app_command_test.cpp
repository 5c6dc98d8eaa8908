// The `orvane` command as a person runs it: a separate process, its output
// streams and its exit status.
#include <filesystem>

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

TEST(Command, ConsoleGoesToStderr) {
    ScratchDir dir;
    write_text("c.patch", "seconds 0\nobj a sine~ x\n");
    const CommandResult r = run_orvane({"run", "c.patch"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sine~: frequency must be a number (0 Hz used)\n");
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
        Failing{{"run", "typo.patch", "--speed", "2"}, 2, "orvane: unknown option --speed"},
        Failing{{"run"}, 2, "orvane: run needs one patch file"},
        Failing{{}, 2, "orvane: no command"},
        Failing{{"play", "x.patch"}, 2, "orvane: unknown command play"},
        Failing{{"describe"}, 2, "orvane: describe needs a class name"},
        Failing{{"describe", "nosuch~"}, 1, "orvane: cannot create `nosuch~`: no such class: nosuch~"}));

TEST(Command, ClassesListsPluginsAndHostClasses) {
    ScratchDir dir;
    const CommandResult r = run_orvane({"classes"});
    ASSERT_EQ(r.status, 0);
    for (const char* c : {"impulse~", "noise~", "print", "readsf~", "sig~", "sine~", "writesf~"})
        EXPECT_NE(r.out.find(std::string(c) + "\n"), std::string::npos) << c;
    for (const auto& e : std::filesystem::directory_iterator(ORVANE_PLUGIN_DIR)) {
        if (e.path().extension() != ".so") continue;
        EXPECT_NE(r.out.find(e.path().stem().string() + "\n"), std::string::npos) << e.path();
    }
    // Folders given with --plugins come before the build's.
    std::filesystem::create_directory("more");
    write_text("more/extra~.so", "");
    const CommandResult more = run_orvane({"classes", "--plugins", "more"});
    EXPECT_NE(more.out.find("extra~\n"), std::string::npos);
    EXPECT_EQ(more.out.size(), r.out.size() + 7);
}

TEST(Command, DescribeListsInletsOutletsAndWhatCreationPosted) {
    ScratchDir dir;
    CommandResult r = run_orvane({"describe", "writesf~", "x.wav", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "inlet 0: [signal] Channel 1\ninlet 1: [signal] Channel 2\n");
    r = run_orvane({"describe", "sine~", "x"});
    EXPECT_EQ(r.out, "inlet 0: float: frequency in Hz\noutlet 0: [signal] Sine\n"
                     "sine~: frequency must be a number (0 Hz used)\n");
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
