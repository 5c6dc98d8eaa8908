// The road of a moving source through the host: sqxy (square layout) into
// rect8, its eight outlets packed, left to right, into the list inlet of
// rect8~, which pans a constant source of 1 onto eight loudspeakers.
#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

class Road : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        pos = make("sqxy");
        law = make("rect8");
        panner = make("rect8~");
        ASSERT_TRUE(host->connect(pos, 0, law, 0));   // X, hot
        ASSERT_TRUE(host->connect(pos, 1, law, 1));   // Y, cold; sent first
        host->set_input(panner, 0, std::vector<float>(1 << 20, 1.0f));
        for (int k = 0; k < 8; ++k) host->capture(panner, k);
        host->dsp_start();
    }

    // Sends the position, packs the eight fractions of rect8's one output as
    // a pack object would (outlet order, left to right), and lets rect8~
    // glide to them.  Returns the fractions and the loudspeaker powers.
    void place(int az, float d, std::vector<double>& fractions, std::vector<double>& powers) {
        host->clear_messages();
        host->send_list(pos, 0, {make_long(az), make_float(d)});
        const auto msgs = host->messages_from(law);
        ASSERT_EQ(msgs.size(), 8u) << "one output of eight floats";
        std::vector<t_atom> list(8);
        fractions.assign(8, NAN);
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(msgs[i].outlet, int(7 - i)) << "rightmost first";
            list[size_t(msgs[i].outlet)] = msgs[i].atoms.at(0);
            fractions[size_t(msgs[i].outlet)] = numbers(msgs[i]).at(0);
        }
        host->send_list(panner, 9, list);
        host->run_vectors(40);   // past the 30 ms glide; also readies sqxy's limiter
        powers.clear();
        for (int k = 0; k < 8; ++k) {
            const double g = host->captured(panner, k).back();
            powers.push_back(g * g);
        }
    }

    t_object* pos = nullptr;
    t_object* law = nullptr;
    t_object* panner = nullptr;
};

TEST_F(Road, EachLoudspeakerDirectionTakesTheWholePowerClockwiseFromFrontLeft) {
    // rect8~'s outlet k is loudspeaker k clockwise from front-left: FL FM FR SR
    // RR RM RL SL, at azimuths 45 0 -45 -90 -135 180 135 90.
    const int azimuth_of[8] = {45, 0, -45, -90, -135, 180, 135, 90};
    for (int az : {0, 45, 90, 135, 180, -135, -90, -45}) {
        int speaker = -1;
        for (int k = 0; k < 8; ++k)
            if (azimuth_of[k] == az) speaker = k;
        std::vector<double> fractions, powers;
        place(az, 1.0f, fractions, powers);
        for (int k = 0; k < 8; ++k) {
            if (k == speaker) {
                EXPECT_NEAR(powers[size_t(k)], 1, 1e-5) << "azimuth " << az;
            } else {
                EXPECT_NEAR(powers[size_t(k)], 0, 1e-5) << "azimuth " << az << ", loudspeaker " << k;
            }
        }
    }
}

TEST_F(Road, ThePowerSumsToOneForEveryAzimuthAndDistance) {
    for (float d : {1.0f, 0.7f, 0.3f, 0.0f, -0.4f, -1.0f, 3.0f})
        for (int az = -180; az <= 180; az += 15) {
            std::vector<double> fractions, powers;
            place(az, d, fractions, powers);
            double fsum = 0, psum = 0;
            for (int k = 0; k < 8; ++k) {
                EXPECT_GE(fractions[size_t(k)], 0);
                EXPECT_LE(fractions[size_t(k)], 1);
                fsum += fractions[size_t(k)];
                psum += powers[size_t(k)];
            }
            EXPECT_NEAR(fsum, 1, 1e-6) << "azimuth " << az << ", distance " << d;
            EXPECT_NEAR(psum, 1, 1e-5) << "azimuth " << az << ", distance " << d;
        }
}

}  // namespace
