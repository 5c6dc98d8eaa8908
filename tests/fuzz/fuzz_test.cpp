// Seeded fuzzers of what the `orvane` command reads from outside: patch files
// (read, then run for a few vectors when they read), sound files (read whole,
// as buffer~ does, and streamed, as readsf~ does), and its command line (each
// case a run of the command).  Each case mutates or assembles honest inputs;
// none may crash, trip a sanitizer, hang or take memory beyond the readers'
// bounds, and a command line ends with the status its usage gives.
//
// ORVANE_FUZZ_SEED (default 1) and ORVANE_FUZZ_CASES (default: CI's short run)
// choose the run; ORVANE_FUZZ_FIRST starts at a later case, so that
// ORVANE_FUZZ_FIRST=K ORVANE_FUZZ_CASES=1 replays case K.  A crash or a case
// that runs too long names its case on stderr.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app_sound_craft.h"
#include "app_test_support.h"
#include "fuzz_cases.h"
#include "orvane/app/host_classes.h"
#include "orvane/app/patch.h"
#include "orvane/app/runner.h"
#include "orvane/app/sound_file.h"
#include "test_support.h"

#ifdef ORVANE_SANITIZED
#include <sanitizer/common_interface_defs.h>

// The sound library leaves Vorbis decoder state behind on some damaged Ogg
// streams: not this project's memory, and not what these fuzzers look for.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbis.so\n"; }
#endif

namespace orvane::fuzz {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

// The files a case made go; the inputs stay.
void clear_folder(const std::string& folder, const std::vector<std::string>& keep) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (std::find(keep.begin(), keep.end(), e.path().filename().string()) == keep.end()) fs::remove_all(e.path(), ec);
}

// Some of the sound library's decoders print to stdout about bad data; the
// test's own output stays readable without them.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }

private:
    int saved_;
};

int64_t peak_resident_bytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return int64_t(u.ru_maxrss) * 1024;
}

// ---------------------------------------------------------------------------
// Patch files

class Fuzz : public test::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        app::register_host_classes();
        app::set_print_output([](const std::string&) {});
        watch_cases();
    }
    void TearDown() override {
        alarm(0);
        app::set_print_output(nullptr);
        app::set_sound_folder("");
        HostTest::TearDown();
    }
    bool have(const char* plugin) const {
        return fs::exists(std::string(ORVANE_PLUGIN_DIR) + "/" + plugin + ".so");
    }
    test::ScratchDir dir;
    Settings settings;
};

std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> v;
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t end = s.find('\n', pos);
        if (end == std::string::npos) end = s.size();
        v.push_back(s.substr(pos, end - pos));
        pos = end + 1;
    }
    return v;
}

// Lines as the reader counts them: ended by LF, CR LF or CR.
int line_count(const std::string& s) {
    int n = 1;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n'))) ++n;
    return n;
}

std::string join_lines(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& l : v) s += l + "\n";
    return s;
}

// One to four edits of the bytes, the words or the lines of a patch.
std::string mutate_patch(std::mt19937_64& r, const std::vector<std::string>& corpus,
                         const std::vector<std::string>& words) {
    static const std::vector<std::string> odd_bytes = {
        std::string(1, '\0'), "\r", "\n", "\t", " ", "#", "\xEF\xBB\xBF", "\xFF", "\xC3\xA9", "\x1B", "\x7F", "~", "."};
    std::string s = pick(r, corpus);
    const size_t edits = 1 + below(r, 4);
    for (size_t e = 0; e < edits; ++e) {
        std::vector<std::string> lines = split_lines(s);
        switch (below(r, 10)) {
        case 0:
            if (!s.empty()) s[below(r, s.size())] ^= char(1 << below(r, 8));
            break;
        case 1: s.insert(below(r, s.size() + 1), pick(r, odd_bytes)); break;
        case 2:
            if (!s.empty()) {
                const size_t at = below(r, s.size());
                s.erase(at, 1 + below(r, 16));
            }
            break;
        case 3: {   // a word replaced
            std::vector<size_t> starts;
            for (size_t i = 0; i < s.size(); ++i)
                if (s[i] != ' ' && s[i] != '\n' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\n')) starts.push_back(i);
            if (starts.empty()) break;
            const size_t at = pick(r, starts);
            const size_t end = s.find_first_of(" \n", at);
            s.replace(at, (end == std::string::npos ? s.size() : end) - at, pick(r, words));
            break;
        }
        case 4: s.insert(below(r, s.size() + 1), pick(r, words) + " "); break;
        case 5: {
            const size_t i = below(r, lines.size());
            lines.insert(lines.begin() + long(i), lines[i]);
            s = join_lines(lines);
            break;
        }
        case 6:
            lines.erase(lines.begin() + long(below(r, lines.size())));
            s = join_lines(lines);
            break;
        case 7:
            std::swap(lines[below(r, lines.size())], lines[below(r, lines.size())]);
            s = join_lines(lines);
            break;
        case 8: s += pick(r, corpus); break;
        case 9: {   // a statement of words from the dictionary
            std::string line;
            for (size_t n = 1 + below(r, 7); n-- > 0;) line += pick(r, words) + (n ? " " : "");
            lines.insert(lines.begin() + long(below(r, lines.size() + 1)), line);
            s = join_lines(lines);
            break;
        }
        }
    }
    return s;
}

// Patches are read, and those that read are run for at most a few vectors.
// Only names in the working folder are run: a path could lead anywhere.
TEST_F(Fuzz, PatchReaderAndRunner) {
    ASSERT_TRUE(test::write_sound("in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 3000));
    std::vector<std::string> corpus = {
        "sr 48000\nvs 32\nseconds 0.02\nobj n noise~ 3\nobj s sine~ 440\nobj w writesf~ out.wav 2\n"
        "connect n 0 w 0\nconnect s 0 w 1\nat 5 send s 0 880\nat 10 disable n\nat 15 enable n\n",
        "seconds 0.01\nobj p pack 1 2. f i\nobj q print q\nconnect p 0 q 0\nsend p 0 bang\nsend p 2 7\n"
        "send p 0 list 1 2 3 4\nat 3 send p 1 2.5\n",
        "obj b buffer~ buf 2 100\nobj r readsf~ in.wav\nobj w writesf~ copy.wav 2\nconnect r 0 w 0\n"
        "connect r 1 w 1\nsend b 0 read in.wav\nsend b 0 set 3 0.5 0.25\nseconds 0.03\n",
        "# comment\r\nobj i impulse~\r\nobj g sig~ 0.5\r\nobj w writesf~ imp.wav 2\r\nconnect i 0 w 0\r\n"
        "connect g 0 w 1\r\nat 1 send i 0 bang\r\nat 2 send g 0 -1.5\r\nvs 16\r\n",
    };
    std::vector<std::string> words = {
        "sr", "vs", "seconds", "obj", "connect", "send", "at", "disable", "enable", "click", "snapshot",
        "noise~", "sine~", "sig~", "impulse~", "pack", "print", "buffer~", "readsf~", "writesf~",
        "n", "s", "w", "p", "q", "b", "r", "i", "g", "a", "buf", "in.wav", "out.wav", "x.png",
        "bang", "list", "read", "set", "f", "none", "shift+command", "0", "1", "2", "3", "-1", "64", "65",
        "0.", "1.5", "-0", "1e38", "-1e38", "1e-45", "nan", "inf", "99999999999", "2147483648", "4096",
        "384000", "1000", "0x10", "1e400"};
    if (have("lingain~")) {
        corpus.push_back("seconds 0.02\nobj a lingain~\nobj c lingain~\nobj n noise~\nobj w writesf~ l.wav 1\n"
                         "connect n 0 a 0\nconnect a 0 c 0\nconnect c 0 w 0\nsend a 0 0.5\n");
        words.push_back("lingain~");
    }
    if (have("Trackball")) {
        corpus.push_back("seconds 0.02\nobj t Trackball\nat 1 send t 0 1\nat 5 click t none 10 10 20 20\n"
                         "at 8 snapshot t shot.png\n");
        words.push_back("Trackball");
    }
    const uint64_t cases = settings.cases(3000);
    uint64_t read = 0, ran = 0;
    for (uint64_t k = settings.first; k < settings.first + cases; ++k) {
        start_case("PatchReaderAndRunner", settings.seed, k);
        std::mt19937_64 r = case_rng(settings.seed, k);
        const std::string text = mutate_patch(r, corpus, words);
        app::Patch p;
        app::Problem pr;
        if (!app::parse_patch(text, dir.file("p.patch"), &p, &pr)) {
            ASSERT_GE(pr.line, 1) << g_case;
            ASSERT_LE(pr.line, line_count(text)) << g_case;
            ASSERT_FALSE(pr.reason.empty()) << g_case;
            continue;
        }
        ++read;
        if (text.find('/') != std::string::npos) continue;
        p.seconds = std::min(p.seconds, 0.02);
        app::RunHooks hooks;
        long lines = 0;
        hooks.console = [&lines](const ConsoleLine&, const std::string&) { ++lines; };
        if (app::run_patch(p, hooks, &pr)) ++ran;
        ASSERT_TRUE(host->objects().empty()) << g_case;
        clear_folder(dir.path(), {"in.wav"});
    }
    end_cases();
    // The mutations keep a fair share of the patches readable and runnable.
    EXPECT_GT(read, cases / 10);
    EXPECT_GT(ran, cases / 20);
}

// ---------------------------------------------------------------------------
// The command line: commands, options (missing, empty, repeated, out of
// range, unknown), words and values of every kind, each case a run of the
// `orvane` command.  A model of the usage the README and the usage text give
// says which status each command line must end with.

struct CommandLineModel {
    bool have_folder(const std::string& v) const { return v == "plugs" || v == "."; }
    static bool is_option(const std::string& a) { return a.size() > 2 && a.compare(0, 2, "--") == 0; }
    static bool takes_value(const std::string& a) {
        return a == "--plugins" || a == "--sr" || a == "--vs" || a == "--seconds";
    }
    // A number word beyond the range of a float (the words fed in: 1e39 and
    // long runs of digits).
    static bool number_too_large(const std::string& w) {
        if (w == "1e39" || w == "-1e39") return true;
        return w.size() > 39 && w.find_first_not_of("0123456789") == std::string::npos;
    }
    // A decimal number written out in full (no hexadecimal, inf or nan).
    static bool decimal(const std::string& v, double* d) {
        if (v.empty() || v.find_first_not_of("0123456789.-+eE") != std::string::npos) return false;
        char* end = nullptr;
        *d = std::strtod(v.c_str(), &end);
        return *end == '\0';
    }
    static bool good_rate(const std::string& v) {
        double d;
        return decimal(v, &d) && d >= 1000 && d <= 384000 && d == std::floor(d);
    }
    static bool good_size(const std::string& v) {
        double d;
        if (!decimal(v, &d) || v.find_first_not_of("0123456789") != std::string::npos) return false;
        for (double p = 16; p <= 4096; p *= 2)
            if (d == p) return true;
        return false;
    }
    static bool good_seconds(const std::string& v) {
        double d;
        return decimal(v, &d) && d >= 0 && d <= 86400;
    }

    int status(const std::vector<std::string>& args) const {
        if (args.empty()) return 2;
        // --help or -h anywhere but as an option's value, or `help` first.
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--help" || args[i] == "-h" || (i == 0 && args[i] == "help")) return 0;
            if (takes_value(args[i])) ++i;
        }
        const std::string& cmd = args[0];
        if (cmd != "run" && cmd != "classes" && cmd != "describe") return 2;
        const bool settings = cmd == "run";
        std::vector<std::string> words;
        std::string sr, vs, seconds;   // the last value each option was given
        for (size_t i = 1; i < args.size(); ++i) {
            const std::string& a = args[i];
            const bool known = a == "--plugins" || (settings && takes_value(a));
            if (!known) {
                if (is_option(a)) return 2;   // unknown option
                words.push_back(a);
                continue;
            }
            if (i + 1 >= args.size() || args[i + 1].empty()) return 2;   // no value
            const std::string& v = args[++i];
            if (a == "--sr") sr = v;
            if (a == "--vs") vs = v;
            if (a == "--seconds") seconds = v;
        }
        for (size_t i = 1; i < args.size(); ++i)
            if (args[i] == "--plugins" && i + 1 < args.size() && !have_folder(args[i + 1])) return 2;
        if (cmd == "classes") return words.empty() ? 0 : 2;
        if (cmd == "describe") {
            if (words.empty()) return 2;
            for (size_t i = 1; i < words.size(); ++i)
                if (number_too_large(words[i])) return 2;
            return words[0] == "sine~" || words[0] == "print" ? 0 : 1;
        }
        if (words.size() != 1) return 2;
        if ((!sr.empty() && !good_rate(sr)) || (!vs.empty() && !good_size(vs)) ||
            (!seconds.empty() && !good_seconds(seconds)))
            return 2;
        return words[0] == "p.patch" ? 0 : 1;
    }
};

// What the command writes is text: no control byte reaches a terminal.
bool shown_as_text(const std::string& s) {
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return false;
    return true;
}

TEST_F(Fuzz, CommandLine) {
    fs::create_directory("plugs");
    write_text("p.patch", "seconds 0.05\nobj s sine~ 440\nobj w writesf~ out.wav 1\nconnect s 0 w 0\n"
                          "obj p print p\nsend p 0 hi\n");
    write_text("bad.patch", "obj s sine~ 440\nfrob\n");
    const std::vector<std::string> keep = {"plugs", "p.patch", "bad.patch"};
    const std::vector<std::string> commands = {"run", "run", "run", "classes", "describe", "describe",
                                               "help", "play", "", "--help", "-h", "RUN", "--sr"};
    const std::vector<std::string> options = {"--sr", "--vs", "--seconds", "--plugins", "--help", "-h",
                                              "--", "--sr=48000", "--bogus", "-x", "--SR"};
    const std::vector<std::string> values = {
        "", "", "44100", "48000", "1000", "384000", "999", "384001", "44100.5", "16", "64", "4096", "7",
        "8192", "0", "0.01", "0.2", "86401", "-1", "nan", "inf", "1e39", "0x10", "x", " ", "\x1B[2J",
        std::string(3000, '9'), "plugs", ".", "p.patch", "missing", "--sr", "--help", "\xFF"};
    // Durations apart: none that is in range takes long to render.
    const std::vector<std::string> durations = {"",      "0",   "0.01", "0.2",  "-0.5", "86401", "nan", "inf",
                                                "1e39", "0x1", "x",    "\x1B", "--sr", std::string(3000, '9')};
    // Half the time a value in range, so that a fair share of the command
    // lines gets past the options.
    auto value_for = [&](std::mt19937_64& r, const std::string& option) {
        if (below(r, 2)) {
            if (option == "--sr") return std::string("48000");
            if (option == "--vs") return std::string("32");
            if (option == "--seconds") return std::string("0.01");
            if (option == "--plugins") return std::string("plugs");
        }
        return pick(r, option == "--seconds" ? durations : values);
    };
    // No word is a duration that takes long either: any may follow a --seconds
    // that lacks its value.
    const std::vector<std::string> patches = {"p.patch", "bad.patch", "missing.patch", "plugs"};
    const std::vector<std::string> classes = {"sine~", "print", "nosuch~", ""};
    const std::vector<std::string> words = {"p.patch", "p.patch", "bad.patch", "missing.patch", "plugs",
                                            "sine~", "print", "nosuch~", "nosuch~", "1e39", "-1e39", "0.1", "x",
                                            "", "\xFF\x1B", "-", "--", "help"};
    const CommandLineModel model;
    const uint64_t cases = settings.cases(300);
    uint64_t ended[3] = {};   // cases by exit status
    for (uint64_t k = settings.first; k < settings.first + cases; ++k) {
        start_case("CommandLine", settings.seed, k);
        std::mt19937_64 r = case_rng(settings.seed, k);
        std::vector<std::string> args;
        if (below(r, 20) != 0) args.push_back(pick(r, commands));
        // Mostly what the command works on first, then anything.
        if (!args.empty() && below(r, 4) != 0)
            args.push_back(pick(r, args[0] == "run" ? patches : args[0] == "describe" ? classes : words));
        for (size_t n = below(r, 3); n-- > 0;) {
            switch (below(r, 5)) {
            case 0: args.push_back(pick(r, words)); break;
            case 1: args.push_back(pick(r, options)); break;   // perhaps without its value
            case 2:
            case 3:
                args.push_back(pick(r, options));
                args.push_back(value_for(r, args.back()));
                break;
            case 4: {   // the same option again
                std::vector<std::string> given;
                for (const std::string& a : args)
                    if (CommandLineModel::takes_value(a)) given.push_back(a);
                args.push_back(given.empty() ? pick(r, options) : pick(r, given));
                args.push_back(value_for(r, args.back()));
                break;
            }
            }
        }
        const test::CommandResult res = test::run_orvane(args);
        std::string shown;
        for (const std::string& a : args) shown += " [" + a.substr(0, 40) + "]";
        ASSERT_EQ(res.status, model.status(args)) << g_case << "\norvane" << shown << "\n" << res.err;
        if (res.status == 2) {
            ASSERT_EQ(res.err.rfind("orvane: ", 0), 0u) << g_case << shown;
            ASSERT_NE(res.err.find("\nusage: orvane run PATCH"), std::string::npos) << g_case << shown;
        }
        if (res.status == 1) {
            ASSERT_NE(res.err.find("orvane: "), std::string::npos) << g_case << shown << res.err;
        }
        ++ended[res.status];
        ASSERT_TRUE(shown_as_text(res.out)) << g_case << shown << "\n" << res.out;
        ASSERT_TRUE(shown_as_text(res.err)) << g_case << shown << "\n" << res.err;
        clear_folder(dir.path(), keep);
    }
    end_cases();
    // Most command lines are usage errors; a fair share still runs or fails.
    EXPECT_GT(ended[0], cases / 20);
    EXPECT_GT(ended[1], cases / 20);
}

// ---------------------------------------------------------------------------
// Sound files

std::string mutate_sound(std::mt19937_64& r, const std::vector<std::string>& seeds) {
    static const std::vector<uint32_t> values = {0,          1,          2,          63,         64,
                                                 65,         1024,       0xFFFF,     0x10000,    0x7FFFFFFF,
                                                 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x40000000, 44100};
    std::string s = pick(r, seeds);
    const size_t edits = 1 + below(r, 4);
    for (size_t e = 0; e < edits && !s.empty(); ++e) {
        // Headers are where the claims are: most edits land in the first bytes.
        const size_t head = std::min<size_t>(s.size(), 512);
        switch (below(r, 7)) {
        case 0: s[below(r, head)] ^= char(1 << below(r, 8)); break;
        case 1: {
            const size_t width = size_t(1) << below(r, 3);
            const size_t at = below(r, head);
            const uint32_t v = pick(r, values);
            for (size_t b = 0; b < width && at + b < s.size(); ++b) s[at + b] = char((v >> (8 * b)) & 0xFF);
            break;
        }
        case 2: s[below(r, s.size())] = char(r()); break;
        case 3: s.resize(below(r, s.size() + 1)); break;
        case 4: {
            const size_t at = below(r, s.size()), n = 1 + below(r, 64);
            s.insert(below(r, s.size() + 1), s.substr(at, n));
            break;
        }
        case 5: s.erase(below(r, s.size()), 1 + below(r, 64)); break;
        case 6: {   // one file's header on another's body
            const std::string& other = pick(r, seeds);
            const size_t cut = below(r, std::min(s.size(), other.size()) + 1);
            s = s.substr(0, cut) + other.substr(std::min(cut, other.size()));
            break;
        }
        }
    }
    return s;
}

TEST_F(Fuzz, SoundFileReaders) {
    const int formats[] = {
        SF_FORMAT_WAV | SF_FORMAT_PCM_16,  SF_FORMAT_WAV | SF_FORMAT_FLOAT,    SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM,
        SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, SF_FORMAT_WAV | SF_FORMAT_ULAW,    SF_FORMAT_WAVEX | SF_FORMAT_PCM_24,
        SF_FORMAT_AIFF | SF_FORMAT_PCM_24, SF_FORMAT_AIFF | SF_FORMAT_FLOAT,   SF_FORMAT_AU | SF_FORMAT_PCM_16,
        SF_FORMAT_CAF | SF_FORMAT_PCM_16,  SF_FORMAT_W64 | SF_FORMAT_PCM_32,   SF_FORMAT_RF64 | SF_FORMAT_FLOAT,
        SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_24,  SF_FORMAT_OGG | SF_FORMAT_VORBIS,
        SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, SF_FORMAT_IRCAM | SF_FORMAT_PCM_16,
        SF_FORMAT_NIST | SF_FORMAT_PCM_16, SF_FORMAT_VOC | SF_FORMAT_PCM_16,   SF_FORMAT_PAF | SF_FORMAT_PCM_16,
        SF_FORMAT_SVX | SF_FORMAT_PCM_16,  SF_FORMAT_MAT5 | SF_FORMAT_FLOAT,   SF_FORMAT_XI | SF_FORMAT_DPCM_16,
        SF_FORMAT_HTK | SF_FORMAT_PCM_16,  SF_FORMAT_SDS | SF_FORMAT_PCM_16,   SF_FORMAT_AVR | SF_FORMAT_PCM_16,
        SF_FORMAT_MPC2K | SF_FORMAT_PCM_16};
    std::vector<std::string> seeds;
    for (size_t k = 0; k < std::size(formats); ++k) {
        const int channels = 1 + int(k % 3);
        if (test::write_sound("seed.snd", formats[k], channels, 2000)) seeds.push_back(read_text("seed.snd"));
        if (test::write_sound("seed.snd", formats[k], 1, 2000)) seeds.push_back(read_text("seed.snd"));
    }
    if (test::write_sound("seed.snd", SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 4800, 48000))
        seeds.push_back(read_text("seed.snd"));
    // Headers that lie: channels, and a length far beyond the data.
    std::string wide = test::wav_header(1024, 44100, 4096);
    wide.append(4096, '\1');
    seeds.push_back(wide);
    seeds.push_back(test::wav_header(2, 44100, 0xFFFFFFF0u) + std::string(800, '\2'));
    ASSERT_TRUE(test::write_lying_flac("seed.snd", 2, 500, (1ull << 36) - 1));
    seeds.push_back(read_text("seed.snd"));
    fs::remove("seed.snd");
    ASSERT_GT(seeds.size(), 20u);

    // Whole files are bounded; beyond that a case holds nothing.
    const int64_t bound = peak_resident_bytes() + app::MAX_SOUND_SAMPLES * 4 * 3 + (int64_t(256) << 20);
    const uint64_t cases = settings.cases(1000);
    uint64_t opened = 0;
    for (uint64_t k = settings.first; k < settings.first + cases; ++k) {
        start_case("SoundFileReaders", settings.seed, k);
        std::mt19937_64 r = case_rng(settings.seed, k);
        write_text("f.snd", mutate_sound(r, seeds));
        app::SoundData d;
        std::string why;
        bool whole;
        t_object* x;
        int outlets = 0;
        {
            QuietStdout quiet;
            whole = app::read_sound_file("f.snd", &d, &why);
            x = host->create("readsf~", {make_sym("f.snd")});
            if (x) {
                outlets = host->outlet_count(x);
                host->dsp_start();
                host->run_vectors(1 + long(below(r, 40)));
            }
            host->reset();
        }
        if (whole) {
            ++opened;
            ASSERT_GE(d.channels, 1) << g_case;
            ASSERT_LE(d.channels, app::MAX_SOUND_CHANNELS) << g_case;
            ASSERT_EQ(d.samples.size(), size_t(d.frames) * size_t(d.channels)) << g_case;
            ASSERT_LE(d.frames * d.channels, app::MAX_SOUND_SAMPLES) << g_case;
        } else {
            ASSERT_FALSE(why.empty()) << g_case;
        }
        if (x) {
            ASSERT_GE(outlets, 1) << g_case;
            ASSERT_LE(outlets, app::MAX_SOUND_CHANNELS) << g_case;
        }
        ASSERT_LT(peak_resident_bytes(), bound) << g_case;
    }
    end_cases();
    EXPECT_GT(opened, cases / 10);
}

}  // namespace
}  // namespace orvane::fuzz
