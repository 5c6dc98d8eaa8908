// Every patch in examples/ runs as it stands, posts no host complaint, and the
// sound files it writes hold finite samples below full scale.  The examples
// are listed when the tests run, so a new example is covered without a change
// here.
//
// What an example's comment promises, where a number can say it (which
// loudspeaker is loudest when, which tones come out where, how much quieter
// or longer something gets), is checked against what the example renders:
// one row per promise.
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "app_test_support.h"
#include "orvane/app/host_classes.h"
#include "orvane/app/patch.h"
#include "orvane/app/runner.h"
#include "orvane/app/sound_file.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::app;
namespace fs = std::filesystem;

namespace {

// Paths of the .patch files in the examples folder, one test parameter each. A folder that can't
// be opened sets `ec` instead of throwing, so the list comes back empty. Directory order is
// unspecified, and the sort gives the tests a stable order.
std::vector<std::string> example_files() {
    std::vector<std::string> v;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ORVANE_EXAMPLES_DIR, ec))
        if (e.path().extension() == ".patch") v.push_back(e.path().string());
    std::sort(v.begin(), v.end());
    return v;
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so other characters
// become underscores: moving-source.patch gives moving_source. Names must also be unique, so two
// stems that differ only in punctuation would clash.
std::string label(const ::testing::TestParamInfo<std::string>& info) {
    std::string s;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (char c : fs::path(info.param).stem().string()) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return s;
}

// What one run of an example left behind: its sound files by name, the lines
// its print objects wrote and the host's own complaints.
struct Render {
    // Keyed by file name without the folder, such as "mixers.wav". PNG files are not entered here.
    std::map<std::string, SoundData> sounds;
    std::vector<std::string> printed;
    std::vector<std::string> complaints;
    std::vector<std::string> pictures;   // PNG files that do not start as a PNG does
};

// Runs the patch in a scratch folder and reads back every file it wrote.
Render render(TestHost& host, const std::string& patch_path) {
    Render r;
    // Must live until the files have been read back below; the samples are copied into `r`, so
    // callers don't need the folder afterwards.
    orvane::test::ScratchDir dir;
    register_host_classes();
    // Both listeners hold references to the local `r`, so they have to be removed again before
    // this function returns.
    set_print_output([&](const std::string& line) { r.printed.push_back(line); });
    host.set_console_listener([&](const ConsoleLine& l) {
        // Lines on other channels are dropped here; a complaint is strictly what the host itself
        // posts.
        if (l.channel == Channel::host) r.complaints.push_back(l.text);
    });
    Patch p;
    Problem pr;
    // The && keeps a patch that failed to read from being run, and `pr` then describes whichever
    // step failed. The result is checked after the listeners are gone, so a failed run can't leave
    // them installed.
    const bool ran = read_patch_file(patch_path, &p, &pr) && run_patch(p, {}, &pr);
    host.set_console_listener(nullptr);
    set_print_output(nullptr);
    // A non-fatal check: the fatal ASSERT form needs a void function, and this way the files that
    // did get written are still collected.
    EXPECT_TRUE(ran) << pr.text();
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".png") {
            // Compares the eight-byte PNG signature. A file shorter than that yields a shorter
            // string and so counts as bad too.
            if (orvane::test::read_text(e.path().string()).substr(0, 8) != std::string("\x89PNG\r\n\x1a\n", 8))
                r.pictures.push_back(name);
            continue;
        }
        // Whatever isn't a .png is taken for a sound file, so an example that writes another kind
        // of file fails here. The entry is stored even when reading fails.
        SoundData d;
        std::string why;
        EXPECT_TRUE(read_sound_file(e.path().string(), &d, &why)) << name << ": " << why;
        r.sounds[name] = std::move(d);
    }
    return r;
}

// An example rendered once per process: several promises read the same run.
const Render& rendered(TestHost& host, const std::string& stem) {
    // References into a std::map stay valid when more entries are added, so the Render handed out
    // earlier survives later calls. The host is used just on the first call for a stem, and check
    // failures inside render() are reported by the test that made that call. A failed render is
    // kept as well and not tried again.
    static std::map<std::string, Render> runs;
    auto it = runs.find(stem);
    if (it == runs.end())
        it = runs.emplace(stem, render(host, std::string(ORVANE_EXAMPLES_DIR) + "/" + stem + ".patch")).first;
    return it->second;
}

// Amplitude to decibels: 0.5 gives -6.02, 0.25 gives -12.04. Subtracting two results gives the
// ratio of two levels, which is how the promises below use it.
double db(double amplitude) { return 20.0 * std::log10(amplitude); }

// One channel of a sound file between two times in seconds.
struct Span {
    // The channel counts from 0, while the promises' texts count loudspeakers from 1. It is used
    // as an index without a check, so it must be below the file's channel count.
    Span(const SoundData& sound, int c, double from, double to) : d(sound), channel(c), t0(from), t1(to) {}
    // A reference, so the SoundData has to outlive the span.
    const SoundData& d;
    int channel;
    double t0, t1;

    // Calls f(index, value) for the samples in [t0, t1), with the index counted from the start of
    // the span. At 44100 Hz, 0.5 to 0.75 s covers frames 22050 to 33074. The end is clipped to the
    // file's length, so a span that starts beyond it makes no calls. Samples are interleaved:
    // channel c of frame i is at i * channels + c.
    template <class F>
    void each(F f) const {
        const int64_t a = int64_t(t0 * d.samplerate), b = std::min(d.frames, int64_t(t1 * d.samplerate));
        for (int64_t i = a; i < b; ++i) f(i - a, double(d.samples[size_t(i * d.channels + channel)]));
    }
    double rms() const {
        double sum = 0;
        int64_t n = 0;
        each([&](int64_t, double v) { sum += v * v, ++n; });
        // An empty span counts as silence instead of dividing by zero.
        return n ? std::sqrt(sum / double(n)) : 0.0;
    }
    double peak() const {
        double p = 0;
        each([&](int64_t, double v) { p = std::max(p, std::fabs(v)); });
        return p;
    }
    // The amplitude of the component at `hz` (Goertzel).
    double tone(double hz) const {
        // The recurrence below needs just this one coefficient and two past values per frequency.
        // Its closing expression is the squared magnitude of the signal's component at `hz`; a
        // sine of amplitude A over n samples and whole cycles has magnitude A * n / 2, hence the
        // factor 2 / n in the result. Phase and sign are lost.
        const double c = 2.0 * std::cos(2.0 * M_PI * hz / d.samplerate);
        double s1 = 0, s2 = 0;
        int64_t n = 0;
        each([&](int64_t, double v) {
            const double s0 = v + c * s1 - s2;
            s2 = s1, s1 = s0, ++n;
        });
        // Rounding can push the squared magnitude slightly below zero when the tone is absent; the
        // max keeps sqrt from returning NaN.
        return n ? 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / double(n) : 0.0;
    }
    // The mean level of a band of a noise, from 32 components spread over it.
    double band(double lo, double hi) const {
        // The frequencies include both ends: 100 to 300 Hz is probed about every 6.45 Hz. The
        // amplitudes are averaged as powers. For noise, the amplitude found at a single frequency
        // shrinks as the span grows, so compare bands over spans of equal length.
        double p = 0;
        for (int k = 0; k < 32; ++k) p += std::pow(tone(lo + (hi - lo) * k / 31.0), 2);
        return std::sqrt(p / 32.0);
    }
};

// The span carries each tone of `heard` at `amplitude` and none of `unheard`.
void expect_tones(const Span& s, std::initializer_list<double> heard, double amplitude,
                  std::initializer_list<double> unheard) {
    // The tolerance relies on the span holding whole cycles. The tones used with this function are
    // multiples of 110 Hz and the spans last 0.8 s, which is 88 cycles of 110 Hz, so one tone
    // barely leaks into the measurement of another. Other lengths or pitches may need a wider
    // tolerance.
    for (double hz : heard) EXPECT_NEAR(s.tone(hz), amplitude, 0.01) << hz << " Hz on channel " << s.channel;
    for (double hz : unheard) EXPECT_LT(s.tone(hz), 0.01) << hz << " Hz on channel " << s.channel;
}

// Between t0 and t1 the band loud_lo..loud_hi (Hz) of a filtered noise stands
// at least `by` dB above the band quiet_lo..quiet_hi.
struct BandGap {
    // `by` is in dB: 20 means ten times the amplitude.
    double t0, t1, loud_lo, loud_hi, quiet_lo, quiet_hi, by;
};
void expect_gaps(const SoundData& d, int channel, std::initializer_list<BandGap> gaps) {
    for (const BandGap& g : gaps) {
        const Span s(d, channel, g.t0, g.t1);
        // Both bands come from the same span, so the overall level of the noise cancels out and
        // the filter's shape is what remains.
        EXPECT_GT(db(s.band(g.loud_lo, g.loud_hi)) - db(s.band(g.quiet_lo, g.quiet_hi)), g.by)
            << g.loud_lo << " to " << g.loud_hi << " Hz against " << g.quiet_lo << " to " << g.quiet_hi
            << " Hz from " << g.t0 << " s";
    }
}

// The channel with the highest RMS level between two times.
int loudest(const SoundData& d, double t0, double t1) {
    // Starting below zero lets channel 0 win in a wholly silent span. Ties go to the lower
    // channel, and a file with no channels gives -1. The result counts from 0.
    int best = -1;
    double level = -1;
    for (int c = 0; c < d.channels; ++c) {
        const double r = Span{d, c, t0, t1}.rms();
        if (r > level) best = c, level = r;
    }
    return best;
}

// Looks up a file the example wrote. If it is missing, the test is marked as failed but goes on
// with an empty SoundData, which is static so that the returned reference stays valid.
const SoundData& sound(const Render& r, const std::string& name) {
    static const SoundData none;
    auto it = r.sounds.find(name);
    EXPECT_TRUE(it != r.sounds.end()) << name << " was not written";
    return it == r.sounds.end() ? none : it->second;
}

// Matches a whole line exactly, including the leading time in milliseconds.
bool printed(const Render& r, const std::string& line) {
    return std::find(r.printed.begin(), r.printed.end(), line) != r.printed.end();
}

// What one print object printed: "<ms> NAME: <selector> <atoms>", split.
struct Print {
    double ms;
    std::string selector;
    std::vector<std::string> atoms;
    // A missing atom gives NaN, which fails the equality and tolerance checks made on it, so
    // callers needn't test the count first.
    double number(size_t k) const { return k < atoms.size() ? std::strtod(atoms[k].c_str(), nullptr) : NAN; }
};
// Collects the lines of one print object in the order printed. "1000 step: tone 660" becomes ms
// 1000, selector "tone" and the single atom "660".
std::vector<Print> prints(const Render& r, const std::string& name) {
    std::vector<Print> v;
    for (const std::string& line : r.printed) {
        std::istringstream words(line);
        Print p;
        std::string who, w;
        // The name is read with its colon attached, hence the comparison with name + ":". Lines
        // without a time, a name and a selector are skipped.
        if (!(words >> p.ms >> who >> p.selector) || who != name + ":") continue;
        while (words >> w) p.atoms.push_back(w);
        v.push_back(std::move(p));
    }
    return v;
}
// The first print of `name` at `ms` with `selector`; fails the test if none.
Print print_at(const Render& r, const std::string& name, double ms, const std::string& selector) {
    for (const Print& p : prints(r, name))
        if (p.ms == ms && p.selector == selector) return p;
    ADD_FAILURE() << "no `" << selector << "` from " << name << " at " << ms << " ms";
    // Has no atoms, so number() yields NaN and the caller's own checks fail as well instead of
    // reading out of range.
    return Print{ms, selector, {}};
}

// A promise of an example's comment, and how to see that the render keeps it.
struct Promise {
    const char* example;   // the patch's stem
    const char* says;      // what its comment says
    // Reports through GoogleTest's checks rather than a return value. Returning void is what
    // allows ASSERT inside a row.
    std::function<void(const Render&)> holds;
};

// Lets GoogleTest show a failing row as readable text rather than as the raw bytes of the struct.
std::ostream& operator<<(std::ostream& o, const Promise& p) { return o << p.example << ": " << p.says; }

// Rows for one example share a single render through rendered(), so adding a row costs no further
// run. A row's position becomes part of its test name. Windows generally start a little after a
// change, to leave out the transition.
const std::vector<Promise>& promises() {
    static const std::vector<Promise> rows = {
        {"rect8_circle", "the noise stands on loudspeakers 1 to 8 in turn, half a second each",
         [](const Render& r) {
             const SoundData& d = sound(r, "rect8_circle.wav");
             // For k = 3 the window is 1.6 to 1.75 s, and channel 3, loudspeaker 4, must be the
             // loudest.
             for (int k = 0; k < 8; ++k) EXPECT_EQ(loudest(d, 0.5 * k + 0.1, 0.5 * k + 0.25), k) << "at " << 0.5 * k << " s";
         }},
        {"ambisonics_dec_h2x8", "the source moves 45 degrees to the left every half second, from the front",
         [](const Render& r) {
             const SoundData& d = sound(r, "ambisonics_dec_h2x8.wav");
             // Loudspeakers at 45 0 315 270 225 180 135 90: 0, 45, 90 ... degrees fall on these.
             const int speaker[8] = {1, 0, 7, 6, 5, 4, 3, 2};
             // k = 3 is 135 degrees, the seventh loudspeaker in that list, so channel 6 must be
             // loudest from 1.6 to 2.0 s.
             for (int k = 0; k < 8; ++k) EXPECT_EQ(loudest(d, 0.5 * k + 0.1, 0.5 * k + 0.5), speaker[k]) << "at " << 0.5 * k << " s";
         }},
        {"ambisonics_dec_any5", "from 30 degrees the sine is loudest on loudspeaker 1, at 30 degrees",
         [](const Render& r) { EXPECT_EQ(loudest(sound(r, "ambisonics_dec_any5.wav"), 0.1, 1.9), 0); }},
        {"ambisonics_dec_any5", "from 110 degrees it is loudest on loudspeaker 5, at 110 degrees",
         [](const Render& r) { EXPECT_EQ(loudest(sound(r, "ambisonics_dec_any5.wav"), 2.1, 3.9), 4); }},
        {"ambisonics_dec_cube", "the noise is loudest on loudspeaker 5, the upper front-left one",
         [](const Render& r) { EXPECT_EQ(loudest(sound(r, "ambisonics_dec_cube.wav"), 0.1, 2.0), 4); }},
        {"ambisonics_enc_bus", "the tone walks in from the right to the centre, where it is all W",
         [](const Render& r) {
             const SoundData& d = sound(r, "ambisonics_enc_bus.wav");
             // tone() gives a magnitude, so this holds whichever sign Y has.
             EXPECT_GT(Span(d, 2, 0.1, 0.9).tone(330), 0.2) << "Y while the tone is on the right";
             EXPECT_GT(Span(d, 0, 3.1, 3.9).tone(330), 0.4) << "W at the centre";
             for (int c = 1; c < 5; ++c) EXPECT_LT(Span(d, c, 3.1, 3.9).tone(330), 0.01) << "channel " << c << " at the centre";
         }},
        {"bus_two_senders", "the reader's channel 1 carries 440 + 660 Hz, its channel 2 the 550 Hz tone",
         [](const Render& r) {
             const SoundData& d = sound(r, "bus_two_senders.wav");
             expect_tones(Span(d, 0, 0.1, 0.9), {440, 660}, 0.5, {550});
             expect_tones(Span(d, 1, 0.1, 0.9), {550}, 0.5, {440, 660});
         }},
        {"bus_two_senders", "from one second on only the 660 Hz tone is heard",
         [](const Render& r) {
             const SoundData& d = sound(r, "bus_two_senders.wav");
             expect_tones(Span(d, 0, 1.1, 1.9), {660}, 0.5, {440});
             // Exactly zero: the channel must be truly silent, not merely quiet.
             EXPECT_EQ(Span(d, 1, 1.1, 1.9).peak(), 0.0);
         }},
        {"host_sources", "a sine on the left moves up a fifth after one second",
         [](const Render& r) {
             const SoundData& d = sound(r, "host_sources.wav");
             // A fifth is a ratio of 3 to 2, so 440 Hz becomes 660 Hz.
             expect_tones(Span(d, 0, 0.1, 0.9), {440}, 0.45, {660});
             expect_tones(Span(d, 0, 1.1, 1.9), {660}, 0.45, {440});
         }},
        {"host_sources", "the noise on the right is gated: off from 250 to 500, 750 to 1000 and 1500 to 1750 ms",
         [](const Render& r) {
             const SoundData& d = sound(r, "host_sources.wav");
             // Windows of 230 ms stay 10 ms clear of the gate's edges: 0.26 to 0.49 s lies inside
             // the closed stretch from 250 to 500 ms.
             for (double t : {0.26, 0.76, 1.51}) EXPECT_EQ(Span(d, 1, t, t + 0.23).peak(), 0.0) << "at " << t << " s";
             for (double t : {0.01, 0.51, 1.01, 1.76}) EXPECT_GT(Span(d, 1, t, t + 0.23).rms(), 0.2) << "at " << t << " s";
         }},
        {"host_sources", "a print at each step",
         [](const Render& r) {
             EXPECT_TRUE(printed(r, "0 step: start"));
             EXPECT_TRUE(printed(r, "1000 step: tone 660"));
             EXPECT_TRUE(printed(r, "1999 step: end"));
         }},
        {"mixers", "each permix4~ output carries all four tones at half amplitude",
         [](const Render& r) {
             const SoundData& d = sound(r, "mixers.wav");
             // 0.2 is half of the 0.4 that the two walsh2~ rows expect to get back.
             for (int c = 0; c < 4; ++c) expect_tones(Span(d, c, 0.1, 0.9), {220, 330, 440, 550}, 0.2, {});
         }},
        {"mixers", "the walsh2~ sum brings back tones 1 and 3 (220 and 440 Hz)",
         [](const Render& r) { expect_tones(Span(sound(r, "mixers.wav"), 4, 0.1, 0.9), {220, 440}, 0.4, {330, 550}); }},
        {"mixers", "the walsh2~ difference brings back tones 2 and 4 (330 and 550 Hz)",
         [](const Render& r) { expect_tones(Span(sound(r, "mixers.wav"), 5, 0.1, 0.9), {330, 550}, 0.4, {220, 440}); }},
        {"filters", "sos2x~: a 1 kHz low-pass, a 2 kHz high-pass from 1 s, a narrow band around 700 Hz from 2 s",
         [](const Render& r) {
             expect_gaps(sound(r, "filters.wav"), 0,
                         {{0.1, 0.9, 100, 300, 4000, 8000, 20}, {1.1, 1.9, 4000, 8000, 100, 300, 20},
                          {2.1, 2.9, 650, 750, 100, 300, 15}, {2.1, 2.9, 650, 750, 4000, 8000, 15}});
         }},
        {"filters", "tilt3x~: the bass up 9 dB from 1 s",
         [](const Render& r) {
             const SoundData& d = sound(r, "filters.wav");
             // Compares the same band before and after the change, over spans of equal length. The
             // limits of 6 and 10 dB leave room for the noise and for the shelf not reaching its
             // full 9 dB across the band.
             const double up = db(Span(d, 1, 1.1, 1.9).band(50, 120)) - db(Span(d, 1, 0.1, 0.9).band(50, 120));
             EXPECT_GT(up, 6);
             EXPECT_LT(up, 10);
         }},
        {"filters", "tilt3x~: the treble down 12 dB above 3 kHz from 2 s",
         [](const Render& r) {
             const SoundData& d = sound(r, "filters.wav");
             // The reference is the second before, when the bass boost was already on, so only the
             // treble change shows.
             const double down = db(Span(d, 1, 2.1, 2.9).band(10000, 20000)) - db(Span(d, 1, 1.1, 1.9).band(10000, 20000));
             EXPECT_GT(down, -14);
             EXPECT_LT(down, -9);
         }},
        {"filters", "statevar2: a band-pass at 800 Hz, at 2.5 kHz from 1.5 s, a low-pass from 2.5 s",
         [](const Render& r) {
             // The window from 1.6 s is tested twice: against the old centre, to show that the
             // band moved, and against 100 to 200 Hz, to show that the lows are still rejected.
             expect_gaps(sound(r, "filters.wav"), 2,
                         {{0.1, 1.4, 750, 850, 2400, 2600, 20}, {1.6, 2.4, 2400, 2600, 750, 850, 15},
                          {1.6, 2.4, 2400, 2600, 100, 200, 20}, {2.6, 2.9, 100, 200, 8000, 12000, 20}});
         }},
        {"perceptual", "the first click has its direct sound",
         [](const Render& r) { EXPECT_GT(Span(sound(r, "perceptual.wav"), 0, 0.2, 0.205).peak(), 0.3); }},
        {"perceptual", "the second click reverberates longer than the first (Rt 2 s instead of 1.2 s)",
         [](const Render& r) {
             const SoundData& d = sound(r, "perceptual.wav");
             // The drop in level over 0.4 s of tail. With Rt as the time for a 60 dB decay, that
             // is 20 dB at 1.2 s and 12 dB at 2 s, so the two should differ by about 8 dB; the
             // check asks for more than 4. The later window of the second click ends at 2.0 s,
             // before the third click at 2.2 s.
             auto decay = [&](double click) {
                 return db(Span(d, 2, click + 0.6, click + 0.8).rms()) - db(Span(d, 2, click + 0.2, click + 0.4).rms());
             };
             EXPECT_GT(decay(1.2), decay(0.2) + 4);
         }},
        {"perceptual", "perceptor turns the box entries and the factor rev 65 into Rt 1.2, Rev -6, Rd1 50, then Rt 2",
         [](const Render& r) {
             // Compared as floats, since 1.2 has no exact binary form and the printed digits need
             // only round to the same float.
             EXPECT_EQ(float(print_at(r, "criterion", 0, "Rt").number(0)), 1.2f);
             EXPECT_EQ(print_at(r, "criterion", 0, "Rev").atoms, std::vector<std::string>{"-6"});
             EXPECT_EQ(print_at(r, "criterion", 0, "Rd1").atoms, std::vector<std::string>{"50"});
             // rev s is Rt 10^((s/5 - 10)/10).
             EXPECT_NEAR(print_at(r, "criterion", 1000, "Rt").number(0), std::pow(10.0, 0.3), 1e-6);
         }},
        {"perceptual", "the solver's Rt, through the message boxes, is the T of the reverberator's line lists",
         [](const Render& r) {
             for (double ms : {0., 1000.}) {
                 const double rt = print_at(r, "criterion", ms, "Rt").number(0);
                 const Print line = print_at(r, "line", ms, "list");
                 const double want[] = {1, 1, rt, 1.4, 1, 0.5, 29.3};
                 // Stops this row if the list has the wrong length; the loop below compares seven
                 // atoms, with a tolerance relative to the wanted value.
                 ASSERT_EQ(line.atoms.size(), 7u) << ms << " ms";
                 for (size_t k = 0; k < 7; ++k) EXPECT_NEAR(line.number(k), want[k], 1e-6 * want[k]) << ms << " ms, " << k;
             }
         }},
        {"perceptual", "the crit messages of the solver and of localisation reach perceptor's boxes",
         [](const Render& r) {
             // Pairs of time and text: a reported value must appear in a box at the same
             // millisecond and with the same spelling.
             std::vector<std::pair<double, std::string>> reported, shown;
             for (const char* from : {"range", "level"})
                 for (const Print& p : prints(r, from))
                     if (p.selector == "crit" && p.atoms.size() == 2 && (p.atoms[0] == "Edt" || p.atoms[0] == "Es"))
                         reported.emplace_back(p.ms, p.atoms[1]);
             for (const Print& p : prints(r, "box"))
                 if (p.selector == "set" && p.atoms.size() == 1) shown.emplace_back(p.ms, p.atoms[0]);
             // Without a minimum, the loop below would pass if nothing had been reported. Boxes
             // may show further values.
             EXPECT_GE(reported.size(), 4u);
             for (const auto& c : reported)
                 EXPECT_NE(std::find(shown.begin(), shown.end(), c), shown.end()) << c.second << " at " << c.first << " ms";
         }},
        {"perceptual", "at 8 m the direct sound is 12 dB quieter than at 2 m",
         [](const Render& r) {
             const SoundData& d = sound(r, "perceptual.wav");
             // The first 5 ms after each click are taken as the direct sound. Four times the
             // distance is 20 * log10(4) = 12.04 dB.
             EXPECT_NEAR(db(Span(d, 0, 2.2, 2.205).peak()) - db(Span(d, 0, 1.2, 1.205).peak()), -12, 1);
         }},
        {"two_speakers", "the source sweeps from the right through the front to the left",
         [](const Render& r) {
             const SoundData& d = sound(r, "two_speakers.wav");   // mid, side, left, right
             // A factor of 4 in level is about 12 dB.
             EXPECT_GT(Span(d, 3, 0.1, 0.45).rms(), 4 * Span(d, 2, 0.1, 0.45).rms()) << "right at -90";
             EXPECT_NEAR(Span(d, 2, 1.1, 1.45).rms(), Span(d, 3, 1.1, 1.45).rms(), 1e-6) << "front";
             EXPECT_EQ(Span(d, 1, 1.1, 1.45).peak(), 0.0) << "no side in front";
             EXPECT_GT(Span(d, 2, 2.1, 2.45).rms(), 4 * Span(d, 3, 2.1, 2.45).rms()) << "left at 90";
         }},
        {"converters", "a source 2 units to the right is at -90 degrees, sent as -89",
         [](const Render& r) {
             EXPECT_TRUE(printed(r, "0 relsource_azimuth: int -89"));
             EXPECT_TRUE(printed(r, "0 relsource_distance: float 2"));
         }},
        {"distance_level", "the tone is silent for the first 48 ms, then glides in over 30 ms",
         [](const Render& r) {
             const SoundData& d = sound(r, "distance_level.wav");
             EXPECT_EQ(Span(d, 0, 0.0, 0.048).peak(), 0.0);
             // Less than half way 12 ms into the glide, there after it.
             EXPECT_GT(Span(d, 0, 0.048, 0.060).peak(), 0.0);
             // The glide ends at 0.5, the amplitude for 2 m. A linear glide would be at 12/30 of
             // that, 0.2, by the end of this window.
             EXPECT_LT(Span(d, 0, 0.048, 0.060).peak(), 0.25);
             // The glide is over at 48 + 30 = 78 ms, so this window sees the settled level.
             EXPECT_NEAR(Span(d, 0, 0.085, 0.1).peak(), 0.5, 0.005);
         }},
        {"distance_level", "at 2, 4 and 8 m the tone is 6.02, 12.04 and 18.06 dB down",
         [](const Render& r) {
             const SoundData& d = sound(r, "distance_level.wav");
             // The log2 law puts the level drop x log10(metres) / 0.3 dB below its
             // value at 1 m, and a power of 10^(dB/10) heard as an amplitude is
             // that many dB down too.
             const struct {
                 double from, metres;
             } spans[] = {{0.1, 2}, {1.1, 4}, {2.1, 8}};
             for (const auto& s : spans) {
                 const double down = 6.0 * std::log10(s.metres) / 0.3;
                 // For 4 m, `down` is 6 * 0.60206 / 0.3 = 12.04 dB. Comparing with -down directly
                 // takes the tone at 1 m to have amplitude 1.
                 EXPECT_NEAR(db(Span(d, 0, s.from, s.from + 0.8).tone(440)), -down, 0.01) << s.metres << " m";
             }
         }},
        {"distance_level", "the prints show each level and, 48 ms later, its power",
         [](const Render& r) {
             // The power is 10^(dB/10): -6.02 dB gives 0.25 at 2 m, and -12.04 dB gives 0.0625 at
             // 4 m.
             EXPECT_TRUE(printed(r, "0 level: float -6.02059984"));
             EXPECT_TRUE(printed(r, "48 power: float 0.25"));
             EXPECT_TRUE(printed(r, "1048 power: float 0.0625"));
         }},
    };
    return rows;
}

// The row's index keeps names unique when an example has several promises: the two rows for
// ambisonics_dec_any5 end in _2 and _3. Inserting a row renumbers the ones after it.
std::string promise_label(const ::testing::TestParamInfo<Promise>& info) {
    std::string s;
    for (char c : std::string(info.param.example)) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return s + "_" + std::to_string(info.index);
}

}  // namespace

class Example : public orvane::test::HostTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Example, RunsCleanly) {
    // Renders afresh on this test's own host rather than through rendered(), so the check doesn't
    // depend on what other tests ran.
    const Render r = render(*host, GetParam());
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(r.complaints.empty()) << r.complaints.front();
    EXPECT_TRUE(r.pictures.empty()) << r.pictures.front() << " is not a PNG image";
    for (const auto& [name, d] : r.sounds) {
        EXPECT_GT(d.frames, 0) << name;
        float peak = 0;
        for (float s : d.samples) {
            // Has to come before the peak: std::max(peak, NaN) returns peak, so a NaN would
            // otherwise pass unnoticed.
            ASSERT_TRUE(std::isfinite(s)) << name;
            peak = std::max(peak, std::fabs(s));
        }
        EXPECT_LT(peak, 1.0f) << name << " reaches full scale";
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, Example, ::testing::ValuesIn(example_files()), label);
// If the examples folder yields no patches, GoogleTest would add a failing test for the empty
// suite; this line makes it accept that.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Example);

class ExamplePromise : public orvane::test::HostTest, public ::testing::WithParamInterface<Promise> {};

// The first promise of an example to run does the rendering; later ones in the same process read
// the stored result, and their own host runs nothing.
TEST_P(ExamplePromise, Holds) {
    const Render& r = rendered(*host, GetParam().example);
    GetParam().holds(r);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExamplePromise, ::testing::ValuesIn(promises()), promise_label);
