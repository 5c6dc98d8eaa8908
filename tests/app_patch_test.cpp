// Patch files: reading (statements, numbers, names, the line of each fault)
// and running (objects, cords, messages at their logical times).
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>

#include "app_patch_run.h"
#include "app_test_support.h"
#include "orvane/app/host_classes.h"
#include "orvane/app/patch.h"
#include "orvane/app/runner.h"
#include "orvane/app/sound_file.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::app;
using orvane::test::ScratchDir;

TEST(PatchRead, ReadsEveryStatement) {
    const char* text =
        "# a patch\r\n"
        "sr 48000   # rate\r\n"
        "vs 128\n"
        "seconds 2.5\n"
        "\n"
        "obj p print p\n"
        "connect osc 0 out 1      # names may come later\n"
        "obj osc sine~ 440 1. foo -2\n"
        "obj out writesf~ a#b.wav 2\n"
        "send p 0 hello 1 2.5\n"
        "send p 3\n"
        "at 100 send p 0 7\n"
        "at 200.5 disable osc\n"
        "at 1e3 enable osc\n";
    Patch p;
    Problem pr;
    ASSERT_TRUE(parse_patch(text, "dir/x.patch", &p, &pr)) << pr.text();
    EXPECT_EQ(p.sr, 48000);
    EXPECT_EQ(p.vs, 128);
    EXPECT_EQ(p.seconds, 2.5);
    EXPECT_EQ(p.folder, "dir");
    ASSERT_EQ(p.objects.size(), 3u);
    EXPECT_EQ(p.objects[1].name, "osc");
    EXPECT_EQ(p.objects[1].class_name, "sine~");
    EXPECT_EQ(p.objects[1].line, 8);
    EXPECT_EQ(atoms_to_text(p.objects[1].args), "440 1 foo -2");
    ASSERT_EQ(p.objects[1].args.size(), 4u);
    EXPECT_EQ(p.objects[1].args[0].a_type, A_LONG);
    EXPECT_EQ(p.objects[1].args[1].a_type, A_FLOAT);
    EXPECT_EQ(p.objects[1].args[2].a_type, A_SYM);
    EXPECT_EQ(p.objects[2].args_text, "a#b.wav 2");   // # inside a word is no comment
    ASSERT_EQ(p.cords.size(), 1u);
    EXPECT_EQ(p.cords[0].from, "osc");
    EXPECT_EQ(p.cords[0].inlet, 1);
    ASSERT_EQ(p.actions.size(), 5u);
    EXPECT_FALSE(p.actions[0].timed);
    EXPECT_EQ(atoms_to_text(p.actions[0].atoms), "hello 1 2.5");
    EXPECT_EQ(p.actions[1].inlet, 3);
    EXPECT_TRUE(p.actions[1].atoms.empty());
    EXPECT_TRUE(p.actions[2].timed);
    EXPECT_EQ(p.actions[2].time_ms, 100);
    EXPECT_EQ(p.actions[3].kind, Action::disable);
    EXPECT_EQ(p.actions[3].time_ms, 200.5);
    EXPECT_EQ(p.actions[4].kind, Action::enable);
    EXPECT_EQ(p.actions[4].time_ms, 1000);
}

TEST(PatchRead, DefaultsWithoutSettings) {
    Patch p;
    Problem pr;
    ASSERT_TRUE(parse_patch("obj a sig~ 1\n", "x.patch", &p, &pr));
    EXPECT_EQ(p.sr, 44100);
    EXPECT_EQ(p.vs, 64);
    EXPECT_EQ(p.seconds, 1);
    EXPECT_EQ(p.folder, "");
}

// Line ends of every kind, and a byte-order mark at the start, read alike:
// the same statements on the same lines.
class PatchReadLineEnds : public ::testing::TestWithParam<std::string> {};

TEST_P(PatchReadLineEnds, ReadAlike) {
    std::string text = GetParam();
    Patch p;
    Problem pr;
    ASSERT_TRUE(parse_patch(text, "x.patch", &p, &pr)) << pr.text();
    EXPECT_EQ(p.sr, 48000);
    ASSERT_EQ(p.objects.size(), 2u);
    EXPECT_EQ(p.objects[0].line, 3);
    EXPECT_EQ(p.objects[1].line, 4);
    EXPECT_EQ(p.objects[1].args_text, "2");
    // A fault is put on its own line too.
    text += "frob\n";
    ASSERT_FALSE(parse_patch(text, "x.patch", &p, &pr));
    EXPECT_EQ(pr.line, 5) << pr.text();
}

INSTANTIATE_TEST_SUITE_P(Table, PatchReadLineEnds,
                         ::testing::Values("sr 48000\n# two\nobj a sig~ 1\nobj b sig~ 2\n",
                                           "sr 48000\r\n# two\r\nobj a sig~ 1\r\nobj b sig~ 2\r\n",
                                           "sr 48000\r# two\robj a sig~ 1\robj b sig~ 2\r",
                                           "\xEF\xBB\xBFsr 48000\n# two\r\nobj a sig~ 1\robj b sig~ 2\n"));

struct BadPatch {
    std::string_view text;
    int line;
    const char* reason;   // a part of the reason
};

class PatchReadFault : public ::testing::TestWithParam<BadPatch> {};

TEST_P(PatchReadFault, NamesTheLineAndTheReason) {
    const BadPatch& b = GetParam();
    Patch p;
    Problem pr;
    ASSERT_FALSE(parse_patch(b.text, "bad.patch", &p, &pr));
    EXPECT_EQ(pr.line, b.line);
    EXPECT_NE(pr.reason.find(b.reason), std::string::npos) << pr.reason;
    EXPECT_EQ(pr.text(), "bad.patch:" + std::to_string(b.line) + ": " + pr.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatchReadFault,
    ::testing::Values(
        BadPatch{"# fine\nfrob 1\n", 2, "unknown statement `frob`"},
        BadPatch{"sr\n", 1, "`sr` needs one number"},
        BadPatch{"sr 44100\nsr 48000\n", 2, "`sr` is already set on line 1"},
        BadPatch{"sr abc\n", 1, "bad sample rate `abc`"},
        BadPatch{"sr nan\n", 1, "bad sample rate"},
        BadPatch{"sr inf\n", 1, "bad sample rate"},
        BadPatch{"sr 0x100\n", 1, "bad sample rate"},
        BadPatch{"sr 1e9\n", 1, "bad sample rate"},
        BadPatch{"sr 44100.5\n", 1, "bad sample rate `44100.5`: expected a whole number of Hz"},
        BadPatch{std::string_view("obj a sig~ 1\nobj b tail8m~.so\0 1\n", 31), 2, "a NUL byte in the line"},
        BadPatch{"obj a sig~ 1\n\xEF\xBB\xBFobj b sig~ 2\n", 2, "unknown statement `\xEF\xBB\xBFobj`"},
        BadPatch{"vs 100\n", 1, "bad vector size `100`"},
        BadPatch{"vs 64.\n", 1, "bad vector size"},
        BadPatch{"vs 8192\n", 1, "bad vector size"},
        BadPatch{"seconds -1\n", 1, "bad duration `-1`"},
        BadPatch{"seconds 1 2\n", 1, "`seconds` needs one number"},
        BadPatch{"obj a\n", 1, "`obj` needs a name and a class"},
        BadPatch{"obj a sig~\n\nobj a sine~\n", 3, "the name `a` is already used on line 1"},
        BadPatch{"connect a 0 b\n", 1, "`connect` needs four words"},
        BadPatch{"obj a sig~\nconnect a x a 0\n", 2, "bad outlet number `x`"},
        BadPatch{"obj a sig~\nconnect a 0 a -1\n", 2, "bad inlet number `-1`"},
        BadPatch{"obj a sig~\nconnect a 0 a 99999999999\n", 2, "bad inlet number"},
        BadPatch{"obj a sig~\nconnect a 0 zz 0\n", 2, "no object is named `zz`"},
        BadPatch{"send a\n", 1, "`send` needs an object and an inlet"},
        BadPatch{"obj a sig~\nsend a 1.5\n", 2, "bad inlet number `1.5`"},
        BadPatch{"at 10\n", 1, "`at` needs a time and an action"},
        BadPatch{"at x send a 0\n", 1, "bad time `x`"},
        BadPatch{"at -5 send a 0\n", 1, "bad time `-5`"},
        BadPatch{"at 10 jump a\n", 1, "unknown action `jump`"},
        BadPatch{"at 10 disable\n", 1, "`at MS disable` needs one object name"},
        BadPatch{"obj a sig~\nat 5 send b 0 1\n", 2, "no object is named `b`"},
        // Numbers a float cannot hold, wherever atoms are read.
        BadPatch{"obj a sig~ 1e39\n", 1,
                 "bad number `1e39`: a patch number lies between -3.40282347e+38 and 3.40282347e+38"},
        BadPatch{"obj p print\nsend p 0 1 -1e39\n", 2, "bad number `-1e39`"},
        BadPatch{"obj p print\nat 5 send p 0 list 99999999999999999999999999999999999999999\n", 2,
                 "bad number `99999999999999999999999999999999999999999`"},
        // Just past the largest float and half its last step: the nearest is infinity.
        BadPatch{"obj p print\nsend p 0 x 340282356779733661637539395458142568448\n", 2, "bad number"},
        BadPatch{"obj p print\nsend p 0 x 3.4028236e38\n", 2, "bad number `3.4028236e38`"},
        BadPatch{"obj p print\nsend p 0 x 1e999999\n", 2, "bad number `1e999999`"}));

// What a patch number may be: a whole number within 32 bits is an integer;
// any other number is the float nearest to it, as long as that is finite
// (one closer to 0 than the smallest float reads as 0).
TEST(PatchRead, NumbersAPatchHolds) {
    struct Case {
        const char* word;
        short type;
        double value;
    };
    const float top = std::numeric_limits<float>::max();
    const Case cases[] = {
        {"2147483647", A_LONG, 2147483647.0},
        {"-2147483648", A_LONG, -2147483648.0},
        {"2147483648", A_FLOAT, 2147483648.0},
        {"2147483649", A_FLOAT, 2147483648.0},        // 2^31 is the nearest float
        {"99999999999", A_FLOAT, 99999997952.0},      // 2^36 + ... to 24 bits
        {"3.40282347e38", A_FLOAT, top},
        {"-3.4028235e38", A_FLOAT, -top},             // short of the point that rounds away
        {"1e-45", A_FLOAT, std::numeric_limits<float>::denorm_min()},
        {"1e-46", A_FLOAT, 0.0},
    };
    for (const Case& c : cases) {
        Patch p;
        Problem pr;
        ASSERT_TRUE(parse_patch(std::string("obj p print\nsend p 0 x ") + c.word + "\n", "x.patch", &p, &pr))
            << c.word << ": " << pr.text();
        const t_atom& a = p.actions[0].atoms[1];
        EXPECT_EQ(a.a_type, c.type) << c.word;
        EXPECT_EQ(a.a_type == A_LONG ? double(a.a_w.w_long) : double(a.a_w.w_float), c.value) << c.word;
    }
}

TEST(PatchRead, MissingFileNamesTheFile) {
    Patch p;
    Problem pr;
    ASSERT_FALSE(read_patch_file("/nonexistent/x.patch", &p, &pr));
    EXPECT_EQ(pr.line, 0);
    EXPECT_EQ(pr.text(), "/nonexistent/x.patch: cannot open the patch file: No such file or directory");
}

// A patch file is read up to a bound, so that something far larger (or
// endless) is refused instead of filling memory.
TEST(PatchRead, RefusesAFileTooLarge) {
    ScratchDir dir;
    {
        std::ofstream big("big.patch", std::ios::binary);
        const std::string line(1023, '#');
        for (long long k = 0; k <= MAX_PATCH_BYTES / 1024; ++k) big << line << '\n';
    }
    for (const char* path : {"big.patch", "/dev/zero"}) {
        Patch p;
        Problem pr;
        ASSERT_FALSE(read_patch_file(path, &p, &pr));
        EXPECT_EQ(pr.text(), std::string(path) + ": the patch file is larger than 16 MB");
    }
}

TEST(PatchRead, VectorCountRoundsUp) {
    EXPECT_EQ(vectors_for(1, 44100, 64), 690);   // 689.06 vectors
    EXPECT_EQ(vectors_for(1, 48000, 64), 750);   // exact
    EXPECT_EQ(vectors_for(0, 44100, 64), 0);
}

// ---------------------------------------------------------------------------
// Running

class PatchRun : public orvane::test::PatchRunFixture {};

TEST_F(PatchRun, MessagesArriveAtTheirTimes) {
    ScratchDir dir;
    Problem pr;
    ASSERT_TRUE(run("seconds 0.1\n"
                    "obj p print p\n"
                    "at 10 send p 0 list 1 2\n"
                    "at 0 send p 0 1\n"
                    "at 10 send p 0 2.5\n"
                    "send p 0 start 3 x\n"
                    "send p 0\n"
                    "at 250 send p 0 too late\n",
                    &pr))
        << pr.text();
    EXPECT_EQ(printed, (std::vector<std::string>{"0 p: start 3 x", "0 p: bang", "0 p: int 1",
                                                 "10 p: list 1 2", "10 p: float 2.5"}));
    for (const ConsoleLine& l : console) EXPECT_NE(l.channel, Channel::host) << l.text;
}

// A line that an object of the patch posts is located: the `send` or `at`
// line being served when it posted (also when the message reached it
// through cords), else the object's own `obj` line (its creation, a clock,
// the end of the run).  Each row lists the located lines, and the others
// that are not posts (banners), by their start.
struct Located {
    const char* name;
    const char* needs;   // a plug-in the row uses, or ""
    const char* text;
    std::vector<std::string> lines;
};
void PrintTo(const Located& c, std::ostream* os) { *os << c.name; }

// chatty~: a signal class of this test whose perform routine complains once.
// Perform routines run on the audio thread, and the host does not follow
// which of them runs: what one posts carries no place.
struct t_chatty {
    t_pxobject x_obj;
    int32_t x_said;
};
t_class* chatty_class;

t_int* chatty_perform(t_int* w) {
    auto* x = reinterpret_cast<t_chatty*>(w[1]);
    if (!x->x_said) error("chatty~: said in its perform routine");
    x->x_said = 1;
    return w + 2;
}

void chatty_main() {
    setup(&chatty_class, +[]() -> void* {
        auto* x = static_cast<t_chatty*>(newobject(chatty_class));
        z_dsp_setup(&x->x_obj, 0);
        outlet_new(x, "signal");
        return x;
    }, z_dsp_free, sizeof(t_chatty), nullptr, A_NOTHING);
    addmess(+[](t_chatty* x, t_signal**, short*) { dsp_add(chatty_perform, 1, x); }, "dsp", A_CANT, 0);
    z_add_signalmethod();
}

class PatchRunLocates : public PatchRun, public ::testing::WithParamInterface<Located> {
protected:
    void SetUp() override {
        PatchRun::SetUp();
        host->add_host_class("chatty~", chatty_main);
    }
};

TEST_P(PatchRunLocates, EachLineAnObjectPosts) {
    const Located& c = GetParam();
    if (*c.needs && !std::filesystem::exists(std::string(ORVANE_PLUGIN_DIR) + "/" + c.needs + ".so"))
        GTEST_SKIP() << "no " << c.needs;
    ScratchDir dir;
    std::vector<std::string> located;
    RunHooks hooks;
    hooks.console = [&](const ConsoleLine& l, const std::string& where) {
        if (!where.empty()) located.push_back(where + ": " + l.text);
        else if (l.channel != Channel::post) located.push_back(l.text);
    };
    Patch p;
    Problem pr;
    ASSERT_TRUE(parse_patch(c.text, "p.patch", &p, &pr)) << pr.text();
    ASSERT_TRUE(run_patch(p, hooks, &pr)) << pr.text();
    ASSERT_EQ(located.size(), c.lines.size()) << ::testing::PrintToString(located);
    for (size_t i = 0; i < located.size(); ++i) EXPECT_EQ(located[i].rfind(c.lines[i], 0), 0u) << located[i];
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatchRunLocates,
    ::testing::Values(
        Located{"its creation", "", "obj s sig~ 0\nobj a sine~ x\n",
                {"p.patch:2 (a): sine~: frequency must be a number (0 Hz used)"}},
        Located{"a send line", "", "obj s sine~ 440\nsend s 0 foo\n", {"p.patch:2 (s): sine~: no method for 'foo'"}},
        Located{"an at line, through a cord", "",
                "seconds 0.1\nobj p pack 0 0\nobj s sine~ 440\nconnect p 0 s 0\nat 10 send p 0 1\n",
                {"p.patch:5 (s): sine~: no method for 'list'"}},
        Located{"the end of the run", "", "seconds 0.01\nobj w writesf~ o.wav\nat 0 send w 0 foo\n",
                {"p.patch:3 (w): writesf~: no method for 'foo'", "p.patch:2 (w): writesf~: o.wav: ",
                 "p.patch:2 (w): writesf~:   channel 1: "}},
        Located{"its clock and its scheduled steps", "decaysolver", "seconds 0.1\nobj d decaysolver\nsend d 0 -1000.\n",
                {"p.patch:3 (d): refresh larger : divide by 0 (es)", "p.patch:2 (d): do_r3 :divide by 0 (es)",
                 "p.patch:2 (d): rd1 range divide by 0 (es)"}},
        Located{"not the runner's own line", "", "seconds 0.1\nobj s sig~ 1\nat 0 click s none 1 1\n",
                {"p.patch:3: cannot click into `s`: "}},
        Located{"not a perform routine's line", "", "seconds 0.01\nobj c chatty~\n",
                {"chatty~: said in its perform routine"}}));

// A posted line as the console shows it: the place before each line, a
// newline byte at the end ending it and one inside starting a new line.
struct Shown {
    const char* where;
    const char* text;
    const char* shown;
};
class ShownLines : public ::testing::TestWithParam<Shown> {};

TEST_P(ShownLines, AsTheTerminalShowsThem) {
    EXPECT_EQ(shown_lines(GetParam().where, GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShownLines,
    ::testing::Values(Shown{"", "plain", "plain\n"}, Shown{"", "", "\n"}, Shown{"p:1 (a)", "", "p:1 (a): \n"},
                      Shown{"", "ends\n", "ends\n"}, Shown{"p:1 (a)", "ends\n", "p:1 (a): ends\n"},
                      Shown{"", "\n", "\n"}, Shown{"", "two\n\n", "two\n\n"},
                      Shown{"p:1 (a)", "one\ntwo", "p:1 (a): one\np:1 (a): two\n"},
                      Shown{"", "\xA5rect8: 90\xA1\r\n", "\xE2\x80\xA2rect8: 90\xC2\xB0\\x0D\n"},
                      Shown{"a\x1B.patch:1 (n)", "x\ty", "a\\x1B.patch:1 (n): x\ty\n"}));

// The file holds whole vectors; a bang starts an impulse at the next vector,
// and disabling stops a source at the vector after the event.
TEST_F(PatchRun, RendersTheFileWithTimedEvents) {
    ScratchDir dir;
    Problem pr;
    ASSERT_TRUE(run("seconds 0.1\n"
                    "obj i impulse~\n"
                    "obj s sig~ 0.5\n"
                    "obj w writesf~ out.wav 2\n"
                    "connect i 0 w 0\n"
                    "connect s 0 w 1\n"
                    "at 20 send i 0 bang\n"
                    "at 30 disable s\n"
                    "at 50 enable s\n",
                    &pr))
        << pr.text();
    SoundData d;
    std::string why;
    ASSERT_TRUE(read_sound_file("out.wav", &d, &why)) << why;
    ASSERT_EQ(d.channels, 2);
    EXPECT_EQ(d.samplerate, 44100);
    ASSERT_EQ(d.frames, 69 * 64);
    auto at = [&](int64_t f, int c) { return d.samples[size_t(f * 2 + c)]; };
    // Vector k starts at k * 64 / 44.1 ms: 20 ms falls in vector 14, 30 in 21, 50 in 35.
    for (int64_t f = 0; f < d.frames; ++f) {
        EXPECT_EQ(at(f, 0), f == 0 || f == 14 * 64 ? 1.f : 0.f) << f;
        EXPECT_EQ(at(f, 1), f >= 21 * 64 && f < 35 * 64 ? 0.f : 0.5f) << f;
    }
}

struct RunFault {
    const char* text;
    int line;
    const char* reason;
};

class PatchRunFault : public PatchRun, public ::testing::WithParamInterface<RunFault> {};

// Nothing is sent, no object is left, and no file changes.
TEST_P(PatchRunFault, StopsBeforeRunning) {
    ScratchDir dir;
    orvane::test::write_text("keep.wav", "a recording");
    Problem pr;
    ASSERT_FALSE(run(GetParam().text, &pr));
    EXPECT_EQ(pr.file, "p.patch");
    EXPECT_EQ(pr.line, GetParam().line);
    EXPECT_NE(pr.reason.find(GetParam().reason), std::string::npos) << pr.reason;
    EXPECT_TRUE(printed.empty());
    EXPECT_TRUE(host->objects().empty());
    EXPECT_EQ(orvane::test::read_text("keep.wav"), "a recording");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatchRunFault,
    ::testing::Values(
        RunFault{"obj p print\nobj a sinee~ 1\n", 2, "cannot create `sinee~ 1`: no such class: sinee~"},
        RunFault{"obj a sine~\nobj b sig~\nconnect a 1 b 0\n", 3, "`a` has no outlet 1 (it has 1)"},
        RunFault{"obj a sine~\nobj b sig~\nconnect a 0 b 2\n", 3, "`b` has no inlet 2 (it has 1)"},
        RunFault{"obj a sine~\nobj b print\nconnect a 0 b 0\n", 3, "cannot connect a 0 to b 0"},
        RunFault{"obj p print\nsend p 0 1\nat 5 send p 1 2\n", 3, "`p` has no inlet 1"},
        RunFault{"obj r readsf~ missing.wav\n", 1, "readsf~: can't read missing.wav"},
        RunFault{"obj w writesf~ out.wav 0\n", 1, "the channel count must be a whole number"},
        RunFault{"obj w writesf~ keep.wav 1\nobj p print\nobj x sinee~\n", 3, "no such class"},
        RunFault{"obj w writesf~ keep.wav 1\nobj r readsf~ keep.wav\n", 1,
                 "`w` would write keep.wav, which `r` on line 2 reads"},
        RunFault{"obj r readsf~ keep.wav\nobj w writesf~ keep.wav 1\n", 2,
                 "`w` would write keep.wav, which `r` on line 1 reads"},
        RunFault{"obj w writesf~ keep.wav 1\nobj v writesf~ ./keep.wav 1\n", 2,
                 "`v` would write ./keep.wav, which `w` on line 1 writes"},
        RunFault{"obj w writesf~ new.wav 1\nobj v writesf~ ./new.wav 1\n", 2, "which `w` on line 1 writes"},
        RunFault{"obj b buffer~ b\nobj w writesf~ keep.wav 1\nat 9 send b 0 read keep.wav\n", 2,
                 "`w` would write keep.wav, which the `read` into `b` on line 3 reads"},
        RunFault{"obj s sig~ 1\nobj w writesf~ keep.wav 2\nconnect s 0 w 1\nconnect w 0 s 0\n", 4,
                 "`w` has no outlet 0 (it has 0)"},
        RunFault{"obj w writesf~ keep.wav 1\nobj a buffer~ B 1 4\nobj p print\nobj b buffer~ B\nsend p 0 1\n", 4,
                 "cannot create `buffer~ B`: buffer~: B: name in use"}));

// ---------------------------------------------------------------------------
// Out of memory, wherever it happens: `starving`, a class of this test, runs
// out of memory as a class does when an allocation fails under it (in its
// creation when it has an argument, on a bang).  The run stops with the line
// at fault, no object is left, and no file changes: a recording under way is
// dropped.

struct t_starving {
    t_object x_ob;
    int32_t x_built;   // its creation finished
};
t_class* starving_class;
int g_freed_half_built = 0;   // free routines run on an object whose creation threw

void* starving_new(t_symbol*, long argc, t_atom*) {
    auto* x = static_cast<t_starving*>(newobject(starving_class));
    if (argc > 0) throw std::bad_alloc();
    x->x_built = 1;
    return x;
}
void starving_free(t_starving* x) { g_freed_half_built += !x->x_built; }
void starving_bang(t_starving*) { throw std::bad_alloc(); }

void starving_main() {
    setup(&starving_class, starving_new, starving_free, sizeof(t_starving), nullptr, A_GIMME, 0);
    addbang(starving_bang);
}

struct Starved {
    const char* text;
    int line;
    std::vector<std::string> printed;   // before memory ran out
};
void PrintTo(const Starved& s, std::ostream* os) { *os << s.text; }

class PatchRunOutOfMemory : public PatchRun, public ::testing::WithParamInterface<Starved> {
protected:
    void SetUp() override {
        PatchRun::SetUp();
        host->add_host_class("starving", starving_main);
    }
};

TEST_P(PatchRunOutOfMemory, StopsAndKeepsTheFiles) {
    ScratchDir dir;
    orvane::test::write_text("keep.wav", "a recording");
    Problem pr;
    ASSERT_FALSE(run(GetParam().text, &pr));
    EXPECT_EQ(pr.text(), "p.patch:" + std::to_string(GetParam().line) + ": out of memory");
    EXPECT_EQ(printed, GetParam().printed);
    EXPECT_TRUE(host->objects().empty());
    EXPECT_EQ(g_freed_half_built, 0);
    EXPECT_EQ(orvane::test::read_text("keep.wav"), "a recording");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    // The host runs the next patch as ever.
    ASSERT_TRUE(run("seconds 0.01\nobj s sig~ 1\nobj w writesf~ keep.wav 1\nconnect s 0 w 0\n", &pr)) << pr.text();
    EXPECT_NE(orvane::test::read_text("keep.wav"), "a recording");
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatchRunOutOfMemory,
    ::testing::Values(
        Starved{"obj p print p\nobj w writesf~ keep.wav 1\nobj s starving 1\n", 3, {}},
        Starved{"obj p print p\nobj w writesf~ keep.wav 1\nobj s starving\nsend p 0 before\nsend s 0 bang\n", 5,
                {"0 p: before"}},
        Starved{"seconds 0.5\nobj p print p\nobj g sig~ 1\nobj w writesf~ keep.wav 1\nconnect g 0 w 0\n"
                "obj s starving\nat 100 send p 0 recording\nat 200 send s 0 bang\n",
                8, {"100 p: recording"}}));
