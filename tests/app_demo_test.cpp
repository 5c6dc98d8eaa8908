// The demo scene (examples/moving-source.patch) as a listener would check it:
// eight channels of the right length, the direct sound on the loudspeaker the
// source passes, and a tail that dies away once the source stops.
#include <cmath>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "orvane/app/host_classes.h"
#include "orvane/app/patch.h"
#include "orvane/app/runner.h"
#include "orvane/app/sound_file.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::app;

namespace {

class Demo : public orvane::test::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        register_host_classes();
        set_print_output([](const std::string&) {});
        host->set_console_listener([this](const ConsoleLine& l) {
            if (l.channel != Channel::post) complaints.push_back(l.text);
        });
        Patch p;
        Problem pr;
        ASSERT_TRUE(read_patch_file(std::string(ORVANE_EXAMPLES_DIR) + "/moving-source.patch", &p, &pr))
            << pr.text();
        ASSERT_TRUE(run_patch(p, {}, &pr)) << pr.text();
        host->set_console_listener(nullptr);
        std::string why;
        ASSERT_TRUE(read_sound_file(dir.path() + "/moving-source.wav", &sound, &why)) << why;
    }
    void TearDown() override {
        set_print_output(nullptr);
        HostTest::TearDown();
    }
    // Mean power of channel c over [t0, t1) seconds.
    double power(int c, double t0, double t1) const {
        const int64_t a = int64_t(t0 * sound.samplerate), b = int64_t(t1 * sound.samplerate);
        double sum = 0;
        for (int64_t i = a; i < b; ++i) {
            const double v = sound.samples[size_t(i * sound.channels + c)];
            sum += v * v;
        }
        return sum / double(b - a);
    }
    double total_power(double t0, double t1) const {
        double p = 0;
        for (int c = 0; c < sound.channels; ++c) p += power(c, t0, t1);
        return p;
    }
    orvane::test::ScratchDir dir;   // the demo writes its file here
    std::vector<std::string> complaints;
    SoundData sound;
};

TEST_F(Demo, RendersEightChannelsForTheWholeRunWithoutComplaint) {
    EXPECT_TRUE(complaints.empty()) << complaints.front();
    EXPECT_EQ(sound.channels, 8);
    EXPECT_EQ(sound.samplerate, 44100);
    EXPECT_EQ(sound.frames, vectors_for(11, 44100, 64) * 64);
    for (float v : sound.samples) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(Demo, TheSourceIsLoudestOnTheLoudspeakerItPasses) {
    // The source starts on the front-left loudspeaker (channel 1) and turns
    // clockwise, one loudspeaker every half second; a burst starts as it
    // passes each one.  The window skips the positioning and panning glides.
    for (int turn = 0; turn < 2; ++turn) {
        for (int k = 0; k < 8; ++k) {
            const double t = 4.0 * turn + 0.5 * k;
            int loudest = 0;
            for (int c = 1; c < 8; ++c)
                if (power(c, t + 0.04, t + 0.12) > power(loudest, t + 0.04, t + 0.12)) loudest = c;
            EXPECT_EQ(loudest, k) << "turn " << turn + 1 << ", at " << t << " s";
        }
    }
}

TEST_F(Demo, TheTailDiesAwayAfterTheSourceStops) {
    // The last burst ends at 7.87 s; the tail's reverberation time is 1.6 s.
    const double during = total_power(7.0, 7.9);
    const double p1 = total_power(8.5, 9.0), p2 = total_power(9.5, 10.0), p3 = total_power(10.5, 11.0);
    EXPECT_GT(p1, 0.0);
    EXPECT_LT(p1, during);
    EXPECT_LT(p2, p1 / 10);   // at least 10 dB a second
    EXPECT_LT(p3, p2 / 10);
    EXPECT_LT(p3, during * 1e-5);
}

}  // namespace
