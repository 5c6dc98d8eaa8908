// relsource through the host: what it sends and in which order, the rounding
// of its whole-degree outlets, radius and origin, refusals, and a scene moved
// as a whole.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// "outlet:value" for every message since the last clear ("4:bang" for a bang).
std::vector<std::string> sent(TestHost& h, t_object* x) {
    std::vector<std::string> v;
    // A bang carries no atoms, so its selector stands in for the value; an empty text would
    // otherwise hide what was sent.
    for (const OutletMessage& m : h.messages_from(x))
        v.push_back(std::to_string(m.outlet) + ":" + (m.atoms.empty() ? m.selector : atoms_to_text(m.atoms)));
    // Clearing here makes each call consume what it reports, so consecutive checks in a test see
    // only the messages sent since the one before.
    h.clear_messages();
    return v;
}

using Lines = std::vector<std::string>;

class Relsource : public HostTest {
protected:
    // Drops what creation left among the messages and on the console. A test that checks a
    // complaint made at creation has to call make instead, or the line is gone before it is read.
    t_object* make_quiet(const std::string& args = "") {
        t_object* x = make("relsource", args);
        host->clear_messages();
        host->clear_console();
        return x;
    }
};

// A new object holds distance 0, azimuth 0 and an aperture of 80 degrees. The first list therefore
// leaves outlet 3 silent: 1.396 rad is 79.98 degrees, the aperture already held. The expected
// orientations equal the source's own angle plus the bearing from source to listener: from (0, 1)
// back to (0, 0) that is 0 - 90 = -90.
TEST_F(Relsource, ASourceStraightAheadSendsOrientationThenDistanceThenAzimuth) {
    t_object* x = make_quiet();
    host->send_list(x, 0, atoms("0. 1. 0. 0. 0. 1.396"));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(sent(*host, x), (Lines{"2:-90", "1:1", "0:0"}));
    host->send_list(x, 0, atoms("0. 1. 0. 0. 0. 1.396"));
    EXPECT_EQ(sent(*host, x), Lines{}) << "the same list again sends nothing";
    host->send_list(x, 0, atoms("0. 1. 0. 0. 0.5 1.396"));
    EXPECT_EQ(sent(*host, x), (Lines{"2:-61.3521118"})) << "only the orientation changed";
    host->send_list(x, 0, atoms("0. 2. 0. 0. 0.5 1.396"));
    EXPECT_EQ(sent(*host, x), (Lines{"1:2", "0:0"})) << "distance alone: distance then azimuth, no bang";
    // 1 rad is 57.296 degrees; with one half added it is 57.796, cut to 57. The orientation outlet
    // is not rounded this way.
    host->send_list(x, 0, atoms("0. 2. 0. 0. 0.5 1."));
    EXPECT_EQ(sent(*host, x), (Lines{"3:57"}));
    // The source moves to the listener's left, so the azimuth goes from 0 to 90. A changed azimuth
    // puts a bang first and sends the distance again, although it is still 2.
    host->send_list(x, 0, atoms("-2. 0. 0. 0. 0.5 1."));
    EXPECT_EQ(sent(*host, x), (Lines{"4:bang", "2:28.6478939", "1:2", "0:90"}));
}

// Truncation is towards zero, so negative angles do not round to the nearest degree: -90 becomes
// -89.5 and is sent as -89, while 29.6 becomes 30.1 and is sent as 30.
struct RoundingCase {
    double degrees;   // the relative azimuth
    int sent;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct; a failing case is then shown by its angle.
void PrintTo(const RoundingCase& c, std::ostream* os) { *os << c.degrees; }
class RelsourceRounding : public HostTest, public ::testing::WithParamInterface<RoundingCase> {};

TEST_P(RelsourceRounding, WholeDegreesAreTruncatedAfterAddingOneHalf) {
    t_object* x = make("relsource");
    host->clear_messages();
    // The four-number form: distance and plane angle; the listener faces +y.
    const float plane = float((90.0 + GetParam().degrees) * M_PI / 180.0);
    host->send_list(x, 0, {make_float(1), make_float(plane), make_float(0), make_float(1.396f)});
    const auto m = host->messages_from(x, 0);
    // An assertion that stops the test, because the next lines index the first message. One is due
    // even where the azimuth rounds to 0, since the distance goes from 0 to 1 and the azimuth
    // follows it.
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].atoms[0].a_type, A_LONG);
    EXPECT_EQ(m[0].atoms[0].a_w.w_long, GetParam().sent);
}

// The last two cases lie on either side of the wrap at half a turn: -180.4 is the same direction
// as 179.6, which gives 180, while -179.6 stays negative and gives -179.
INSTANTIATE_TEST_SUITE_P(Azimuths, RelsourceRounding,
                         ::testing::Values(RoundingCase{-90, -89}, RoundingCase{-30.2, -29},
                                           RoundingCase{-30.7, -30}, RoundingCase{29.6, 30},
                                           RoundingCase{29.4, 29}, RoundingCase{-0.4, 0},
                                           RoundingCase{-180.4, 180}, RoundingCase{-179.6, -179}));

// At distance 0 there is no bearing to add, so 1 rad comes out as plain 57.2957802 degrees.
// Distance and azimuth keep their starting 0 and are not sent until the bang, which sends all five
// outlets from right to left.
TEST_F(Relsource, ASourceOnTheListenerKeepsItsOwnOrientation) {
    t_object* x = make_quiet();
    host->send_list(x, 0, atoms("0. 0. 0. 0. 1. 1.396"));
    EXPECT_EQ(sent(*host, x), (Lines{"2:57.2957802"}));
    host->send_bang(x);
    EXPECT_EQ(sent(*host, x), (Lines{"4:bang", "3:80", "2:57.2957802", "1:0", "0:0"}));
}

TEST_F(Relsource, RadiusScalesDistancesAndBangReturnsToTheCreationRadius) {
    t_object* x = make_quiet("3");
    host->send_list(x, 0, atoms("1. 0. 0. 0. 0. 1.396"));
    EXPECT_EQ(sent(*host, x), (Lines{"4:bang", "2:180", "1:3", "0:-89"}));
    host->send(x, 0, "radius", atoms("2."));
    EXPECT_EQ(sent(*host, x), (Lines{"1:2", "0:-89"}));
    host->send(x, 0, "radius", atoms("-1."));
    EXPECT_EQ(sent(*host, x), (Lines{"1:1", "0:-89"}));
    // An integer, two floats and an empty message: none of them changes the radius, and the three
    // together add a single line to the console.
    host->send(x, 0, "radius", atoms("2"));
    host->send(x, 0, "radius", atoms("2. 3."));
    host->send(x, 0, "radius", {});
    EXPECT_EQ(sent(*host, x), Lines{});
    host->send(x, 0, "radius", {make_float(INFINITY)});
    host->send(x, 0, "radius", {make_float(NAN)});
    EXPECT_EQ(posts(), (Lines{"\xA5relsource: -1.000000 : wrong value for radius --> set to 1.0 ",
                              "\xA5relsource: wrong type of argument (float)",
                              "\xA5relsource: inf : wrong value for radius --> set to 1.0 ",
                              "\xA5relsource: nan : wrong value for radius --> set to 1.0 "}));
    // The messages were last cleared before the infinity and the NaN, so the check below also
    // shows that setting a radius of 1 to 1 again sent nothing.
    host->send_bang(x);
    EXPECT_EQ(sent(*host, x), (Lines{"4:bang", "3:80", "2:180", "1:3", "0:-89"}));
}

TEST_F(Relsource, CreationArguments) {
    t_object* doubled = make_quiet("2.");
    // Made with plain make, so that the complaint is still on the console for the next line.
    t_object* bad = make("relsource", "foo");
    EXPECT_EQ(errors(), Lines{"relsource: argument(s) non valide(s)"});
    t_object* negative = make_quiet("-3");
    t_object* huge = make_quiet("1e39");   // reads as +inf
    // The source is at distance 1, so the distance outlet shows the radius itself.
    for (t_object* x : {doubled, bad, negative, huge}) host->send_list(x, 0, atoms("0. 1. 0. 0. 0. 1.396"));
    EXPECT_EQ(numbers(host->messages_from(doubled, 1).at(0))[0], 2.0);
    for (t_object* x : {bad, negative, huge}) EXPECT_EQ(numbers(host->messages_from(x, 1).at(0))[0], 1.0);
}

TEST_F(Relsource, OriginTurnsAndMovesTheListener) {
    t_object* x = make_quiet();
    host->send_list(x, 0, atoms("0. 1. 0. 0. 0. 1.396"));
    host->clear_messages();
    // The orientation is not sent: it depends on the two positions, and turning the listener
    // leaves it at -90.
    host->send(x, 0, "origin", atoms("0. 0. 0."));   // facing +x: the source is now on the left
    EXPECT_EQ(sent(*host, x), (Lines{"4:bang", "1:1", "0:90"}));
    // The source is now 2 behind the listener, hence 180, and the bearing from source to listener
    // has turned from -90 to 90.
    host->send(x, 0, "origin", atoms("0. 3. 1.5707964"));   // in front of the source, facing away
    EXPECT_EQ(sent(*host, x), (Lines{"4:bang", "2:90", "1:2", "0:180"}));
}

struct RefusalCase {
    std::string selector, list, complaint;
    bool by_host = false;   // the host's complaint, not the class's
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.selector << " " << c.list; }
class RelsourceRefusal : public HostTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RelsourceRefusal, BadMessagesChangeNothing) {
    t_object* x = make("relsource");
    // Stores a known scene first. Repeating this list at the end must send nothing, which would
    // fail if the refused message had altered any part of it.
    host->send_list(x, 0, atoms("0. 1. 0. 0. 0. 1.396"));
    host->clear_messages();
    host->clear_console();
    host->send(x, 0, GetParam().selector, atoms(GetParam().list));
    EXPECT_EQ(GetParam().by_host ? host_complaints() : posts(), Lines{GetParam().complaint});
    EXPECT_TRUE(host->messages_from(x).empty());
    host->send_list(x, 0, atoms("0. 1. 0. 0. 0. 1.396"));
    EXPECT_TRUE(host->messages_from(x).empty()) << "the stored scene is as it was";
}

// Both the count and the type matter: "1 2 3 4" and "0 0 1" have an accepted length but hold
// integers.
INSTANTIATE_TEST_SUITE_P(
    Messages, RelsourceRefusal,
    ::testing::Values(RefusalCase{"list", "1 2 3 4", "\xA5relsource: bad arguments of message list (4 or 6 floats)"},
                      RefusalCase{"list", "1. 2. 3. 4. 5.", "\xA5relsource: bad arguments of message list (4 or 6 floats)"},
                      RefusalCase{"list", "1. 2. 3. 4. 5. x", "\xA5relsource: bad arguments of message list (4 or 6 floats)"},
                      RefusalCase{"list", "", "\xA5relsource: bad arguments of message list (4 or 6 floats)"},
                      RefusalCase{"list", "1. 2. 3. 4. 5. 6. 7.", "\xA5relsource: bad arguments of message list (4 or 6 floats)"},
                      RefusalCase{"origin", "0. 0.", "\xA5relsource: bad arguments of message <origin> (3 floats)"},
                      RefusalCase{"origin", "0 0 1", "\xA5relsource: bad arguments of message <origin> (3 floats)"},
                      RefusalCase{"origin", "0. 0. 0. 0.", "\xA5relsource: bad arguments of message <origin> (3 floats)"},
                      RefusalCase{"list", "1.", "\xA5relsource: bad arguments of message list (4 or 6 floats)"},
                      RefusalCase{"float", "1.", "relsource: no method for 'float'", true}));

// Moving the listener and every source by one offset moves nothing the
// listener perceives.  The coordinates are eighths and the offsets whole
// numbers, so that the differences are exact.
TEST_F(Relsource, TranslatingTheWholeSceneChangesNothingItSends) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> eighths(-64, 64), shift(-50, 50);
    // The range goes past a full turn either way, so angles that need wrapping occur too.
    std::uniform_real_distribution<float> angle(-7.f, 7.f);
    for (int scene = 0; scene < 20; ++scene) {
        t_object* a = make("relsource", "1.5");
        t_object* b = make("relsource", "1.5");
        const float tx = float(shift(rng)), ty = float(shift(rng)), heading = angle(rng);
        const float ox = eighths(rng) / 8.f, oy = eighths(rng) / 8.f;
        host->send(a, 0, "origin", {make_float(ox), make_float(oy), make_float(heading)});
        host->send(b, 0, "origin", {make_float(ox + tx), make_float(oy + ty), make_float(heading)});
        for (int step = 0; step < 12; ++step) {
            host->clear_messages();
            const float sx = eighths(rng) / 8.f, sy = eighths(rng) / 8.f, o = angle(rng), ap = angle(rng);
            host->send_list(a, 0, {make_float(sx), make_float(sy), make_float(0), make_float(0), make_float(o),
                                   make_float(ap)});
            // The third and fourth numbers differ from those sent to the other object on purpose:
            // they must not affect the output.
            host->send_list(b, 0, {make_float(sx + tx), make_float(sy + ty), make_float(5), make_float(1),
                                   make_float(o), make_float(ap)});
            if (step == 0) continue;   // from different starts, the first list changes different things
            const auto ma = host->messages_from(a), mb = host->messages_from(b);
            // Two empty lists would compare equal and prove nothing.
            ASSERT_FALSE(ma.empty());
            ASSERT_EQ(ma.size(), mb.size());
            for (size_t i = 0; i < ma.size(); ++i) {
                EXPECT_EQ(ma[i].outlet, mb[i].outlet);
                EXPECT_EQ(atoms_to_text(ma[i].atoms), atoms_to_text(mb[i].atoms));
            }
        }
        host->free(a);
        host->free(b);
    }
}

}  // namespace
