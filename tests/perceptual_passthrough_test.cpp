// The pass-through build of perceptor, loaded from its own plug-in folder: it
// sends each source setting on at once, has no dump and ignores "radius".
#include <algorithm>
#include <string>
#include <vector>

#include "perceptual_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// The build without the dump: its folder first on the plug-in path.
class PassThrough : public HostTest {
protected:
    // The base SetUp runs first because the lines after it use host. The path is emptied before
    // the two folders are added, so that neither ends up behind a folder already listed.
    void SetUp() override {
        HostTest::SetUp();
        host->clear_plugin_dirs();
        host->add_plugin_dir(std::string(ORVANE_BINARY_DIR) + "/plugins-passthrough");
        host->add_plugin_dir(ORVANE_PLUGIN_DIR);
    }
};

// The message goes to inlet 0, where the other build answers it, so the empty result cannot come
// from a wrong inlet. The single complaint is the host's own, which expect_refused would not
// allow.
TEST_F(PassThrough, ComesFromItsOwnFolderWithoutDump) {
    t_object* x = make("perceptor");
    const auto sel = host->selectors(x);
    EXPECT_EQ(std::find(sel.begin(), sel.end(), "dump"), sel.end());
    EXPECT_EQ(after(x, 0, "dump"), Lines{});
    EXPECT_EQ(host_complaints().size(), 1u);
}

struct PassCase {
    int inlet;
    std::string message;
    // Expected lines in order, with atom types kept apart: "4." is a float, "4" a long. Empty
    // means the message is accepted in silence, since the test also wants no posts and no errors.
    Lines sent;
};
// googletest prints a parameter through this operator, so a failing case is named by its inlet and
// message.
std::ostream& operator<<(std::ostream& o, const PassCase& c) { return o << c.inlet << " " << c.message; }

class PassThroughSettings : public PassThrough, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassThroughSettings, SendsEachSettingAtOnce) {
    t_object* x = make("perceptor");
    EXPECT_EQ(after(x, GetParam().inlet, GetParam().message), GetParam().sent);
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(errors().empty());
}

// Az takes azimuth, distance and elevation in that order and sends a line for each value given.
// Integer settings drop the fraction toward zero (30.9 gives 30, -12.5 gives -12), float settings
// turn an int into a float (Dist 4 gives "4."), and Dopp becomes 0 or 1. The last four cases are
// dropped without a word, "omni gh" included, although "axis gh" is a complaint.
INSTANTIATE_TEST_SUITE_P(
    Settings, PassThroughSettings,
    ::testing::Values(PassCase{20, "Az 30 2.5 10", {"20 Az 30", "20 Dist 2.5", "20 El 10"}},
                      PassCase{20, "Az 30 2.5", {"20 Az 30", "20 Dist 2.5"}},
                      PassCase{20, "Az 30.9", {"20 Az 30"}},
                      PassCase{20, "Dist 4", {"20 Dist 4."}},
                      PassCase{20, "El -12.5", {"20 El -12"}},
                      PassCase{20, "Dopp 5", {"20 Dopp 1"}},
                      PassCase{20, "Dopp 0.", {"20 Dopp 0"}},
                      PassCase{20, "fl 300", {"20 fl 300"}},
                      PassCase{20, "fh 4000.5", {"20 fh 4000"}},
                      PassCase{20, "A3Y 1", {"20 A3Y 1"}},
                      PassCase{20, "A3P 2", {"20 A3P 2"}},
                      PassCase{20, "Yaw 3", {"20 Yaw 3"}},
                      PassCase{20, "Pitch 4", {"20 Pitch 4"}},
                      PassCase{20, "Roll 5", {"20 Roll 5"}},
                      PassCase{20, "air 7", {"20 air 7"}},
                      PassCase{20, "drop linear", {"20 drop linear"}},
                      PassCase{20, "drop log2", {"20 drop log2"}},
                      PassCase{20, "drop 6.", {"20 drop 6."}},
                      PassCase{20, "axis 0.5", {"20 axis 0.5"}},
                      PassCase{20, "axis Gh -3", {"20 axis Gh -3."}},
                      PassCase{20, "omni Gl 2.", {"20 omni Gl 2."}},
                      PassCase{20, "omni gh 0.5", {}},
                      PassCase{20, "radius 2.", {}},
                      PassCase{4, "radius 2.", {}},
                      PassCase{4, "drop 6.", {}}));

class PassThroughComplaints : public PassThrough, public ::testing::WithParamInterface<ComplaintCase> {};

TEST_P(PassThroughComplaints, AreThoseOfTheDumpBuildAndSendNothing) { expect_refused(make("perceptor"), GetParam()); }

// The table is shared with the dump build's test, so a changed complaint text must change in both
// builds. ValuesIn copies the cases, so the temporary vector may go.
INSTANTIATE_TEST_SUITE_P(Settings, PassThroughComplaints, ::testing::ValuesIn(source_complaint_cases()));

// A shelf word with its gain missing: the reader's complaint, and nothing
// is set or sent.
TEST_F(PassThrough, AShelfWordWithoutItsGainChangesNothing) {
    t_object* x = make("perceptor");
    // One object takes both messages; after() clears the console each time, so each message must
    // raise its own single error.
    for (const char* m : {"axis Gl", "omni Gh"}) {
        EXPECT_EQ(after(x, 20, m), Lines{}) << m;
        EXPECT_EQ(errors(), Lines{"PF:wrong  type of argument (int or float)"}) << m;
        EXPECT_TRUE(posts().empty()) << m;
    }
}

// The factor and criterion pairs are those of the other build.
TEST_F(PassThrough, KeepsThePairsInStep) {
    t_object* x = make("perceptor", "1");
    // Mode 1 adds the outlet 18 line. Slider 60 is 60 / 5 - 10 = 2 dB, and 10^(2 / 10) = 1.584893.
    EXPECT_EQ(after(x, 19, "rev 60"), (Lines{"13 set 60", "12 set 1.584893", "18 Rt 1.584893"}));
    // (-12.5 + 40) * 3 = 82.5, truncated to 82 for the slider, while the criterion leaves
    // unrounded.
    EXPECT_EQ(after(x, 0, "-12.5"), (Lines{"1 set 82", "18 Es -12.5"}));
}

}  // namespace
