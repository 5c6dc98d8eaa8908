// The patch statements that reach into windows: `at MS click` plays a mouse
// gesture into an object's window, `at MS snapshot` saves it as a PNG image.
#include <string>
#include <vector>

#include "app_patch_run.h"
#include "app_test_support.h"
#include "orvane/app/host_classes.h"
#include "orvane/app/patch.h"
#include "orvane/app/runner.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::app;
using orvane::test::ScratchDir;

namespace {

// The width and height a PNG file's header gives; 0 x 0 for anything else.
std::pair<uint32_t, uint32_t> png_size(const std::string& bytes) {
    // The 24 bytes are the 8-byte signature, then the first chunk's 4-byte length, 4-byte type,
    // 4-byte width and 4-byte height. Checking the size first keeps the reads at 16 to 23 inside
    // the string, so an empty text, which read_text gives for a missing file, yields 0 x 0.
    if (bytes.size() < 24 || bytes.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&](size_t at) {
        uint32_t v = 0;
        // The cast matters where char is signed: the byte 0xB6 would widen to a negative number
        // and set the upper bits of v. With it, 00 00 00 B6 reads as 182.
        for (size_t i = 0; i < 4; ++i) v = v << 8 | uint8_t(bytes[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

// Parsing only: no object is made and no file is written. The three clicks cover the three
// spellings of the modifier keys: `none`, names joined by `+`, and a plain number.
TEST(PatchReadWindow, ReadsClicksAndSnapshots) {
    Patch p;
    Problem pr;
    ASSERT_TRUE(parse_patch("obj b Trackball\n"
                            "at 10 click b none 91 91 95 100 -3 32767\n"
                            "at 20 click b command+shift 5 6\n"
                            "at 30 click b 2048 1 2\n"
                            "at 40 snapshot b out.png\n",
                            "w.patch", &p, &pr))
        << pr.text();
    // Fatal, because the lines below index the actions. The `obj` line is not counted as one.
    ASSERT_EQ(p.actions.size(), 4u);
    const Action& a = p.actions[0];
    EXPECT_EQ(a.kind, Action::click);
    EXPECT_EQ(a.time_ms, 10);
    EXPECT_EQ(a.target, "b");
    EXPECT_EQ(a.modifiers, 0);
    // The six numbers pair up as h then v: (91, 91), (95, 100), (-3, 32767). Negative coordinates
    // are accepted, and 32767 is the largest signed 16-bit value; the fault table below has 40000
    // refused.
    ASSERT_EQ(a.points.size(), 3u);
    EXPECT_EQ(a.points[1].h, 95);
    EXPECT_EQ(a.points[1].v, 100);
    EXPECT_EQ(a.points[2].h, -3);
    EXPECT_EQ(a.points[2].v, 32767);
    EXPECT_EQ(p.actions[1].modifiers, MOD_COMMAND | MOD_SHIFT);
    // A number is kept as the mask itself, with no name looked up.
    EXPECT_EQ(p.actions[2].modifiers, 2048);
    EXPECT_EQ(p.actions[3].kind, Action::snapshot);
    EXPECT_EQ(p.actions[3].file, "out.png");
}

// One faulty statement, and text that must occur in the reason the parser gives for it.
struct BadWindowPatch {
    const char* text;
    const char* reason;   // a part of the reason
};
// GoogleTest finds this by its name and the argument's type when it prints a parameter. Dropping
// the final newline keeps the printed case on one line.
void PrintTo(const BadWindowPatch& b, std::ostream* os) {
    std::string t = b.text;
    if (!t.empty() && t.back() == '\n') t.pop_back();
    *os << t;
}
class PatchReadWindowFault : public ::testing::TestWithParam<BadWindowPatch> {};

TEST_P(PatchReadWindowFault, NamesTheLineAndTheReason) {
    Patch p;
    Problem pr;
    ASSERT_FALSE(parse_patch(std::string("obj b Trackball\n") + GetParam().text, "bad.patch", &p, &pr));
    EXPECT_EQ(pr.line, 2);
    EXPECT_NE(pr.reason.find(GetParam().reason), std::string::npos) << pr.reason;
}

// The rows go from a wrong count of words (no point, an odd coordinate, a single one) to bad
// modifiers, bad points and unknown objects. 65536 is one more than 16 bits hold, and `1 2.` is
// refused because a coordinate must be a whole number.
INSTANTIATE_TEST_SUITE_P(
    Table, PatchReadWindowFault,
    ::testing::Values(BadWindowPatch{"at 5 click b none\n", "`at MS click` needs an object, the modifier keys and points"},
                      BadWindowPatch{"at 5 click b none 1 2 3\n", "`at MS click` needs"},
                      BadWindowPatch{"at 5 click b 0 1\n", "`at MS click` needs"},
                      BadWindowPatch{"at 5 click b cmd 1 2\n", "bad modifier keys `cmd`"},
                      BadWindowPatch{"at 5 click b command+ 1 2\n", "bad modifier keys"},
                      BadWindowPatch{"at 5 click b -1 1 2\n", "bad modifier keys `-1`"},
                      BadWindowPatch{"at 5 click b 65536 1 2\n", "bad modifier keys"},
                      BadWindowPatch{"at 5 click b none 1 2. \n", "bad point `1 2.`"},
                      BadWindowPatch{"at 5 click b none 40000 2\n", "bad point `40000 2`"},
                      BadWindowPatch{"at 5 click zz none 1 2\n", "no object is named `zz`"},
                      BadWindowPatch{"at 5 snapshot b\n", "`at MS snapshot` needs an object name and a file"},
                      BadWindowPatch{"at 5 snapshot b a.png b.png\n", "`at MS snapshot` needs"},
                      BadWindowPatch{"at 5 snapshot zz a.png\n", "no object is named `zz`"}));

class PatchRunWindow : public orvane::test::PatchRunFixture {};

TEST_F(PatchRunWindow, ClicksDragAndSnapshotsSaveTheWindow) {
    // Made before the run, since the patch names its images relative to the working folder; the
    // destructor removes them.
    ScratchDir dir;
    Problem pr;
    ASSERT_TRUE(run("seconds 0.1\n"
                    "obj b Trackball\n"
                    "obj p print p\n"
                    "connect b 1 p 0\n"
                    "send b 0 1\n"
                    "at 10 snapshot b before.png\n"
                    "at 20 click b none 91 91 91 101 101 101\n"
                    "at 30 click b shift 91 91 0 0\n"
                    "at 40 click b command 151 91 121 91\n"
                    "at 50 snapshot b after.png\n",
                    &pr))
        << pr.text();
    // The drag at 20 ms first moves v from 91 to 101, giving `rotate 10 0 0`, then h from 91 to
    // 101, giving `rotate 0 10 0`. The shift and command drags at 30 and 40 ms print nothing.
    EXPECT_EQ(printed, (std::vector<std::string>{"20 p: rotate 10 0 0", "20 p: rotate 0 10 0"}));
    EXPECT_TRUE(lines(Channel::host).empty());
    EXPECT_TRUE(lines(Channel::error).empty());
    const std::string before = orvane::test::read_text("before.png"), after = orvane::test::read_text("after.png");
    // This also shows that the file was written, as a missing one would give 0 x 0.
    EXPECT_EQ(png_size(before), std::make_pair(182u, 182u));
    EXPECT_EQ(png_size(after), std::make_pair(182u, 182u));
    // Equal images would mean that the gestures left no trace in the drawing.
    EXPECT_NE(before, after);
}

// A click or a snapshot that cannot be done is said with its line and the
// run goes on; a snapshot not made fails the run at its end, named by the
// first such line.
TEST_F(PatchRunWindow, AClickOrSnapshotWithoutAShownWindowIsSaidAndTheRunGoesOn) {
    ScratchDir dir;
    Problem pr;
    // `b` has no window until the 1 at 30 ms, and the 0 at 35 ms hides it again. The folder in the
    // last snapshot does not exist, so the write fails whichever user runs the test.
    EXPECT_FALSE(run("seconds 0.1\n"
                     "obj b Trackball\n"
                     "obj p print p\n"
                     "at 10 snapshot b x.png\n"
                     "at 20 click b none 1 1 2 2\n"
                     "at 30 send b 0 1\n"
                     "at 35 send b 0 0\n"
                     "at 40 click b none 1 1 2 2\n"
                     "at 50 snapshot b /nonexistent-folder/x.png\n"
                     "at 60 send p 0 done\n",
                     &pr));
    EXPECT_EQ(pr.text(), "p.patch:4: the snapshot of `b` into x.png could not be made (the error above says why)");
    EXPECT_EQ(lines(Channel::error),
              (std::vector<std::string>{"p.patch:4: no snapshot of `b`: the object has no window",
                                        "p.patch:5: cannot click into `b`: the object has no window",
                                        "p.patch:8: cannot click into `b`: the object's window is hidden",
                                        "p.patch:9: no snapshot of `b`: can't write /nonexistent-folder/x.png: "
                                        "No such file or directory"}));
    // The message at 60 ms comes after every failure, so its arrival proves that none of them
    // stopped the run.
    EXPECT_EQ(printed, std::vector<std::string>{"60 p: done"});
}

TEST_F(PatchRunWindow, TheTrackballExampleSavesItsTwoImages) {
    ScratchDir dir;
    Patch p;
    Problem pr;
    // The patch is found through the examples folder, while its images land in the scratch folder,
    // which is the working folder by now.
    ASSERT_TRUE(read_patch_file(std::string(ORVANE_EXAMPLES_DIR) + "/trackball.patch", &p, &pr)) << pr.text();
    ASSERT_TRUE(run_patch(p, {}, &pr)) << pr.text();
    EXPECT_TRUE(lines(Channel::host).empty());
    EXPECT_TRUE(lines(Channel::error).empty());
    const std::string before = orvane::test::read_text("trackball_before.png");
    const std::string after = orvane::test::read_text("trackball_after.png");
    EXPECT_EQ(png_size(before), std::make_pair(182u, 182u));
    EXPECT_EQ(png_size(after), std::make_pair(182u, 182u));
    // The example has to change the drawing between its two snapshots, or this fails.
    EXPECT_NE(before, after);
}

}  // namespace
