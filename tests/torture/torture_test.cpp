// The torture suite: every class on the plug-in path, and every host class,
// driven with bad creation arguments, seeded random messages into every inlet,
// several sample rates and vector sizes, disabled stretches, and objects made
// and freed while DSP runs.  Nothing here knows any one class: a class added
// later is covered as soon as its plug-in is built.
//
// A class fails on a crash or sanitizer report, a host complaint that no bad
// message explains, a non-finite output where every input was finite, or a
// heap call inside a perform routine (counted outside the sanitizer build).
//
// Each class is one test case, so ctest runs each in a process of its own.
// The seed and the budget come from ORVANE_TORTURE_SEED and
// ORVANE_TORTURE_BUDGET, or --seed=N and --budget=N; the defaults are the
// short run CI makes.  A failure names the class, the seed and the step.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "orvane/alloc_counter.h"
#include "subjects.h"
#include "orvane/app/host_classes.h"
#include "orvane/app/sound_file.h"
#include "orvane/harness.h"

#ifdef ORVANE_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace orvane::torture {
namespace {

struct Settings {
    uint64_t seed = 1;
    int budget = 1;
};
Settings g_settings;

// A file name that exists in the working folder, for classes that read files.
constexpr const char* kSoundFile = "torture.wav";

// ---------------------------------------------------------------------------
// The step under way, kept in a fixed buffer for the crash handlers.

char g_step[2048] = "starting";

void crash_report() {
    const char head[] = "\ntorture: crashed during: ";
    (void)!write(STDERR_FILENO, head, sizeof head - 1);
    (void)!write(STDERR_FILENO, g_step, strnlen(g_step, sizeof g_step));
    (void)!write(STDERR_FILENO, "\n", 1);
}

#ifndef ORVANE_SANITIZED
void on_fatal_signal(int sig) {
    crash_report();
    signal(sig, SIG_DFL);
    raise(sig);
}
#endif

void install_crash_report() {
#ifdef ORVANE_SANITIZED
    __sanitizer_set_death_callback(crash_report);
#else
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, on_fatal_signal);
#endif
}

// ---------------------------------------------------------------------------
// A small generator of our own, so that a seed means the same run everywhere.

struct Rng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return n ? uint32_t(next() % n) : 0; }
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    bool chance(double p) { return unit() < p; }
    template <class T>
    const T& pick(const std::vector<T>& v) { return v[below(uint32_t(v.size()))]; }
};

uint64_t hash_name(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// ---------------------------------------------------------------------------
// Host complaints that bad messages explain: the host refusing what the
// torture sends is the host doing its job.

bool explained_complaint(const std::string& text) {
    static const char* const expected[] = {
        ": no method for '",   ": bad arguments for message '", ": bad arguments for creation",
        "' is for the host only", " takes numbers only",
    };
    for (const char* e : expected)
        if (text.find(e) != std::string::npos) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Atoms

std::string short_text(const std::vector<t_atom>& atoms) {
    std::string s;
    const size_t shown = std::min<size_t>(atoms.size(), 8);
    for (size_t i = 0; i < shown; ++i) {
        std::string a = atom_to_text(atoms[i]);
        if (atoms[i].a_type == A_SYM) a = "'" + (a.size() > 24 ? a.substr(0, 24) + "..." : a) + "'";
        s += (i ? " " : "") + a;
    }
    if (atoms.size() > shown) s += " ... (" + std::to_string(atoms.size()) + " atoms)";
    return s;
}

bool all_finite(const std::vector<t_atom>& atoms) {
    for (const t_atom& a : atoms)
        if (a.a_type == A_FLOAT && !std::isfinite(a.a_w.w_float)) return false;
    return true;
}

std::vector<t_atom> longs(std::initializer_list<int32_t> v) {
    std::vector<t_atom> a;
    for (int32_t x : v) a.push_back(make_long(x));
    return a;
}

// Creation arguments every class is given, besides none at all.
std::vector<std::vector<t_atom>> bad_argument_rows() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    std::vector<std::vector<t_atom>> rows = {
        longs({0}), longs({-1}), longs({1}), longs({2}), longs({3}), longs({7}), longs({64}),
        longs({1000000}), longs({INT32_MAX}), longs({INT32_MIN}),
        {make_float(0.5f)}, {make_float(-1.5f)}, {make_float(1e30f)}, {make_float(-1e30f)},
        {make_float(big)}, {make_float(1e-45f)}, {make_float(nan)}, {make_float(inf)}, {make_float(-inf)},
        {make_sym("foo")}, {make_sym("")}, {make_sym("list")}, {make_sym("signal")},
        {make_sym(kSoundFile)}, {make_sym(kSoundFile), make_long(2)}, {make_sym("torture"), make_long(2)},
        {make_sym("torture"), make_long(-3)}, {make_sym("torture"), make_long(INT32_MAX)},
        longs({1, 2, 3}), longs({8, 8, 8, 8, 8, 8, 8, 8, 8}), longs({0, 0, 0, 0}),
        {make_sym("x"), make_float(1.f), make_long(-5)}, {make_long(2), make_float(nan)},
        {make_float(4.f), make_sym("foo")}, {make_long(512), make_sym("mono")},
        {make_long(1), make_long(0), make_float(-1e30f), make_sym("")},
    };
    std::vector<t_atom> longrow;
    for (int i = 0; i < 300; ++i)
        longrow.push_back(i % 3 == 0 ? make_long(i) : i % 3 == 1 ? make_float(float(i) * 0.25f) : make_sym("z"));
    rows.push_back(longrow);
    return rows;
}

// ---------------------------------------------------------------------------
// One class under torture

struct Config {
    double sr;
    int vs;
};
const std::vector<Config> kConfigs = [] {
    std::vector<Config> v;
    for (double sr : {22050.0, 44100.0, 48000.0, 96000.0})
        for (int vs : {16, 64, 256, 1024}) v.push_back({sr, vs});
    return v;
}();

class Ordeal {
public:
    explicit Ordeal(const Subject& s)
        : h_(TestHost::get()), subj_(s), rng_{g_settings.seed ^ hash_name(s.name)} {
        h_.reset();
        h_.clear_plugin_dirs();
        if (!s.dir.empty()) h_.add_plugin_dir(s.dir);
        app::register_host_classes();
        app::set_print_output([](const std::string&) {});
        h_.set_message_recording(true);
        h_.set_samplerate(44100);
        h_.set_vectorsize(64);
        reset_perform_allocations();
    }
    ~Ordeal() {
        step("end of the run: reset");
        h_.reset();
    }

    void all() {
        creation_table();
        if (found_args_) {
            rates_and_sizes();
            messages();
        }
        step("done");
        check_console();
        check_allocations();
    }

private:
    TestHost& h_;
    Subject subj_;
    Rng rng_;
    int failures_ = 0;
    bool allocation_reported_ = false;
    size_t console_seen_ = 0;
    std::string step_;
    std::deque<std::string> recent_;   // the last messages sent, for reports
    std::vector<t_atom> args_;         // the arguments the later stages create with
    bool found_args_ = false;
    std::vector<std::string> selectors_;

    // -- reporting

    void step(const std::string& what) {
        step_ = what;
        std::snprintf(g_step, sizeof g_step, "class %s (seed %llu, budget %d): %s", subj_.name.c_str(),
                      (unsigned long long)g_settings.seed, g_settings.budget, what.c_str());
    }

    void fail(const std::string& what) {
        if (++failures_ > 10) return;   // enough to route the fault
        std::string recent;
        for (const std::string& r : recent_) recent += "\n    " + r;
        ADD_FAILURE() << "class " << subj_.name << " (seed " << g_settings.seed << ", budget "
                      << g_settings.budget << "): " << what << "\n  during: " << step_
                      << (recent.empty() ? "" : "\n  recent messages:" + recent);
    }

    void check_console() {
        const std::vector<ConsoleLine>& c = h_.console();
        for (size_t i = console_seen_; i < c.size(); ++i)
            if (c[i].channel == Channel::host && !explained_complaint(c[i].text))
                fail("host complaint: " + c[i].text);
        console_seen_ = c.size();
        if (console_seen_ > 4096) {
            h_.clear_console();
            console_seen_ = 0;
        }
    }

    // Reported once, at the first vectors that allocated.
    void check_allocations() {
        const long n = perform_allocations();
        if (n == 0 || allocation_reported_) return;
        allocation_reported_ = true;
        std::string where = "?";
        Dl_info info{};
        if (void* caller = first_perform_allocation_caller(); caller && dladdr(caller, &info)) {
            where = info.dli_fname ? info.dli_fname : "?";
            if (info.dli_sname) where += std::string(" (") + info.dli_sname + ")";
        }
        fail(std::to_string(n) + " heap calls inside perform routines, the first from " + where);
    }

    // -- objects

    t_object* make(const std::vector<t_atom>& args, const std::string& when) {
        step("create " + subj_.name + (args.empty() ? "" : " " + short_text(args)) + when);
        std::string why;
        t_object* x = h_.create(subj_.name, args, &why);
        check_console();
        if (x) selectors_ = h_.selectors(x);
        return x;
    }

    void release(t_object* x, const std::string& when) {
        step("free " + subj_.name + when);
        h_.free(x);
        check_console();
    }

    void run(long vectors, const std::string& what) {
        step(what + " (" + std::to_string(vectors) + " vectors at " + std::to_string(int(h_.samplerate())) +
             " Hz, vector " + std::to_string(h_.vectorsize()) + ")");
        h_.run_vectors(vectors);
        check_console();
        check_allocations();
    }

    // Finite signals on most signal inlets for the next `vectors` vectors (the
    // others stay unconnected and read zeros), and every signal outlet captured.
    void feed(t_object* x, long vectors) {
        const size_t n = size_t(vectors) * size_t(h_.vectorsize());
        h_.clear_inputs();
        for (int k = 0; k < h_.inlet_count(x); ++k) {
            if (!h_.inlet_is_signal(x, k) || rng_.chance(0.25)) continue;
            std::vector<float> s(n);
            const uint32_t kind = rng_.below(10);
            for (size_t i = 0; i < n; ++i)
                s[i] = kind == 0 ? 0.f : kind == 1 ? 1.f : kind == 2 ? (i & 1 ? -1.f : 1.f)
                                                          : float(rng_.unit() * 2.0 - 1.0);
            h_.set_input(x, k, std::move(s));
        }
        h_.clear_captures();
        for (int k = 0; k < h_.outlet_count(x); ++k)
            if (h_.outlet_is_signal(x, k)) h_.capture(x, k);
    }

    // Every captured sample finite, when every input was.
    void check_outputs(t_object* x, bool inputs_finite) {
        if (inputs_finite) {
            for (int k = 0; k < h_.outlet_count(x); ++k) {
                if (!h_.outlet_is_signal(x, k)) continue;
                const std::vector<float>& v = h_.captured(x, k);
                for (size_t i = 0; i < v.size(); ++i) {
                    if (std::isfinite(v[i])) continue;
                    fail("non-finite output " + std::to_string(v[i]) + " on outlet " + std::to_string(k) +
                         " at sample " + std::to_string(i) + " of the capture, with finite inputs");
                    break;
                }
            }
        }
        h_.clear_captures();
        h_.clear_inputs();
    }

    void use_config(const Config& c, bool while_running) {
        step("switch to " + std::to_string(int(c.sr)) + " Hz, vector " + std::to_string(c.vs) +
             (while_running ? " while DSP runs" : " with DSP stopped"));
        if (!while_running) h_.dsp_stop();
        h_.set_samplerate(c.sr);
        h_.set_vectorsize(c.vs);
        if (!while_running) h_.dsp_start();
        check_console();
    }

    long vectors_for(double seconds) const {
        const long n = long(std::ceil(seconds * h_.samplerate() / h_.vectorsize()));
        return std::max(4L, n);
    }

    // -- the stages

    // Every row of bad arguments, and some random ones; each object runs a few
    // vectors (one disabled) and is freed while DSP runs.
    void creation_table() {
        std::vector<std::vector<t_atom>> rows{{}};
        for (auto& r : bad_argument_rows()) rows.push_back(std::move(r));
        for (int i = 0; i < 24 * g_settings.budget; ++i) rows.push_back(random_atoms(false, 12));
        h_.dsp_start();
        for (const auto& args : rows) {
            t_object* x = make(args, " while DSP runs");
            if (!x) continue;
            const bool finite = all_finite(args);
            if (finite && !found_args_) {
                args_ = args;
                found_args_ = true;
            }
            feed(x, 4);
            run(2, "run");
            h_.set_disabled(x, true);
            run(1, "run disabled");
            h_.set_disabled(x, false);
            run(1, "run enabled again");
            check_outputs(x, finite);
            release(x, " while DSP runs");
            run(1, "run after the free");
        }
        h_.dsp_stop();
        check_allocations();
    }

    // Every rate and vector size, switched with DSP running and stopped, with
    // a disabled stretch in each; another object made and freed on the way.
    void rates_and_sizes() {
        h_.set_samplerate(44100);
        h_.set_vectorsize(64);
        t_object* x = make(args_, "");
        if (!x) return;
        h_.dsp_start();
        std::vector<Config> order = kConfigs;
        for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng_.below(uint32_t(i))]);
        for (size_t i = 0; i < order.size(); ++i) {
            use_config(order[i], i % 2 == 1);
            const long n = vectors_for(0.3 * g_settings.budget);
            feed(x, n + n / 2 + 2);
            run(n / 2, "run");
            h_.set_disabled(x, true);
            run(std::max(2L, n / 4), "run disabled");
            h_.set_disabled(x, false);
            run(n / 4 + 1, "run enabled again");
            if (i == 3) {
                t_object* y = make(args_, " while DSP runs");
                run(2, "run with a second object");
                if (y) release(y, " (the second object) while DSP runs");
                run(2, "run after the free");
            }
            check_outputs(x, true);
        }
        release(x, " while DSP runs");
        run(2, "run after the free");
        h_.dsp_stop();
        check_allocations();
    }

    // Rounds of random messages into every inlet between vectors: tame ones
    // (finite, moderate numbers) first, whose outputs must stay finite, then
    // anything at all.
    void messages() {
        const int rounds = 32 * g_settings.budget;
        t_object* x = make(args_, "");
        if (!x) return;
        use_config(kConfigs[rng_.below(uint32_t(kConfigs.size()))], false);
        recent_.clear();
        for (int r = 0; r < rounds; ++r) {
            const bool tame = r < rounds / 2;
            if (r == rounds / 2) {
                // What the tame messages left behind must not count against the rest.
                release(x, " while DSP runs");
                x = make(args_, " while DSP runs");
                if (!x) return;
                recent_.clear();
            }
            if (rng_.chance(0.5)) use_config(kConfigs[rng_.below(uint32_t(kConfigs.size()))], rng_.chance(0.5));
            feed(x, 64);
            const int inlets = h_.inlet_count(x);
            // Every registered selector with every count up to 20, into one inlet.
            const int swept = int(rng_.below(uint32_t(inlets)));
            const std::vector<std::string> all = selectors_;
            for (const std::string& sel : all) {
                for (uint32_t n = 0; n <= 20; ++n) send_shaped(x, swept, tame, sel, n);
                run(1, "run between messages");
            }
            for (int k = 0; k < inlets; ++k) {
                // Every selector the class registered, then anything.
                const std::vector<std::string> sels = selectors_;
                for (const std::string& sel : sels) send_random(x, k, tame, &sel);
                for (int m = 0; m < 6; ++m) {
                    send_random(x, k, tame);
                    if (rng_.chance(0.3)) run(1, "run between messages");
                }
            }
            run(2, "run after the messages");
            if (rng_.chance(0.3)) {
                h_.set_disabled(x, true);
                run(2, "run disabled");
                h_.set_disabled(x, false);
            }
            run(2, "run");
            check_outputs(x, tame);
            if (rng_.chance(0.2)) {
                t_object* y = make(args_, " while DSP runs");
                run(1, "run with a second object");
                if (y) release(y, " (the second object) while DSP runs");
            }
            if (!tame && rng_.chance(0.15)) {
                release(x, " while DSP runs");
                run(1, "run after the free");
                x = make(args_, " while DSP runs");
                if (!x) return;
            }
            h_.clear_messages();
            check_allocations();
        }
        release(x, " while DSP runs");
        run(2, "run after the free");
        h_.dsp_stop();
        check_allocations();
    }

    // -- random messages

    t_atom random_number(bool tame, bool as_long) {
        if (as_long) {
            if (tame) {
                static const int32_t small[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 100, -1, -2};
                return make_long(rng_.chance(0.6) ? small[rng_.below(15)] : int32_t(rng_.below(2001)) - 1000);
            }
            static const int32_t wild[] = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MAX - 1, 65536, 1 << 30,
                                           -(1 << 30), 255, 256, 1023, 1024, 4096};
            return make_long(rng_.chance(0.5) ? wild[rng_.below(14)] : int32_t(uint32_t(rng_.next())));
        }
        if (tame) {
            switch (rng_.below(6)) {
            case 0: return make_float(float(rng_.unit() * 2.0 - 1.0));
            case 1: return make_float(float(rng_.unit()));
            case 2: return make_float(float(rng_.below(17)));             // indices and counts
            case 3: return make_float(float(rng_.below(200)) * 0.5f);     // ms, dB, degrees
            case 4: return make_float(float(1 + rng_.below(200)) * 100.f); // Hz
            default: return make_float(float(rng_.unit() * 2000.0 - 1000.0));
            }
        }
        static const float wild[] = {std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::max(),
                                     -std::numeric_limits<float>::max(),
                                     1e30f, -1e30f, 1e-45f, -0.f, 1e-38f, 3e9f, -3e9f, 0.5f};
        if (rng_.chance(0.5)) return make_float(wild[rng_.below(13)]);
        const uint32_t bits = uint32_t(rng_.next());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return make_float(f);
    }

    t_atom random_symbol() {
        static const std::vector<std::string> words = {"", "x", "y", "on", "off", "set", "clear", "list",
                                                        "float", "int", "bang", "signal", "anything",
                                                        "dsp", "assist", "torture", kSoundFile};
        switch (rng_.below(5)) {
        case 0:
        case 1:
            if (!selectors_.empty()) return make_sym(rng_.pick(selectors_));
            [[fallthrough]];
        case 2: return make_sym(rng_.pick(words));
        case 3: {
            std::string w;
            const uint32_t len = 1 + rng_.below(8);
            for (uint32_t i = 0; i < len; ++i) w += char('a' + rng_.below(26));
            return make_sym(w);
        }
        default: return make_sym(std::string(1 + rng_.below(400), char('A' + rng_.below(26))));
        }
    }

    // `len` numbers of one kind (floats, longs or either), often led by a
    // small index.
    std::vector<t_atom> shaped_atoms(bool tame, uint32_t len) {
        const uint32_t kind = rng_.below(3);   // floats, longs, either
        std::vector<t_atom> v;
        for (uint32_t i = 0; i < len; ++i) {
            const bool as_long = kind == 1 || (kind == 2 && rng_.chance(0.5));
            if (i == 0 && rng_.chance(0.4)) {
                const int32_t index = int32_t(rng_.below(17));
                v.push_back(as_long ? make_long(index) : make_float(float(index)));
            } else {
                v.push_back(random_number(tame, as_long));
            }
        }
        return v;
    }

    // Half the lists are shaped like the messages classes take: a short list
    // of numbers of one kind, often led by a small index, so that handlers
    // checking counts and types let many through; the rest is anything.
    std::vector<t_atom> random_atoms(bool tame, uint32_t max_len = 5000) {
        if (rng_.chance(0.5)) return shaped_atoms(tame, std::min(rng_.below(21), max_len));
        uint32_t len;
        const uint32_t r = rng_.below(100);
        if (r < 12) len = 0;
        else if (r < 55) len = 1 + rng_.below(3);
        else if (r < 85) len = 4 + rng_.below(17);
        else if (r < 95) len = 21 + rng_.below(280);
        else len = tame ? 300 : 1000 + rng_.below(4001);
        len = std::min(len, max_len);
        std::vector<t_atom> v;
        v.reserve(len);
        for (uint32_t i = 0; i < len; ++i) {
            const uint32_t kind = rng_.below(10);
            if (kind < 4) v.push_back(random_number(tame, true));
            else if (kind < 8) v.push_back(random_number(tame, false));
            else v.push_back(random_symbol());
        }
        return v;
    }

    void send_shaped(t_object* x, int inlet, bool tame, const std::string& sel, uint32_t n) {
        const std::vector<t_atom> atoms = shaped_atoms(tame, n);
        note_message("inlet " + std::to_string(inlet) + ": " + sel + " " + short_text(atoms));
        h_.send(x, inlet, sel, atoms);
        check_console();
    }

    void note_message(const std::string& text) {
        recent_.push_back(text);
        if (recent_.size() > 8) recent_.pop_front();
        step("send " + text);
    }

    // A random message, or random atoms under `given` as the selector.
    void send_random(t_object* x, int inlet, bool tame, const std::string* given = nullptr) {
        std::vector<t_atom> atoms = random_atoms(tame);
        std::string sel;
        bool box = false;
        const uint32_t r = rng_.below(100);
        if (given) {
            sel = *given;
        } else if (r < 40 && !selectors_.empty()) {
            sel = rng_.pick(selectors_);
        } else if (r < 48) {
            sel = "bang";
        } else if (r < 62) {
            sel = rng_.chance(0.5) ? "int" : "float";
            atoms.resize(std::min<size_t>(atoms.size(), 1 + rng_.below(2)));
            if (atoms.empty() || rng_.chance(0.7)) {
                atoms.assign(1, random_number(tame, sel == "int"));
            }
        } else if (r < 75) {
            sel = "list";
        } else if (r < 87) {
            box = true;
        } else {
            const t_atom s = random_symbol();
            sel = s.a_w.w_sym->s_name;
        }
        const std::string text = "inlet " + std::to_string(inlet) + ": " +
                                 (box ? std::string("(as a message box) ") : sel + " ") + short_text(atoms);
        note_message(text);
        if (box) h_.send_atoms(x, inlet, atoms);
        else h_.send(x, inlet, sel, atoms);
        check_console();
    }
};

class Torture : public ::testing::TestWithParam<Subject> {};

TEST_P(Torture, Survives) {
    Ordeal ordeal(GetParam());
    ordeal.all();
}

INSTANTIATE_TEST_SUITE_P(Class, Torture, ::testing::ValuesIn(subjects()),
                         [](const ::testing::TestParamInfo<Subject>& info) { return info.param.label; });

bool read_number(const char* text, uint64_t* v) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (errno || *end) return false;
    *v = n;
    return true;
}

void read_settings(int argc, char** argv) {
    uint64_t v;
    if (read_number(std::getenv("ORVANE_TORTURE_SEED"), &v)) g_settings.seed = v;
    if (read_number(std::getenv("ORVANE_TORTURE_BUDGET"), &v) && v >= 1 && v <= 10000)
        g_settings.budget = int(v);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--seed=", 0) == 0 && read_number(a.c_str() + 7, &v)) {
            g_settings.seed = v;
        } else if (a.rfind("--budget=", 0) == 0 && read_number(a.c_str() + 9, &v) && v >= 1 && v <= 10000) {
            g_settings.budget = int(v);
        } else {
            std::fprintf(stderr, "torture: unknown argument %s (use --seed=N and --budget=N)\n", a.c_str());
            std::exit(2);
        }
    }
}

// A short stereo sound file in the working folder, for classes that read one.
void write_sound_file() {
    app::SoundWriter w;
    std::string why;
    if (!w.open(kSoundFile, 2, 44100, &why)) return;
    Rng r{7};
    std::vector<float> s(2 * 4410);
    for (float& v : s) v = float(r.unit() * 2.0 - 1.0);
    w.write(s.data(), 4410, &why);
}

}  // namespace
}  // namespace orvane::torture

int main(int argc, char** argv) {
    using namespace orvane::torture;
    ::testing::InitGoogleTest(&argc, argv);
    read_settings(argc, argv);
    // Files the classes write (and the one they may read) live in a folder of
    // this process's own.
    char dir[] = "/tmp/orvane-torture-XXXXXX";
    const bool have_dir = mkdtemp(dir) != nullptr && chdir(dir) == 0;
    if (have_dir) write_sound_file();
    std::printf("torture: seed %llu, budget %d\n", (unsigned long long)g_settings.seed, g_settings.budget);
    install_crash_report();
    alloc_counter_arm();
    const int rc = RUN_ALL_TESTS();
    if (have_dir) {
        std::error_code ec;
        std::filesystem::current_path("/", ec);
        std::filesystem::remove_all(dir, ec);
    }
    return rc;
}
