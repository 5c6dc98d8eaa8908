// The files the `orvane` command writes and reads, as the file system has
// them: permissions, owners, links, FIFOs, folders, names too long, the
// system's file-size limit and the signals that end a run, a closed standard
// output, and the events limit, which must not cost a recording.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app_patch_run.h"
#include "app_sound_craft.h"
#include "app_test_support.h"
#include "orvane/app/host_classes.h"
#include "orvane/app/new_file.h"
#include "orvane/app/sound_file.h"
#include "orvane/embed_window.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::app;
using orvane::test::CommandResult;
using orvane::test::folder_state;
using orvane::test::Launch;
using orvane::test::make;
using orvane::test::read_text;
using orvane::test::run_orvane;
using orvane::test::ScratchDir;
using orvane::test::unfinished_files;
using orvane::test::write_text;

namespace fs = std::filesystem;

namespace {

mode_t mode_of(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

int64_t frames_in(const std::string& path) {
    SoundData d;
    std::string why;
    return read_sound_file(path, &d, &why) ? d.frames : -1;
}

bool have_plugin(const char* name) { return fs::exists(std::string(ORVANE_PLUGIN_DIR) + "/" + name + ".so"); }

// A run renders whole vectors of 64 samples: the frames of a recording of
// `samples` samples.
constexpr int64_t whole_vectors(int64_t samples) { return (samples + 63) / 64 * 64; }

// A tenth of a second of a constant into `target`.
std::string recording_patch(const std::string& target) {
    return "seconds 0.1\nobj s sig~ 0.5\nobj k print k\nobj w writesf~ " + target + " 1\nconnect s 0 w 0\n"
           "send k 0 started\n";
}
constexpr int64_t kRecorded = whole_vectors(4410);

// A test that sends signals or reads a FIFO must not hang the test program:
// past the deadline the process ends with SIGALRM, which fails the test.
struct Deadline {
    explicit Deadline(unsigned s) { alarm(s); }
    ~Deadline() { alarm(0); }
};

}  // namespace

// ---------------------------------------------------------------------------
// The events limit and recordings

class EventsLimit : public orvane::test::PatchRunFixture {};

// 100,001 messages due at one time pass the events limit: the host drops the
// last of them, but the clocks that stream readsf~'s file and flush
// writesf~'s recording run on, and the copy is whole.
TEST_F(EventsLimit, KeepsTheRecordingAndTheStreamWhole) {
    ScratchDir dir;
    ASSERT_TRUE(test::write_sound("in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 30000));
    write_text("copy.wav", "an old recording");
    std::string text = "seconds 1\nobj r readsf~ in.wav\nobj w writesf~ copy.wav 1\nobj k print k\nconnect r 0 w 0\n";
    for (int i = 0; i < 100001; ++i) text += "at 100 send k 0 0.25\n";
    app::Problem pr;
    ASSERT_TRUE(run(text, &pr)) << pr.text();
    EXPECT_EQ(printed.size(), 100000u);
    EXPECT_EQ(lines(Channel::error), std::vector<std::string>{});
    EXPECT_EQ(lines(Channel::host),
              std::vector<std::string>{"the host program: more than 100000 events at 100 ms: time stood still, the "
                                       "events still due then are dropped"});
    SoundData in, copy;
    std::string why;
    ASSERT_TRUE(read_sound_file("in.wav", &in, &why)) << why;
    ASSERT_TRUE(read_sound_file("copy.wav", &copy, &why)) << why;
    ASSERT_EQ(copy.frames, whole_vectors(44100));
    for (int64_t i = 0; i < copy.frames; ++i)
        ASSERT_EQ(copy.samples[size_t(i)], i < in.frames ? in.samples[size_t(i)] : 0.f) << i;
}

class Recording : public orvane::test::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        register_host_classes();
        take_file_failures();
        host->set_console_listener([this](const ConsoleLine& l) {
            if (l.channel == Channel::error) errors.push_back(l.text);
        });
    }
    void TearDown() override {
        host->set_console_listener(nullptr);
        HostTest::TearDown();
    }
    std::vector<std::string> errors;
};

// Frames that never reached the file (its flush did not run) make a
// recording with a gap: it is dropped and the old file stays.
TEST_F(Recording, AGapKeepsTheOldFile) {
    ScratchDir dir;
    write_text("take.wav", "an old recording");
    t_object* w = make("writesf~", "take.wav 1");
    host->set_input(w, 0, std::vector<float>(100000, 0.5f));
    host->dsp_start();
    host->run_vectors(1);
    // The perform routine alone, without the clock that empties its buffer
    // between vectors: a second of frames cannot wait in it.
    const std::function<void()> perform = host->perform_of(w);
    for (int i = 0; i < 700; ++i) perform();
    host->reset();
    EXPECT_EQ(read_text("take.wav"), "an old recording");
    EXPECT_TRUE(unfinished_files().empty());
    EXPECT_EQ(take_file_failures(), std::vector<const void*>{w});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(" frames could not be recorded"), std::string::npos) << errors[0];
}

// ---------------------------------------------------------------------------
// Targets a writer cannot have: refused at load, with the writer's line,
// before anything runs, every file as it was.

struct Refusal {
    const char* name;
    std::string target;
    void (*setup)();
    const char* reason;
    enum Runner { anyone, root, nobody } runner = anyone;   // root: the setup needs it
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class RefusedAtLoad : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedAtLoad, WithTheWritersLine) {
    const Refusal& c = GetParam();
    if (c.runner == Refusal::nobody && !test::nobody_can_run())
        GTEST_SKIP() << "needs root, and a user `nobody` who can reach the build";
    if (c.runner == Refusal::root && geteuid() != 0) GTEST_SKIP() << "the setup needs root";
    ScratchDir dir;
    chmod(".", 0777);   // another user may write here: only the target stands in the way
    write_text("p.patch", recording_patch(c.target));
    c.setup();
    const auto before = folder_state();
    Launch l;
    l.args = {"run", "p.patch", "--seconds", "30"};
    l.file_size_limit = 1 << 20;
    l.as_nobody = c.runner == Refusal::nobody;
    const CommandResult r = test::finish_orvane(test::start_orvane(l), 60);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "orvane: p.patch:4: cannot create `writesf~ " + c.target + " 1`: writesf~: can't write " +
                         c.target + ": " + c.reason + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(folder_state(), before);
}

const std::string kLongName = std::string(300, 'x') + ".wav";

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedAtLoad,
    ::testing::Values(
        Refusal{"a read-only file", "t.wav",
                [] {
                    write_text("t.wav", "old");
                    chmod("t.wav", 0444);
                },
                "Permission denied", Refusal::nobody},
        Refusal{"a file of another user in a sticky folder", "shared/t.wav",
                [] {
                    fs::create_directory("shared");
                    chmod("shared", 01777);
                    write_text("shared/t.wav", "old");
                    chmod("shared/t.wav", 0666);
                    (void)!chown("shared/t.wav", 1, 1);
                },
                "Operation not permitted (another user's file in a sticky folder)", Refusal::nobody},
        Refusal{"a folder the runner may not write", "closed/t.wav", [] { fs::create_directory("closed"); },
                "Permission denied", Refusal::nobody},
        Refusal{"a link of another user in a shared folder", "shared/t.wav",
                [] {
                    fs::create_directory("shared");
                    chmod("shared", 01777);
                    fs::create_symlink("../elsewhere.wav", "shared/t.wav");
                    (void)!lchown("shared/t.wav", 1, 1);
                },
                "Permission denied (a link of another user in a shared folder is not followed)", Refusal::root},
        Refusal{"a name too long", kLongName, [] {}, "File name too long"},
        Refusal{"a folder that is not there", "none/t.wav", [] {}, "No such file or directory"},
        Refusal{"a loop of links", "a.wav",
                [] {
                    fs::create_symlink("b.wav", "a.wav");
                    fs::create_symlink("a.wav", "b.wav");
                },
                "Too many levels of symbolic links"},
        Refusal{"a folder", "d", [] { fs::create_directory("d"); }, "it is a folder"},
        Refusal{"a FIFO", "ff", [] { mkfifo("ff", 0644); }, "it is not a regular file"}));

// A replaced file keeps its mode, and its owner and group where the runner
// may set them (root may).
class KeepsItsMode : public ::testing::TestWithParam<mode_t> {};

TEST_P(KeepsItsMode, AndItsOwner) {
    const mode_t mode = GetParam();
    if (!(mode & 0200) && geteuid() != 0) GTEST_SKIP() << "only root replaces a file it may not write";
    ScratchDir dir;
    write_text("p.patch", recording_patch("t.wav"));
    write_text("t.wav", "old");
    chmod("t.wav", mode);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown("t.wav", 1, 2), 0);
    }
    const CommandResult r = run_orvane({"run", "p.patch"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(frames_in("t.wav"), kRecorded);
    EXPECT_EQ(mode_of("t.wav"), mode);
    struct stat st {};
    stat("t.wav", &st);
    EXPECT_EQ(st.st_uid, root ? uid_t(1) : geteuid());
    EXPECT_EQ(st.st_gid, root ? gid_t(2) : getegid());
    EXPECT_TRUE(unfinished_files().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, KeepsItsMode, ::testing::Values(0600, 0640, 0751, 0444));

// A link (pointing at a file or nowhere yet, relative to its own folder,
// through another link) stays a link: the recording goes where it leads.
struct LinkCase {
    const char* name;
    std::string target;     // what the patch writes
    std::string recording;  // where the recording lands
    void (*setup)();
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinksStay : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinksStay, AndLeadToTheRecording) {
    const LinkCase& c = GetParam();
    ScratchDir dir;
    write_text("p.patch", recording_patch(c.target));
    c.setup();
    const auto links_before = folder_state();
    const CommandResult r = run_orvane({"run", "p.patch"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(frames_in(c.recording), kRecorded);
    const auto after = folder_state();
    for (const auto& [name, what] : links_before)
        if (what.find(" -> ") != std::string::npos) {
            EXPECT_EQ(after.at(name), what) << name;
        }
    EXPECT_TRUE(unfinished_files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinksStay,
    ::testing::Values(LinkCase{"a link to a file", "t.wav", "dest.wav",
                               [] {
                                   write_text("dest.wav", "old");
                                   fs::create_symlink("dest.wav", "t.wav");
                               }},
                      LinkCase{"a dangling link", "t.wav", "dest.wav", [] { fs::create_symlink("dest.wav", "t.wav"); }},
                      LinkCase{"a relative link in another folder", "sub/t.wav", "dest.wav",
                               [] {
                                   fs::create_directory("sub");
                                   fs::create_symlink("../dest.wav", "sub/t.wav");
                               }},
                      LinkCase{"a chain of links", "t.wav", "deep/dest.wav",
                               [] {
                                   fs::create_directory("deep");
                                   write_text("deep/dest.wav", "old");
                                   fs::create_symlink("deep/mid.wav", "t.wav");
                                   fs::create_symlink("dest.wav", "deep/mid.wav");
                               }},
                      LinkCase{"a link to a folder on the way", "via/t.wav", "real/t.wav", [] {
                                   fs::create_directory("real");
                                   fs::create_directory_symlink("real", "via");
                               }}));

// The recording replaces the file's name, not its contents: another hard
// link keeps the old recording, as the README says.
TEST(Targets, AnotherHardLinkKeepsTheOldRecording) {
    ScratchDir dir;
    write_text("p.patch", recording_patch("t.wav"));
    write_text("t.wav", "old");
    fs::create_hard_link("t.wav", "other.wav");
    const CommandResult r = run_orvane({"run", "p.patch"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(frames_in("t.wav"), kRecorded);
    EXPECT_EQ(read_text("other.wav"), "old");
}

// Two names of one file, however written, are one file to the load check.
struct SameFile {
    const char* name;
    std::string patch;
    void (*setup)();
    std::string reason;   // empty: the patch runs
};
void PrintTo(const SameFile& c, std::ostream* os) { *os << c.name; }

class OneFileTwoNames : public orvane::test::PatchRunFixture, public ::testing::WithParamInterface<SameFile> {};

TEST_P(OneFileTwoNames, AreOneFile) {
    const SameFile& c = GetParam();
    ScratchDir dir;
    c.setup();
    app::Problem pr;
    const bool ran = run("seconds 0\n" + c.patch, &pr);
    EXPECT_EQ(ran, c.reason.empty()) << pr.text();
    if (!c.reason.empty()) {
        EXPECT_EQ(pr.text(), c.reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OneFileTwoNames,
    ::testing::Values(
        SameFile{"a folder and back", "obj a writesf~ x.wav\nobj b writesf~ sub/../x.wav\n",
                 [] { fs::create_directory("sub"); },
                 "p.patch:3: `b` would write sub/../x.wav, which `a` on line 2 writes"},
        SameFile{"a link", "obj a writesf~ x.wav\nobj b writesf~ l.wav\n",
                 [] {
                     write_text("x.wav", "");
                     fs::create_symlink("x.wav", "l.wav");
                 },
                 "p.patch:3: `b` would write l.wav, which `a` on line 2 writes"},
        SameFile{"a dangling link and where it leads", "obj a writesf~ l.wav\nobj b writesf~ x.wav\n",
                 [] { fs::create_symlink("x.wav", "l.wav"); },
                 "p.patch:3: `b` would write x.wav, which `a` on line 2 writes"},
        SameFile{"a hard link", "obj a writesf~ x.wav\nobj b writesf~ h.wav\n",
                 [] {
                     write_text("x.wav", "");
                     fs::create_hard_link("x.wav", "h.wav");
                 },
                 "p.patch:3: `b` would write h.wav, which `a` on line 2 writes"},
        SameFile{"a reader through a link", "obj a readsf~ l.wav\nobj b writesf~ x.wav\n",
                 [] {
                     ASSERT_TRUE(test::write_sound("x.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 100));
                     fs::create_symlink("x.wav", "l.wav");
                 },
                 "p.patch:3: `b` would write x.wav, which `a` on line 2 reads"},
        SameFile{"two files", "obj a writesf~ x.wav\nobj b writesf~ y.wav\nobj c writesf~ sub/x.wav\n",
                 [] { fs::create_directory("sub"); }, ""}));

// ---------------------------------------------------------------------------
// Snapshots are writers too

struct SnapshotRefusal {
    const char* name;
    std::string patch;
    void (*setup)();
    std::string err;
};
void PrintTo(const SnapshotRefusal& c, std::ostream* os) { *os << c.name; }

class SnapshotsRefused : public ::testing::TestWithParam<SnapshotRefusal> {};

TEST_P(SnapshotsRefused, AtLoad) {
    if (!have_plugin("Trackball")) GTEST_SKIP() << "no Trackball";
    const SnapshotRefusal& c = GetParam();
    ScratchDir dir;
    ASSERT_TRUE(test::write_sound("in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 100));
    c.setup();
    write_text("p.patch", "seconds 0.5\nobj t Trackball\nat 1 send t 0 1\n" + c.patch);
    const auto before = folder_state();
    const CommandResult r = test::finish_orvane(test::start_orvane({{"run", "p.patch"}}), 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1), c.err) << r.err;
    EXPECT_EQ(folder_state(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotsRefused,
    ::testing::Values(
        SnapshotRefusal{"onto what a readsf~ plays", "obj r readsf~ in.wav\nat 300 snapshot t in.wav\n", [] {},
                        "orvane: p.patch:5: the snapshot of `t` would write in.wav, which `r` on line 4 reads\n"},
        SnapshotRefusal{"onto what a buffer~ reads",
                        "obj b buffer~ b\nat 400 send b 0 read in.wav\nat 300 snapshot t in.wav\n", [] {},
                        "orvane: p.patch:6: the snapshot of `t` would write in.wav, which the `read` into `b` on line 5 "
                        "reads\n"},
        SnapshotRefusal{"onto what a writesf~ records", "obj w writesf~ out.wav\nat 300 snapshot t out.wav\n", [] {},
                        "orvane: p.patch:5: the snapshot of `t` would write out.wav, which `w` on line 4 writes\n"},
        SnapshotRefusal{"into a FIFO", "at 300 snapshot t ff\n", [] { mkfifo("ff", 0644); },
                        "orvane: p.patch:4: the snapshot of `t` cannot write ff: it is not a regular file\n"},
        SnapshotRefusal{"into a folder", "at 300 snapshot t d\n", [] { fs::create_directory("d"); },
                        "orvane: p.patch:4: the snapshot of `t` cannot write d: it is a folder\n"},
        SnapshotRefusal{"onto the patch", "at 300 snapshot t p.patch\n", [] {},
                        "orvane: p.patch:4: the snapshot of `t` would write p.patch, which is the patch file\n"},
        SnapshotRefusal{"onto the patch through a link", "at 300 snapshot t link.patch\n",
                        [] { fs::create_symlink("p.patch", "link.patch"); },
                        "orvane: p.patch:4: the snapshot of `t` would write link.patch, which is the patch file\n"}));

// A snapshot that cannot be made is said with its line and the run goes on,
// then ends with status 1 and that line; nothing is left behind.
struct SnapshotFailure {
    const char* name;
    std::string target;
    long long file_size_limit;
    std::string reason;
};
void PrintTo(const SnapshotFailure& c, std::ostream* os) { *os << c.name; }

class SnapshotsFailing : public ::testing::TestWithParam<SnapshotFailure> {};

TEST_P(SnapshotsFailing, FailTheRunAtItsEnd) {
    if (!have_plugin("Trackball")) GTEST_SKIP() << "no Trackball";
    const SnapshotFailure& c = GetParam();
    ScratchDir dir;
    write_text("p.patch", "seconds 0.1\nobj t Trackball\nobj k print k\nat 1 send t 0 1\nat 5 snapshot t " +
                              c.target + "\nat 50 send k 0 after\n");
    const CommandResult r = run_orvane({"run", "p.patch"}, c.file_size_limit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "50 k: after\n");
    EXPECT_NE(r.err.find("p.patch:5: no snapshot of `t`: can't write " + c.target + ": " + c.reason + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1),
              "orvane: p.patch:5: the snapshot of `t` into " + c.target +
                  " could not be made (the error above says why)\n");
    EXPECT_TRUE(unfinished_files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotsFailing,
    ::testing::Values(SnapshotFailure{"into a folder that is not there", "none/shot.png", 0, "No such file or directory"},
                      SnapshotFailure{"past a file-size limit", "shot.png", 1000, "File too large"}));

// A snapshot replaces its file by renaming a complete new one into place:
// the mode is kept, another hard link keeps the old image, two snapshots may
// take turns at one file, and nothing is left behind.
TEST(Snapshots, ReplaceTheirFileWhole) {
    if (!have_plugin("Trackball")) GTEST_SKIP() << "no Trackball";
    ScratchDir dir;
    write_text("shot.png", "old");
    chmod("shot.png", 0640);
    fs::create_hard_link("shot.png", "keep.png");
    write_text("p.patch", "seconds 0.1\nobj t Trackball\nat 1 send t 0 1\nat 5 snapshot t shot.png\n"
                          "at 10 snapshot t shot.png\n");
    const CommandResult r = run_orvane({"run", "p.patch"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text("shot.png").substr(0, 8), "\x89PNG\r\n\x1A\n");
    EXPECT_EQ(mode_of("shot.png"), 0640u);
    EXPECT_EQ(read_text("keep.png"), "old");
    EXPECT_TRUE(unfinished_files().empty());
}

// ---------------------------------------------------------------------------
// The new file beside its target

// What the patch cannot know at load (a FIFO made while it runs) is refused
// when the file is to be written, without opening it.
TEST(NewFiles, RefuseWhatIsNotARegularFileWithoutOpeningIt) {
    ScratchDir dir;
    Deadline deadline(20);
    ASSERT_EQ(mkfifo("ff", 0644), 0);
    fs::create_directory("d");
    const std::pair<const char*, const char*> cases[] = {
        {"ff", "it is not a regular file"}, {"d", "it is a folder"}, {"/dev/null", "it is not a regular file"}};
    for (const auto& [name, reason] : cases) {
        NewFile f;
        std::string why;
        EXPECT_FALSE(f.create(name, ".orvane-test-", &why)) << name;
        EXPECT_EQ(why, reason) << name;
    }
    EXPECT_TRUE(unfinished_files().empty());
}

// A link is followed to where it leads, relative to its own folder; a name
// that is no link is its own place.
TEST(NewFiles, FollowLinksToTheirPlace) {
    ScratchDir dir;
    fs::create_directories("a/b");
    fs::create_symlink("b/c.wav", "a/l1");
    fs::create_symlink("../../x/y.wav", "a/b/c.wav");
    fs::create_symlink(dir.file("abs.wav"), "l2");
    const std::pair<const char*, std::string> cases[] = {
        {"a/l1", "a/b/../../x/y.wav"}, {"l2", dir.file("abs.wav")}, {"plain.wav", "plain.wav"}, {"a/b", "a/b"}};
    for (const auto& [name, place] : cases) {
        std::string got, why;
        ASSERT_TRUE(final_place(name, &got, &why)) << name << ": " << why;
        EXPECT_EQ(got, place) << name;
    }
}

// The new file is made, renamed and removed in the folder it was made in: a
// folder moved away (and another put in its place) keeps no unfinished file,
// and the target is not written where the name now leads.
TEST(NewFiles, AFolderMovedAwayKeepsNoUnfinishedFile) {
    ScratchDir dir;
    for (const bool complete : {true, false}) {
        fs::create_directory("rep");
        NewFile f;
        std::string why;
        ASSERT_TRUE(f.create("rep/t.wav", ".orvane-test-", &why)) << why;
        ASSERT_EQ(write(f.fd(), "data", 4), 4);
        fs::rename("rep", "moved");
        fs::create_directory_symlink("elsewhere", "rep");
        if (complete) {
            EXPECT_FALSE(f.commit(&why));
            EXPECT_EQ(why, "its folder rep was moved or replaced while it was written");
        } else {
            f.discard();
        }
        EXPECT_TRUE(fs::is_empty("moved")) << complete;
        EXPECT_FALSE(fs::exists("elsewhere")) << complete;
        fs::remove("rep");
        fs::remove("moved");
    }
}

// A recording's folder moved away while the run goes on, another name put in
// its place: the recording cannot complete where it was asked for, and its
// unfinished file goes, whether the run ends (status 1) or a signal ends it.
// The run is held at a full pipe on stdout while the folder moves.
class MovedFolder : public ::testing::TestWithParam<int> {};

TEST_P(MovedFolder, KeepsNoUnfinishedRecording) {
    ScratchDir dir;
    fs::create_directory("rep");
    std::string text = "seconds 1\nobj s sig~ 0.5\nobj w writesf~ rep/slow.wav 1\nobj k print k\nconnect s 0 w 0\n";
    for (int i = 0; i < 300; ++i) text += "at 500 send k 0 " + std::string(4000, 'z') + "\n";
    write_text("p.patch", text);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    Launch l;
    l.args = {"run", "p.patch"};
    l.out_fd = fds[1];
    const pid_t pid = test::start_orvane(l);
    close(fds[1]);
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 20000 && unfinished_files().empty(); ++i) usleep(1000);
    ASSERT_EQ(unfinished_files().size(), 1u);
    fs::rename("rep", "rep.moved");
    fs::create_directory_symlink("elsewhere", "rep");
    if (GetParam() != 0) kill(pid, GetParam());
    char buf[65536];
    while (read(fds[0], buf, sizeof buf) > 0) {
    }
    close(fds[0]);
    const CommandResult r = test::finish_orvane(pid, 60);
    if (GetParam() != 0) {
        EXPECT_EQ(r.signal, GetParam()) << r.err;
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("p.patch:3 (w): writesf~: can't complete rep/slow.wav: its folder rep was moved or "
                             "replaced while it was written\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1),
                  "orvane: p.patch:3: `w` could not record rep/slow.wav completely (the error above says why)\n");
    }
    EXPECT_TRUE(fs::is_empty("rep.moved"));
    EXPECT_FALSE(fs::exists("elsewhere"));
}

INSTANTIATE_TEST_SUITE_P(Endings, MovedFolder, ::testing::Values(0, SIGTERM, SIGINT));

// The patch is one of the run's inputs: a recording or a snapshot onto it,
// by any of its names, is refused at load and the patch stays as it was.
struct OntoPatch {
    const char* name;
    std::vector<std::string> args;
    std::string patch;     // written as self.patch
    void (*setup)();
    std::string err;
};
void PrintTo(const OntoPatch& c, std::ostream* os) { *os << c.name; }

class WritersOntoThePatch : public ::testing::TestWithParam<OntoPatch> {};

TEST_P(WritersOntoThePatch, AreRefusedAtLoad) {
    const OntoPatch& c = GetParam();
    if (c.patch.find("Trackball") != std::string::npos && !have_plugin("Trackball")) GTEST_SKIP() << "no Trackball";
    ScratchDir dir;
    write_text("self.patch", c.patch);
    c.setup();
    const auto before = folder_state();
    const CommandResult r = run_orvane(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(folder_state(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WritersOntoThePatch,
    ::testing::Values(
        OntoPatch{"a writesf~ by its name", {"run", "self.patch"}, "seconds 0.1\nobj w writesf~ self.patch 1\n", [] {},
                  "orvane: self.patch:2: `w` would write self.patch, which is the patch file\n"},
        OntoPatch{"a writesf~ by another path", {"run", "./sub/../self.patch"},
                  "seconds 0.1\nobj w writesf~ self.patch 1\n", [] { fs::create_directory("sub"); },
                  "orvane: ./sub/../self.patch:2: `w` would write self.patch, which is the patch file\n"},
        OntoPatch{"a writesf~ through a hard link", {"run", "self.patch"}, "seconds 0.1\nobj w writesf~ same.patch 1\n",
                  [] { fs::create_hard_link("self.patch", "same.patch"); },
                  "orvane: self.patch:2: `w` would write same.patch, which is the patch file\n"},
        OntoPatch{"a snapshot", {"run", "self.patch"},
                  "seconds 0.1\nobj t Trackball\nat 1 send t 0 1\nat 5 snapshot t self.patch\n", [] {},
                  "orvane: self.patch:4: the snapshot of `t` would write self.patch, which is the patch file\n"}));

// ---------------------------------------------------------------------------
// Signals and standard output

// A reader that goes away (`orvane run P | head -2`) stops the printing only:
// said once, and the render and the recording complete.
TEST(Signals, AClosedStdoutStopsThePrintingOnly) {
    ScratchDir dir;
    // Far more than a pipe holds, so that the command is still printing when
    // the reader goes.
    std::string text = "seconds 2\nobj s sig~ 0.5\nobj w writesf~ rec.wav 1\nobj k print k\nconnect s 0 w 0\n";
    for (int i = 1; i <= 1500; ++i)
        text += "at " + std::to_string(i) + " send k 0 " + std::to_string(i) + " " + std::string(200, 'z') + "\n";
    write_text("p.patch", text);
    write_text("rec.wav", "old");
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    Launch l;
    l.args = {"run", "p.patch"};
    l.out_fd = fds[1];
    const pid_t pid = test::start_orvane(l);
    close(fds[1]);
    // Two lines, as `head -2` takes them, then the reader goes.
    std::string got;
    char c;
    while (std::count(got.begin(), got.end(), '\n') < 2 && read(fds[0], &c, 1) == 1) got += c;
    close(fds[0]);
    const CommandResult r = test::finish_orvane(pid, 60);
    const std::string z(200, 'z');
    EXPECT_EQ(got, "1 k: list 1 " + z + "\n2 k: list 2 " + z + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string said = "orvane: standard output was closed: printing stops, the run goes on\n";
    ASSERT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(said), r.err.rfind(said));
    EXPECT_EQ(frames_in("rec.wav"), whole_vectors(88200));
    EXPECT_TRUE(unfinished_files().empty());
}

// Standard output closed from the start: what print objects receive cannot
// be written (said once, and the run fails), but it never lands in a file the
// command opens, such as the recording.
TEST(Signals, AStdoutClosedFromTheStartIsNoFile) {
    ScratchDir dir;
    std::string text = "seconds 1\nobj s sig~ 0.5\nobj w writesf~ rec.wav 1\nobj k print k\nconnect s 0 w 0\n";
    for (int i = 1; i <= 500; ++i) text += "at " + std::to_string(i) + " send k 0 " + std::string(100, 'z') + "\n";
    write_text("p.patch", text);
    Launch l;
    l.args = {"run", "p.patch"};
    l.closed_stdout = true;
    const CommandResult r = test::finish_orvane(test::start_orvane(l), 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "orvane: cannot write to standard output: Bad file descriptor: printing stops, the run goes on\n");
    SoundData d;
    std::string why;
    ASSERT_TRUE(read_sound_file("rec.wav", &d, &why)) << why;
    ASSERT_EQ(d.frames, whole_vectors(44100));
    for (float v : d.samples) ASSERT_EQ(v, 0.5f);
}

// Ctrl-C, kill and a closed terminal end the run, but not before its
// unfinished recording is removed; the old file stays.
class EndingSignals : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignals, RemoveTheUnfinishedRecording) {
    ScratchDir dir;
    write_text("p.patch", "seconds 86400\nobj s sig~ 0.5\nobj w writesf~ rec.wav 1\nconnect s 0 w 0\n");
    write_text("rec.wav", "old");
    Launch l;
    l.args = {"run", "p.patch"};
    l.file_size_limit = 64 << 20;   // should the signal be lost, the run still ends
    const pid_t pid = test::start_orvane(l);
    ASSERT_GT(pid, 0);
    // The recording has begun once its new file holds more than a header.
    for (int i = 0; i < 10000; ++i) {
        const std::vector<std::string> v = unfinished_files();
        if (!v.empty() && fs::file_size(v[0]) > 100000) break;
        usleep(1000);
    }
    ASSERT_EQ(unfinished_files().size(), 1u);
    kill(pid, GetParam());
    const CommandResult r = test::finish_orvane(pid, 60);
    EXPECT_EQ(r.signal, GetParam()) << r.err;
    EXPECT_TRUE(unfinished_files().empty());
    EXPECT_EQ(read_text("rec.wav"), "old");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignals, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// ---------------------------------------------------------------------------
// Files to read

// Only a regular file is read: a FIFO would wait for a writer for ever.
struct ReadRefusal {
    const char* name;
    std::string patch;
    std::string err;
};
void PrintTo(const ReadRefusal& c, std::ostream* os) { *os << c.name; }

class ReadsRefused : public ::testing::TestWithParam<ReadRefusal> {};

TEST_P(ReadsRefused, AtLoad) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo("ff", 0644), 0);
    fs::create_directory("d");
    write_text("p.patch", GetParam().patch);
    const CommandResult r = test::finish_orvane(test::start_orvane({{"run", "p.patch"}}), 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadsRefused,
    ::testing::Values(
        ReadRefusal{"readsf~ on a FIFO", "obj r readsf~ ff\n",
                    "orvane: p.patch:1: cannot create `readsf~ ff`: readsf~: can't read ff: it is not a regular file\n"},
        ReadRefusal{"readsf~ on a folder", "obj r readsf~ d\n",
                    "orvane: p.patch:1: cannot create `readsf~ d`: readsf~: can't read d: it is a folder\n"},
        ReadRefusal{"a buffer~ read of a FIFO", "obj b buffer~ b\nat 10 send b 0 read ff\n",
                    "orvane: p.patch:2: the `read` into `b` cannot read ff: it is not a regular file\n"},
        ReadRefusal{"a buffer~ read of a folder", "obj b buffer~ b\nsend b 0 read d\n",
                    "orvane: p.patch:2: the `read` into `b` cannot read d: it is a folder\n"}));

class Reading : public orvane::test::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        register_host_classes();
    }
    std::string last_error() const {
        for (size_t i = host->console().size(); i-- > 0;)
            if (host->console()[i].channel == Channel::error) return host->console()[i].text;
        return "";
    }
};

// A FIFO that appears while the patch runs is refused as it is read.
TEST_F(Reading, AFifoIsRefusedWithoutWaiting) {
    ScratchDir dir;
    Deadline deadline(20);
    ASSERT_EQ(mkfifo("ff", 0644), 0);
    t_object* b = make("buffer~", "b");
    host->send(b, 0, "read", {make_sym("ff")});
    EXPECT_EQ(last_error(), "buffer~: can't read ff: it is not a regular file");
    EXPECT_EQ(host->create("readsf~", {make_sym("ff")}), nullptr);
    EXPECT_EQ(last_error(), "readsf~: can't read ff: it is not a regular file");
}

// The sound library looks beside a file it does not recognise for a
// resource fork (._NAME, .AppleDouble/NAME), and opens some formats by their
// name alone (.au, .vox, .gsm): a FIFO there must not hold the read.  A file
// it need not open by name is refused as unrecognised; one it would open by
// name is refused with what lies beside it.  Each case is read by a readsf~
// and by a buffer~, within the deadline.
struct BesideCase {
    const char* name;
    std::string file;       // made of bytes no format reads
    std::string fifo;       // made beside it
    std::string reason;
};
void PrintTo(const BesideCase& c, std::ostream* os) { *os << c.name; }

class ReadingBeside : public Reading, public ::testing::WithParamInterface<BesideCase> {};

TEST_P(ReadingBeside, AFifoNeverHoldsTheRead) {
    const BesideCase& c = GetParam();
    ScratchDir dir;
    Deadline deadline(20);
    fs::create_directories("d/.AppleDouble");
    fs::create_directories(".AppleDouble");
    std::mt19937 noise(27);
    std::string junk(5000, '\0');
    for (char& b : junk) b = char(noise());
    write_text(c.file, junk);
    ASSERT_EQ(mkfifo(c.fifo.c_str(), 0644), 0);
    t_object* b = make("buffer~", "b");
    host->send(b, 0, "read", {make_sym(c.file)});
    EXPECT_EQ(last_error(), "buffer~: can't read " + c.file + ": " + c.reason);
    EXPECT_EQ(host->create("readsf~", {make_sym(c.file)}), nullptr);
    EXPECT_EQ(last_error(), "readsf~: can't read " + c.file + ": " + c.reason);
}

const std::string kUnrecognised = "Format not recognised.";

INSTANTIATE_TEST_SUITE_P(
    Table, ReadingBeside,
    ::testing::Values(
        BesideCase{"a fork of a file no name tells", "junk.xyz", "._junk.xyz", kUnrecognised},
        BesideCase{"a fork in .AppleDouble", "d/junk.xyz", "d/.AppleDouble/junk.xyz", kUnrecognised},
        BesideCase{"a fork named for no file in the current folder", "d/junk.xyz", "._", kUnrecognised},
        BesideCase{"a fork of a file its name tells", "junk.au", "._junk.au",
                   "the sound library would open ._junk.au beside it, which is not a regular file"},
        BesideCase{"a fork in .AppleDouble of a file its name tells", "d/junk.VOX", "d/.AppleDouble/junk.VOX",
                   "the sound library would open d/.AppleDouble/junk.VOX beside it, which is not a regular file"}));

// What the library reads by name still reads: a headerless file its name
// tells, and a Sound Designer II file with its resource fork beside it.
TEST_F(Reading, FilesToldByTheirNameOrTheirForkAreRead) {
    ScratchDir dir;
    write_text("voice.vox", std::string(1000, '\x11'));
    ASSERT_TRUE(test::write_sound("sd.sd2", SF_FORMAT_SD2 | SF_FORMAT_PCM_16, 1, 1000));
    ASSERT_TRUE(fs::exists("._sd.sd2"));
    SoundData d;
    std::string why;
    ASSERT_TRUE(read_sound_file("voice.vox", &d, &why)) << why;
    EXPECT_EQ(d.samplerate, 8000);
    EXPECT_EQ(d.frames, 2000);   // two 4-bit samples a byte
    ASSERT_TRUE(read_sound_file("sd.sd2", &d, &why)) << why;
    EXPECT_EQ(d.frames, 1000);
    EXPECT_NEAR(d.samples[100], test::craft_sample(100, 0), 1e-4);
}

// A header's sample rate that is 0 or does not fit a signed 32-bit rate is
// named as such, not as the sound library's inner complaint.
class BadRate : public Reading, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(BadRate, IsSaid) {
    ScratchDir dir;
    write_text("r.wav", test::wav_header(1, int(GetParam()), 400) + std::string(400, '\0'));
    SoundData d;
    std::string why;
    EXPECT_FALSE(read_sound_file("r.wav", &d, &why));
    EXPECT_EQ(why, "its header gives no valid sample rate");
    EXPECT_EQ(host->create("readsf~", {make_sym("r.wav")}), nullptr);
    EXPECT_EQ(last_error(), "readsf~: can't read r.wav: its header gives no valid sample rate");
}

INSTANTIATE_TEST_SUITE_P(Rates, BadRate, ::testing::Values(0u, 0xFFFFFFFFu, 0x80000000u));

// A patch read from standard input (a file or a pipe behind /dev/stdin) has
// no folder of its own: readsf~ finds its file in the current folder.
class FromStandardInput : public ::testing::TestWithParam<bool> {};

TEST_P(FromStandardInput, ReadsFromTheCurrentFolder) {
    ScratchDir dir;
    ASSERT_TRUE(test::write_sound("in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 1000));
    const std::string text = "seconds 0.01\nobj r readsf~ in.wav\nobj w writesf~ out.wav 1\nconnect r 0 w 0\n";
    Launch l;
    l.args = {"run", "/dev/stdin"};
    const bool through_pipe = GetParam();
    int fds[2] = {-1, -1};
    if (through_pipe) {
        // The patch waits in the pipe, which holds far more, for the command.
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        ASSERT_EQ(write(fds[1], text.data(), text.size()), ssize_t(text.size()));
        close(fds[1]);
        l.in_fd = fds[0];
    } else {
        fs::create_directory("sub");
        write_text("sub/p.patch", text);
        l.in = "sub/p.patch";
    }
    const pid_t pid = test::start_orvane(l);
    if (through_pipe) close(fds[0]);
    const CommandResult r = test::finish_orvane(pid, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(frames_in("out.wav"), whole_vectors(441));
}

INSTANTIATE_TEST_SUITE_P(Sources, FromStandardInput, ::testing::Values(false, true));

// A disabled readsf~ is silent and its file waits: enabled again, it goes on
// where it stopped.  At 32 kHz with vectors of 64, 200 ms and 700 ms fall on
// vector boundaries: samples 6400 and 22400.
TEST_F(Reading, ADisabledFilePausesAndGoesOn) {
    ScratchDir dir;
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = 32000;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open("ramp.wav", SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> ramp(32000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i + 1);
    sf_writef_float(f, ramp.data(), sf_count_t(ramp.size()));
    sf_close(f);
    host->set_samplerate(32000);
    t_object* r = make("readsf~", "ramp.wav");
    host->at(200, [&] { host->set_disabled(r, true); });
    host->at(700, [&] { host->set_disabled(r, false); });
    host->capture(r, 0);
    host->dsp_start();
    host->run_vectors(800);   // 1.6 s
    const std::vector<float>& out = host->captured(r, 0);
    ASSERT_EQ(out.size(), 800u * 64);
    for (size_t n = 0; n < out.size(); ++n) {
        const float want = n < 6400 ? float(n + 1) : n < 22400 ? 0.f : n - 16000 < 32000 ? float(n - 16000 + 1) : 0.f;
        ASSERT_EQ(out[n], want) << n;
    }
}
