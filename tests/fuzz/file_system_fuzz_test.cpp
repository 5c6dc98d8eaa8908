// A seeded test of the file-system conditions the `orvane` command meets.
// Each case lays out a folder of targets and inputs of random kinds (files
// of any mode and owner, links that lead to a file or nowhere, loops of
// links, hard links, FIFOs, folders, names too long, folders that are not
// there or cannot be written, another user's file in a sticky folder),
// writes a patch whose recordings, readers and snapshots use them, and runs
// the command: as root or as another user, under a file-size limit or not,
// with its standard output read to the end or closed early.
//
// Whatever the case, the command ends in time with status 0 or 1, never by a
// signal, and leaves no unfinished file; every link stays a link and every
// FIFO and folder what it was; a file nothing writes is as it was; the file
// a recording or a snapshot goes to holds either what it held or the whole
// new file (a replaced file with its mode, and its owner when root ran the
// command); status 0 means every recording is whole; and a patch that cannot
// run changes nothing.
//
// ORVANE_FUZZ_SEED and ORVANE_FUZZ_CASES choose the run (see fuzz_cases.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app_sound_craft.h"
#include "app_test_support.h"
#include "fuzz_cases.h"
#include "orvane/app/sound_file.h"
#include "test_support.h"

namespace orvane::fuzz {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

// A recording is one channel of a constant; the run is whole vectors of 64.
constexpr double kRate = 44100;
int64_t recorded_frames(double seconds) { return (int64_t(seconds * kRate + 0.5) + 63) / 64 * 64; }

struct Case {
    explicit Case(std::mt19937_64 r) : rng(r) {}
    std::mt19937_64 rng;
    bool root = false;           // the setup may change owners
    double seconds = 0;
    std::string patch;           // objects, cords and messages
    std::set<std::string> recordings, images;   // where they land if written
    bool refused = false;        // the layout alone makes the patch unrunnable
    int tags = 0;
    std::string tag(const char* what) { return what + std::to_string(tags++); }
};

// One name for a writer (a recording, or an image with `ext` ".png"), made as
// a random kind of thing; returns the name the patch uses.  A recording's
// name that can never be written stops the patch at load; a snapshot's is
// found when it is taken, and the run goes on (`at_load` false).
std::string target(Case& c, const std::string& ext, std::set<std::string>& lands, bool at_load) {
    const std::string t = c.tag("t");
    const std::string name = t + ext;
    static const std::vector<mode_t> modes = {0644, 0600, 0444, 0640, 0666, 0604};
    // Names that can never be written are one in six, so that most patches
    // run.
    static const std::vector<int> runnable = {0, 1, 2, 3, 5, 10, 11}, hopeless = {4, 6, 7, 8, 9};
    switch (below(c.rng, 6) == 0 ? pick(c.rng, hopeless) : pick(c.rng, runnable)) {
    case 0: lands.insert(name); return name;   // not there yet
    case 1: {
        write_text(name, "old " + t);
        chmod(name.c_str(), pick(c.rng, modes));
        if (c.root && below(c.rng, 2)) (void)!chown(name.c_str(), 1, 1);
        lands.insert(name);
        return name;
    }
    case 2: {
        write_text(t + "-dest" + ext, "old " + t);
        fs::create_symlink(t + "-dest" + ext, name);
        lands.insert(t + "-dest" + ext);
        return name;
    }
    case 3:   // a link that leads nowhere yet, through a folder of its own
        fs::create_directory(t + "-in");
        fs::create_symlink("../" + t + "-new" + ext, t + "-in/" + name);
        lands.insert(t + "-new" + ext);
        return t + "-in/" + name;
    case 4: fs::create_symlink(name, name); c.refused = c.refused || at_load; return name;
    case 5:
        write_text(name, "old " + t);
        fs::create_hard_link(name, t + "-other" + ext);
        lands.insert(name);
        return name;
    case 6: mkfifo(name.c_str(), 0666); c.refused = true; return name;
    case 7: fs::create_directory(name); c.refused = true; return name;
    case 8: c.refused = c.refused || at_load; return std::string(300, 'n') + ext;
    case 9: c.refused = c.refused || at_load; return "nowhere/" + name;
    case 10:   // a folder only root may write in
        fs::create_directory(t + "-closed");
        chmod((t + "-closed").c_str(), 0555);
        lands.insert(t + "-closed/" + name);
        return t + "-closed/" + name;
    default: {   // another user's file in a sticky folder
        fs::create_directories("shared");
        chmod("shared", 01777);
        const std::string in_shared = "shared/" + name;
        write_text(in_shared, "old " + t);
        chmod(in_shared.c_str(), 0666);
        if (c.root) (void)!chown(in_shared.c_str(), 1, 1);
        lands.insert(in_shared);
        return in_shared;
    }
    }
}

// A file for a readsf~ or a buffer~ `read`: a sound file, through a link or
// not, or something no sound file is.  `writers` may be read too: the load
// refuses that.
std::string input(Case& c, const std::vector<std::string>& writers, bool* unrunnable) {
    const std::string name = c.tag("in") + ".wav";
    switch (below(c.rng, 6) == 0 ? 2 + below(c.rng, 4) : below(c.rng, 2)) {
    case 0: test::write_sound(name, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 500); return name;
    case 1:
        test::write_sound(name + "-real", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 300);
        fs::create_symlink(name + "-real", name);
        return name;
    case 2: mkfifo(name.c_str(), 0666); *unrunnable = true; return name;
    case 3: fs::create_directory(name); *unrunnable = true; return name;
    case 4: return name;   // not there
    default:
        if (writers.empty()) return name;
        *unrunnable = true;
        return pick(c.rng, writers);
    }
}

void build(Case& c, bool trackball) {
    static const std::vector<double> seconds = {0, 0.05, 0.1, 0.25};
    c.seconds = pick(c.rng, seconds);
    c.patch = "seconds " + std::to_string(c.seconds) + "\n";
    std::vector<std::string> written;
    for (size_t n = 1 + below(c.rng, 3), k = 0; k < n; ++k) {
        std::string name = target(c, ".wav", c.recordings, true);
        if (!written.empty() && below(c.rng, 8) == 0) {
            name = pick(c.rng, written);   // two writers on one file
            c.refused = true;
        }
        written.push_back(name);
        const std::string id = std::to_string(k);
        c.patch += "obj s" + id + " sig~ 0.5\nobj w" + id + " writesf~ " + name + " 1\nconnect s" + id + " 0 w" + id +
                   " 0\n";
    }
    for (size_t n = below(c.rng, 3), k = 0; k < n; ++k) {
        bool unrunnable = false;
        const std::string in = input(c, written, &unrunnable);
        const std::string id = std::to_string(k);
        if (below(c.rng, 2)) {
            c.patch += "obj r" + id + " readsf~ " + in + "\n";
            // readsf~ opens its file as it is made: a missing one is refused too.
            c.refused = c.refused || unrunnable || !fs::exists(in);
        } else {
            c.patch += "obj b" + id + " buffer~ b" + id + "\nat " + std::to_string(below(c.rng, 300)) + " send b" + id +
                       " 0 read " + in + "\n";
            c.refused = c.refused || unrunnable;
        }
    }
    if (trackball && below(c.rng, 2)) {
        const std::string name = target(c, ".png", c.images, false);
        c.patch += "obj t Trackball\nat 1 send t 0 1\nat " + std::to_string(2 + below(c.rng, 300)) + " snapshot t " +
                   name + "\n";
    }
}

// A file's mode and owner from folder_state's text: "MODE UID:GID ...".
mode_t mode_in(const std::string& state) { return mode_t(std::stoul(state)); }
std::string owner_in(const std::string& state) {
    const size_t from = state.find(' ') + 1;
    return state.substr(from, state.find(' ', from) - from);
}

class FileSystem : public ::testing::Test {
protected:
    Settings settings;
};

TEST_F(FileSystem, Conditions) {
    watch_cases();
    const bool trackball = fs::exists(std::string(ORVANE_PLUGIN_DIR) + "/Trackball.so");
    const bool nobody = test::nobody_can_run();
    const uint64_t cases = settings.cases(40);
    int ran = 0, refused = 0;
    for (uint64_t k = settings.first; k < settings.first + cases; ++k) {
        start_case("FileSystem.Conditions", settings.seed, k);
        test::ScratchDir dir;
        chmod(".", 0777);   // another user may work here
        Case c(case_rng(settings.seed, k));
        c.root = geteuid() == 0;
        build(c, trackball);
        const bool close_stdout = below(c.rng, 4) == 0;
        if (close_stdout) {
            c.patch += "obj k print k\n";
            for (int i = 0; i < 400; ++i)
                c.patch += "at " + std::to_string(i % 200) + " send k 0 " + std::string(200, 'z') + "\n";
        }
        write_text("p.patch", c.patch);
        const auto before = test::folder_state();

        test::Launch l;
        l.args = {"run", "p.patch"};
        l.as_nobody = nobody && below(c.rng, 4) == 0;
        if (below(c.rng, 4) == 0) l.file_size_limit = std::vector<long long>{4096, 20000, 100000}[below(c.rng, 3)];
        int fds[2] = {-1, -1};
        if (close_stdout) {
            ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0) << g_case;
            l.out_fd = fds[1];
        }
        const pid_t pid = test::start_orvane(l);
        if (close_stdout) {
            close(fds[1]);
            char buf[100];
            (void)!read(fds[0], buf, 1 + below(c.rng, sizeof buf));
            close(fds[0]);
        }
        const test::CommandResult r = test::finish_orvane(pid, kCaseSeconds - 5);
        const std::string about = std::string(g_case) + "\n" + c.patch.substr(0, 2000) + "\nstderr:\n" + r.err;

        ASSERT_FALSE(r.hung) << about;
        ASSERT_EQ(r.signal, 0) << about;
        ASSERT_TRUE(r.status == 0 || r.status == 1) << about;
        if (r.status == 1) {
            ASSERT_NE(r.err.find("orvane: p.patch:"), std::string::npos) << about;
        }
        const std::string closed = "orvane: standard output was closed";
        ASSERT_EQ(r.err.find(closed), r.err.rfind(closed)) << about;
        ASSERT_EQ(test::unfinished_files(), std::vector<std::string>{}) << about;
        const auto after = test::folder_state();
        if (c.refused) {
            ASSERT_EQ(r.status, 1) << about;
            ASSERT_EQ(after, before) << about;
            ++refused;
            continue;
        }
        ++ran;
        // Every name there was is still there, of its kind; what is not
        // written to is as it was.
        for (const auto& [name, was] : before) {
            ASSERT_TRUE(after.count(name)) << name << "\n" << about;
            const std::string& now = after.at(name);
            ASSERT_EQ(mode_in(now) & S_IFMT, mode_in(was) & S_IFMT) << name << "\n" << about;
            const bool written = c.recordings.count(name) || c.images.count(name);
            if (!written || now == was) {
                ASSERT_EQ(now, was) << name << "\n" << about;
                continue;
            }
            // Replaced: with its mode, and its owner where root ran it.
            ASSERT_EQ(mode_in(now), mode_in(was)) << name << "\n" << about;
            if (!l.as_nobody) {
                ASSERT_EQ(owner_in(now), owner_in(was)) << name << "\n" << about;
            }
        }
        // New names are only where a recording or an image lands.
        for (const auto& [name, now] : after)
            if (!before.count(name)) {
                ASSERT_TRUE(c.recordings.count(name) || c.images.count(name)) << name << "\n" << about;
            }
        // What is there now is old or whole; status 0 means every recording
        // is whole (when the run rendered anything).
        for (const std::string& name : c.recordings) {
            const bool old = before.count(name) && after.count(name) && after.at(name) == before.at(name);
            const bool absent = !before.count(name) && !after.count(name);
            app::SoundData d;
            std::string why;
            const bool whole = after.count(name) && app::read_sound_file(name, &d, &why) && d.channels == 1 &&
                               d.frames == recorded_frames(c.seconds);
            ASSERT_TRUE(old || absent || whole) << name << "\n" << about;
            if (r.status == 0) {
                ASSERT_EQ(whole, c.seconds > 0) << name << "\n" << about;
            }
        }
        for (const std::string& name : c.images) {
            const bool old = before.count(name) && after.count(name) && after.at(name) == before.at(name);
            const bool absent = !before.count(name) && !after.count(name);
            ASSERT_TRUE(old || absent || read_text(name).rfind("\x89PNG\r\n\x1A\n", 0) == 0) << name << "\n" << about;
        }
    }
    end_cases();
    std::printf("%d cases ran, %d were refused at load\n", ran, refused);
    // The layouts give both runs and refusals.
    if (cases >= 20) {
        EXPECT_GT(ran, 0);
        EXPECT_GT(refused, 0);
    }
}

}  // namespace
}  // namespace orvane::fuzz
