// The host classes: sources, sound files and print, driven through the host.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "app_test_support.h"
#include "orvane/app/host_classes.h"
#include "orvane/app/sound_file.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::app;
using orvane::test::make;
using orvane::test::ScratchDir;

class HostClasses : public orvane::test::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        register_host_classes();
        set_print_output([this](const std::string& l) { printed.push_back(l); });
    }
    void TearDown() override {
        set_print_output(nullptr);
        set_sound_folder("");
        HostTest::TearDown();
    }
    // Runs `vectors` vectors with DSP on and returns what outlet k produced.
    std::vector<float> render(t_object* x, int k, long vectors) {
        host->capture(x, k);
        host->dsp_start();
        host->run_vectors(vectors);
        return host->captured(x, k);
    }
    std::vector<std::string> printed;
};

TEST_F(HostClasses, ImpulseAtTheStartAndAfterEachBang) {
    t_object* x = make("impulse~");
    host->capture(x, 0);
    host->dsp_start();
    host->run_vectors(2);
    host->send_bang(x);
    host->run_vectors(2);
    const std::vector<float>& v = host->captured(x, 0);
    ASSERT_EQ(v.size(), 4u * 64);
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], i == 0 || i == 128 ? 1.f : 0.f) << i;
}

// While disabled it is silent and an impulse due waits: the first one, and
// one asked for by any number of bangs, sounds once at the start of the
// first vector after it is enabled.
TEST_F(HostClasses, ImpulseHeldWhileDisabledSoundsOnceEnabled) {
    t_object* x = make("impulse~");
    host->set_disabled(x, true);
    host->capture(x, 0);
    host->dsp_start();
    host->run_vectors(3);
    host->set_disabled(x, false);
    host->run_vectors(2);   // the first impulse at vector 3
    host->set_disabled(x, true);
    host->send_bang(x);
    host->run_vectors(1);
    host->send_bang(x);
    host->run_vectors(2);
    host->set_disabled(x, false);
    host->run_vectors(2);   // one impulse at vector 8
    const std::vector<float>& v = host->captured(x, 0);
    ASSERT_EQ(v.size(), 10u * 64);
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], i == 3 * 64 || i == 8 * 64 ? 1.f : 0.f) << i;
}

TEST_F(HostClasses, NoiseIsWhiteInRangeAndFollowsItsSeed) {
    auto noise = [&](const std::string& seed) {
        host->reset();
        return render(make("noise~", seed), 0, 700);
    };
    const std::vector<float> a = noise("7"), b = noise("7"), c = noise("8"), d = noise("");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    double sum = 0, sq = 0, lag = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_GE(a[i], -1.f);
        ASSERT_LE(a[i], 1.f);
        sum += a[i];
        sq += double(a[i]) * a[i];
        if (i) lag += double(a[i]) * a[i - 1];
    }
    const double n = double(a.size());
    EXPECT_NEAR(sum / n, 0, 0.01);
    EXPECT_NEAR(sq / n, 1.0 / 3.0, 0.01);   // uniform on [-1, 1]
    EXPECT_NEAR(lag / n, 0, 0.01);          // no correlation between neighbours
}

TEST_F(HostClasses, SineFollowsItsFrequency) {
    t_object* x = make("sine~", "1000");
    host->capture(x, 0);
    host->dsp_start();
    host->run_vectors(10);
    host->send_float(x, 0, 250.f);
    host->run_vectors(10);
    const std::vector<float>& v = host->captured(x, 0);
    ASSERT_EQ(v.size(), 20u * 64);
    double phase = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_NEAR(v[i], std::sin(2 * M_PI * phase), 1e-6) << i;
        phase += (i < 640 ? 1000.0 : 250.0) / 44100.0;
    }
}

TEST_F(HostClasses, SigHoldsItsValue) {
    t_object* x = make("sig~", "0.25");
    host->capture(x, 0);
    host->dsp_start();
    host->run_vectors(1);
    host->send_int(x, 0, -3);
    host->run_vectors(1);
    const std::vector<float>& v = host->captured(x, 0);
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], i < 64 ? 0.25f : -3.f);
}

// What writesf~ writes, readsf~ plays back sample for sample, then silence.
TEST_F(HostClasses, SoundFilesRoundTrip) {
    ScratchDir dir;
    t_object* w = make("writesf~", "take.wav 3");
    ASSERT_EQ(host->inlet_count(w), 3);
    std::vector<std::vector<float>> in(3, std::vector<float>(5000));
    for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < 5000; ++i) in[c][i] = float(std::sin(0.01 * double(i) * (c + 1)));
    for (int c = 0; c < 3; ++c) host->set_input(w, c, in[c]);
    host->dsp_start();
    host->run_vectors(100);   // 6400 frames; the feed ends after 5000
    host->reset();            // freeing the writer completes the file

    SoundData d;
    std::string why;
    ASSERT_TRUE(read_sound_file("take.wav", &d, &why)) << why;
    ASSERT_EQ(d.channels, 3);
    ASSERT_EQ(d.frames, 6400);
    for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < 6400; ++i) ASSERT_EQ(d.samples[i * 3 + c], i < 5000 ? in[c][i] : 0.f);

    t_object* r = make("readsf~", "take.wav");
    ASSERT_EQ(host->outlet_count(r), 3);
    for (int c = 0; c < 3; ++c) host->capture(r, c);
    host->dsp_start();
    host->run_vectors(102);
    for (int c = 0; c < 3; ++c) {
        const std::vector<float>& v = host->captured(r, c);
        ASSERT_EQ(v.size(), 102u * 64);
        for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], i < 5000 ? in[c][i] : 0.f) << c << " " << i;
    }
}

TEST_F(HostClasses, ReadsRelativeNamesFromTheSoundFolder) {
    ScratchDir dir;
    std::filesystem::create_directory("sub");
    SoundWriter w;
    std::string why;
    ASSERT_TRUE(w.open("sub/one.wav", 1, 44100, &why)) << why;
    const float s[4] = {0.5f, -0.5f, 0.25f, 1.f};
    ASSERT_TRUE(w.write(s, 4, &why));
    w.close();
    set_sound_folder(dir.path() + "/sub");
    t_object* r = make("readsf~", "one.wav");
    const std::vector<float> v = render(r, 0, 1);
    EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 5), (std::vector<float>{0.5f, -0.5f, 0.25f, 1.f, 0.f}));
}

// The summary a writer posts counts NaN and infinite samples per channel, and
// measures peak and RMS over the others: a poisoned channel does not read as
// silence.  The samples themselves are written as they came.
TEST_F(HostClasses, SummaryCountsSamplesThatAreNotFinite) {
    ScratchDir dir;
    std::vector<std::string> posted;
    host->set_console_listener([&](const ConsoleLine& l) {
        if (l.channel == Channel::post) posted.push_back(l.text);
    });
    t_object* w = make("writesf~", "nan.wav 3");
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    host->set_input(w, 0, {0.5f, nan, inf});
    host->set_input(w, 1, {0.25f});
    host->set_input(w, 2, std::vector<float>(128, nan));
    host->dsp_start();
    host->run_vectors(2);
    host->reset();
    host->set_console_listener(nullptr);
    EXPECT_EQ(posted, (std::vector<std::string>{
                          "writesf~: nan.wav: 3 channels, 0.003 s at 44100 Hz",
                          "writesf~:   channel 1: peak -6.0 dBFS, RMS -27.0 dBFS of the finite samples; "
                          "2 of 128 samples are NaN or infinite",
                          "writesf~:   channel 2: peak -12.0 dBFS, RMS -33.1 dBFS",
                          "writesf~:   channel 3: peak -inf dBFS, RMS -inf dBFS of the finite samples; "
                          "128 of 128 samples are NaN or infinite"}));
    SoundData d;
    std::string why;
    ASSERT_TRUE(read_sound_file("nan.wav", &d, &why)) << why;
    EXPECT_TRUE(std::isnan(d.samples[3]));
    EXPECT_EQ(d.samples[6], inf);
}

// A WAV header holds a whole rate: a writer at a fractional rate says which
// rate its file gets, and the file and the summary agree.
TEST_F(HostClasses, AFractionalRateIsRoundedAndSaid) {
    ScratchDir dir;
    std::vector<std::string> posted;
    host->set_console_listener([&](const ConsoleLine& l) { posted.push_back(l.text); });
    host->set_samplerate(44100.5);
    make("writesf~", "frac.wav");
    host->dsp_start();
    host->run_vectors(1);
    host->reset();
    host->set_console_listener(nullptr);
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0], "writesf~: frac.wav is written at 44101 Hz, the chain runs at 44100.5 Hz");
    EXPECT_EQ(posted[1], "writesf~: frac.wav: 1 channel, 0.001 s at 44101 Hz");
    SoundData d;
    std::string why;
    ASSERT_TRUE(read_sound_file("frac.wav", &d, &why)) << why;
    EXPECT_EQ(d.samplerate, 44101);
}

// A recording is a plain WAV file while it fits one, and an RF64 file past
// 4 GB.  The second half writes 4.3 GB, so it runs only when
// ORVANE_LARGE_FILE_TESTS is set.
TEST_F(HostClasses, RecordingsOutgrowingWavBecomeRF64) {
    ScratchDir dir;
    auto write = [](int64_t frames, std::string* why) {
        SoundWriter w;
        if (!w.open("big.wav", 8, 44100, why)) return false;
        std::vector<float> block(size_t(8) << 16, 0.25f);
        for (int64_t done = 0; done < frames;) {
            const int64_t n = std::min<int64_t>(frames - done, 1 << 16);
            if (!w.write(block.data(), n, why)) return false;
            done += n;
        }
        return w.close(why);
    };
    auto head = [] { return orvane::test::read_text("big.wav").substr(0, 4); };
    std::string why;
    ASSERT_TRUE(write(44100, &why)) << why;
    EXPECT_EQ(head(), "RIFF");
    if (!std::getenv("ORVANE_LARGE_FILE_TESTS")) GTEST_SKIP() << "set ORVANE_LARGE_FILE_TESTS for the 4.3 GB half";
    const int64_t frames = (int64_t(1) << 32) / 32 + 44100;   // past 4 GB of 8 float channels
    ASSERT_TRUE(write(frames, &why)) << why;
    std::ifstream in("big.wav", std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "RF64");
    SoundReader r;
    ASSERT_TRUE(r.open("big.wav", 8, &why)) << why;
    EXPECT_EQ(r.frames_claimed(), frames);
}

struct RefusedArgs {
    const char* class_name;
    const char* args;
    const char* complaint;
};

class HostClassRefuses : public HostClasses, public ::testing::WithParamInterface<RefusedArgs> {};

TEST_P(HostClassRefuses, WithAComplaint) {
    ScratchDir dir;
    const RefusedArgs& r = GetParam();
    EXPECT_EQ(host->create(r.class_name, test::atoms(r.args)), nullptr);
    const std::vector<std::string> e = test::errors();
    ASSERT_FALSE(e.empty());
    EXPECT_NE(e.back().find(r.complaint), std::string::npos) << e.back();
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostClassRefuses,
    ::testing::Values(RefusedArgs{"readsf~", "", "readsf~: needs a file name"},
                      RefusedArgs{"readsf~", "3", "readsf~: needs a file name"},
                      RefusedArgs{"readsf~", "missing.wav", "readsf~: can't read missing.wav"},
                      RefusedArgs{"writesf~", "", "writesf~: needs a file name"},
                      RefusedArgs{"writesf~", "x.wav 0", "channel count must be a whole number from 1 to 64"},
                      RefusedArgs{"writesf~", "x.wav 65", "channel count"},
                      RefusedArgs{"writesf~", "x.wav 1.5", "channel count"},
                      RefusedArgs{"writesf~", "x.wav two", "channel count"},
                      RefusedArgs{"writesf~", "/nonexistent/x.wav 1", "can't write /nonexistent/x.wav"},
                      RefusedArgs{"writesf~", ". 1", "writesf~: can't write .: it is a folder"},
                      RefusedArgs{"writesf~", "/dev/null 1", "writesf~: can't write /dev/null: it is not a regular file"}));

TEST_F(HostClasses, PrintWritesOneLinePerMessage) {
    t_object* p = make("print", "pos");
    t_object* q = make("print");
    host->send_int(p, 0, -7);
    host->send_float(p, 0, 0.1f);
    host->send_bang(p);
    host->send_atoms(p, 0, test::atoms("1 2.5 foo"));
    host->send_atoms(p, 0, test::atoms("Az 30 1e3 x"));
    host->advance(12.5);
    host->send_bang(q);
    EXPECT_EQ(printed, (std::vector<std::string>{"0 pos: int -7", "0 pos: float 0.100000001", "0 pos: bang",
                                                 "0 pos: list 1 2.5 foo", "0 pos: Az 30 1000 x",
                                                 "12.5 print: bang"}));
    EXPECT_TRUE(test::host_complaints().empty());
}

// Wrong arguments that do not stop creation are named and replaced.
TEST_F(HostClasses, ComplainsAboutIgnoredArguments) {
    make("sine~", "x");
    make("noise~", "1 2");
    make("impulse~", "3");
    EXPECT_EQ(test::errors(), (std::vector<std::string>{"sine~: frequency must be a number (0 Hz used)",
                                                        "noise~: extra arguments ignored",
                                                        "impulse~: takes no arguments (1 ignored)"}));
}

TEST_F(HostClasses, PackGathersItsInletsAndSendsFromTheLeft) {
    t_object* p = make("pack", "0. 0. 5");
    ASSERT_EQ(host->inlet_count(p), 3);
    host->send_float(p, 2, 7.9f);   // an integer slot truncates
    host->send_int(p, 1, 2);        // a float slot widens
    EXPECT_TRUE(host->messages().empty());
    host->send_float(p, 0, 0.5f);
    host->send_list(p, 0, orvane::test::atoms("1 2.5"));
    host->send_bang(p);
    auto m = host->messages_from(p, 0);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(atoms_to_text(m[0].atoms), "0.5 2 7");
    EXPECT_EQ(m[0].atoms[1].a_type, A_FLOAT);
    EXPECT_EQ(m[0].atoms[2].a_type, A_LONG);
    EXPECT_EQ(atoms_to_text(m[1].atoms), "1 2.5 7");
    EXPECT_EQ(m[1].atoms[0].a_type, A_FLOAT);
    EXPECT_EQ(m[2].atoms.size(), 3u);
    host->send_list(p, 0, orvane::test::atoms("1 x"));   // refused whole
    EXPECT_EQ(host->messages_from(p, 0).size(), 3u);
    EXPECT_TRUE(orvane::test::host_complaints().empty());
}

// route: the first word of a message picks the outlet, and the message leaves
// there without it, as a message box sends the rest; a message that matches
// no argument leaves on the last outlet as it came.
struct Routed {
    const char* args;
    const char* in;         // as a `send` line writes it
    int outlet;
    const char* selector;   // of what leaves
    const char* atoms;
};
void PrintTo(const Routed& r, std::ostream* os) { *os << "route " << r.args << " <- " << r.in; }
class RouteSends : public HostClasses, public ::testing::WithParamInterface<Routed> {};

TEST_P(RouteSends, OnTheOutletOfItsFirstWord) {
    const Routed& r = GetParam();
    t_object* x = make("route", r.args);
    host->send_atoms(x, 0, test::atoms(r.in));
    const std::vector<OutletMessage>& m = host->messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].outlet, r.outlet);
    EXPECT_EQ(m[0].selector, r.selector);
    EXPECT_EQ(atoms_to_text(m[0].atoms), r.atoms);
    EXPECT_TRUE(test::host_complaints().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RouteSends,
    ::testing::Values(
        // A selector: the atoms after it, as a message box sends them.
        Routed{"Rt Rev", "Rt 1.2", 0, "float", "1.20000005"}, Routed{"Rt Rev", "Rev -6", 1, "int", "-6"},
        Routed{"Rt Rev", "Rt", 0, "bang", ""}, Routed{"Rt Rev", "Rev x 2", 1, "x", "2"},
        Routed{"Rt Rev", "Rt 1 2.5", 0, "list", "1 2.5"}, Routed{"Rt Rt", "Rt 3", 0, "int", "3"},
        // No match: as it came, on the last outlet.
        Routed{"Rt Rev", "Edt 50", 2, "Edt", "50"}, Routed{"Rt Rev", "rt 1.", 2, "rt", "1"},
        Routed{"Rt Rev", "7", 2, "int", "7"}, Routed{"Rt Rev", "7.5", 2, "float", "7.5"},
        Routed{"Rt Rev", "1 Rt", 2, "list", "1 Rt"}, Routed{"Rt Rev", "", 2, "bang", ""},
        // Numbers and lists by their first atom; numbers by value.
        Routed{"3 x", "3", 0, "bang", ""}, Routed{"3 x", "3.", 0, "bang", ""}, Routed{"3.", "3", 0, "bang", ""},
        Routed{"1.5", "1.5", 0, "bang", ""}, Routed{"1.5", "1.50001", 1, "float", "1.50001001"},
        Routed{"3 x", "3 4", 0, "int", "4"}, Routed{"3 x", "3 0.5", 0, "float", "0.5"},
        Routed{"3 x", "3 4 5", 0, "list", "4 5"}, Routed{"3 x", "list 3 y 1", 0, "y", "1"},
        Routed{"3 x", "list x 1", 1, "int", "1"}, Routed{"3 x", "4 3", 2, "list", "4 3"},
        Routed{"-0.", "0", 0, "bang", ""},
        // A word never matches a number, nor a number a word; `int`, `float`
        // and `list` are words like any other.
        Routed{"x", "1", 1, "int", "1"}, Routed{"3", "three", 1, "three", ""}, Routed{"int", "5", 1, "int", "5"},
        Routed{"list", "list 1 2", 1, "list", "1 2"},
        // A bang by its selector; no arguments is the argument 0.
        Routed{"bang", "", 0, "bang", ""}, Routed{"", "0", 0, "bang", ""}, Routed{"", "1", 1, "int", "1"}));

// msg: a message box whose $1 to $9 take the atoms of what arrives.
struct Filled {
    const char* message;   // its arguments
    const char* in;        // as a `send` line writes it
    const char* selector;  // of what leaves
    const char* atoms;
    const char* complaint;   // "" for none
};
void PrintTo(const Filled& f, std::ostream* os) { *os << "msg " << f.message << " <- " << f.in; }
class MsgSends : public HostClasses, public ::testing::WithParamInterface<Filled> {};

TEST_P(MsgSends, ItsMessageFilledIn) {
    const Filled& f = GetParam();
    t_object* x = make("msg", f.message);
    host->send_atoms(x, 0, test::atoms(f.in));
    const std::vector<OutletMessage>& m = host->messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].selector, f.selector);
    EXPECT_EQ(atoms_to_text(m[0].atoms), f.atoms);
    EXPECT_EQ(test::errors(), *f.complaint ? std::vector<std::string>{f.complaint} : std::vector<std::string>{});
    EXPECT_TRUE(test::host_complaints().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, MsgSends,
    ::testing::Values(
        Filled{"list 3 0.5 $1 1.5 1. 0.5 30.", "1.995262", "list", "3 0.5 1.99526203 1.5 1 0.5 30", ""},
        Filled{"Rt $1", "1.2", "Rt", "1.20000005", ""}, Filled{"$2 $1", "1 2", "list", "2 1", ""},
        Filled{"$1 2 3", "4", "list", "4 2 3", ""}, Filled{"$1", "5", "int", "5", ""},
        Filled{"$1", "2.5", "float", "2.5", ""},
        // Any other message: $1 is its selector.
        Filled{"$1 $2", "Rt 1.2", "Rt", "1.20000005", ""}, Filled{"$1", "foo", "foo", "", ""},
        Filled{"set $2", "crit Edt 50", "set", "Edt", ""},
        // The message's first word is its selector; numbers make a number or a list.
        Filled{"5", "", "int", "5", ""}, Filled{"1 2", "", "list", "1 2", ""}, Filled{"list 7", "1", "list", "7", ""},
        Filled{"", "5", "bang", "", ""}, Filled{"$0 $10 a$1 $1", "9", "$0", "$10 a$1 9", ""},
        // A $n beyond what arrived: 0, said.
        Filled{"hello $1", "", "hello", "0", "msg: no atom for $1 (0 used)"},
        Filled{"$3 $1 $2", "7", "list", "0 7 0", "msg: no atom for $2 (0 used)"}));

// What arrives keeps its type in the message: an int stays an int.
TEST_F(HostClasses, MsgKeepsTheTypesOfWhatArrives) {
    t_object* x = make("msg", "list 1. $1 $2 x");
    host->send_list(x, 0, test::atoms("2 3."));
    const std::vector<OutletMessage>& m = host->messages();
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0].atoms.size(), 4u);
    EXPECT_EQ(m[0].atoms[0].a_type, A_FLOAT);
    EXPECT_EQ(m[0].atoms[1].a_type, A_LONG);
    EXPECT_EQ(m[0].atoms[2].a_type, A_FLOAT);
    EXPECT_EQ(m[0].atoms[3].a_type, A_SYM);
}

// Messages of every size and value pass through both without a fault; a NaN
// matches no argument.
TEST_F(HostClasses, RouteAndMsgTakeAnything) {
    t_object* r = make("route", "1 x");
    t_object* m = make("msg", "$9 $1");
    std::vector<t_atom> many(10000, make_float(NAN));
    many[0] = make_sym("x");
    for (t_object* o : {r, m}) {
        host->send_float(o, 0, NAN);
        host->send_float(o, 0, INFINITY);
        host->send(o, 0, "list", many);
        host->send(o, 0, "anything", many);
        host->send(o, 0, "list", {});
    }
    const std::vector<OutletMessage> out = host->messages_from(r);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].outlet, 2);   // NaN
    EXPECT_EQ(out[1].outlet, 2);   // infinity
    EXPECT_EQ(out[2].outlet, 1);   // the list's first atom, x
    EXPECT_EQ(out[2].atoms.size(), many.size() - 1);
    EXPECT_EQ(host->messages_from(m).size(), 5u);
}
