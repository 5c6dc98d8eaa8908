// The source-position controllers through the host: positioner_ext,
// positioner2 and spreader.
#include <cmath>
#include <string>
#include <vector>

#include "orvane/common.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Drives positioner_ext, positioner2 and spreader through the test host and checks which messages
// leave, when, on which outlet and with which atoms, and what is posted on the console. A typical
// test makes an object, sends or schedules messages, advances logical time, then reads the
// recorded traffic back as Out records that expect_list compares. One timing rule underlies most
// expected numbers: the centre list leaves at t, the left one at t + 10 ms, the right one at t +
// 20 ms, and a change made meanwhile waits until t + 30. Tests therefore advance 100 ms before
// clearing messages when they need the limiter ready again. NotFinite and TrackerSigns run one
// test body over a table of cases.
struct Out {
    double time;
    int outlet;
    std::string selector;
    std::vector<double> v;
    // The raw atoms are kept beside the numbers because v no longer tells a long from a float, and
    // several tests check that type.
    std::vector<t_atom> atoms;
};

class Controller : public HostTest {
protected:
    // Copies what the host recorded from x, in recorded order. The default outlet of -1 asks for
    // every outlet; the atoms are kept unread next to their numeric values.
    std::vector<Out> out(t_object* x, int outlet = -1) {
        std::vector<Out> r;
        for (const auto& m : host->messages_from(x, outlet)) r.push_back({m.time, m.outlet, m.selector, numbers(m), m.atoms});
        return r;
    }
    // The position lists of x (outlets 0 to 2), in the order they left.
    std::vector<Out> positions(t_object* x) {
        std::vector<Out> r;
        // Outlet 3 of the positioners carries set-up messages, so it is left out here. That keeps
        // p[0], p[1], p[2] meaning centre, left, right of one emission, even after a bang that
        // also relays the set-up.
        for (const Out& o : out(x))
            if (o.outlet <= 2) r.push_back(o);
        return r;
    }
    void send(t_object* x, int inlet, const std::string& sel, const std::string& args = "") {
        host->send(x, inlet, sel, atoms(args));
    }
};

// Checks one position list of azimuth, distance and elevation. Times are compared exactly, since
// the clock is logical and not measured. A tolerance of 0 demands exact values too, which fits a
// centre passed straight through; the sides are computed, so they normally get the default
// tolerance.
void expect_list(const Out& o, double time, int outlet, std::vector<double> v, double tol = 1e-4) {
    EXPECT_EQ(o.time, time);
    EXPECT_EQ(o.outlet, outlet);
    EXPECT_EQ(o.selector, "list");
    // A fatal failure here leaves only expect_list, not the calling test. It guards the indexing
    // of three values below.
    ASSERT_EQ(o.v.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(o.v[i], v[i], tol) << "atom " << i << " at " << time << " ms";
    for (const t_atom& a : o.atoms) EXPECT_EQ(a.a_type, A_FLOAT);
}

// ---------------------------------------------------------------------------
// positioner_ext

TEST_F(Controller, AFreshPositionerSendsCentreLeftAndRight10msApart) {
    t_object* x = make("positioner_ext");
    // The Az arrives at 2 ms, so the lists are due at 2, 12 and 22. With no width set, the sides
    // stand 30 degrees either way: 30 + 30 = 60 on the left and 30 - 30 = 0 on the right.
    host->at(2, [&] { send(x, 0, "Az", "30"); });
    host->advance(100);
    const auto p = positions(x);
    ASSERT_EQ(p.size(), 3u);
    expect_list(p[0], 2, 0, {30, 1, 0}, 0);
    expect_list(p[1], 12, 1, {60, 1, 0});
    expect_list(p[2], 22, 2, {0, 1, 0});
    EXPECT_TRUE(out(x, 3).empty());
}

// Three changes give three full emissions, starting 30 ms apart. Az 10 leaves at 0; Az 20 arrives
// at 5, while the limiter is busy, and waits until 30; Az 30 arrives at 40 and waits until 60.
// Hence emission e starts at 30 * e and owns entries 3 * e to 3 * e + 2.
TEST_F(Controller, TimingTableInLogicalTime) {
    t_object* x = make("positioner_ext");
    host->at(0, [&] { send(x, 0, "Az", "10"); });
    host->at(5, [&] { send(x, 0, "Az", "20"); });
    host->at(40, [&] { send(x, 0, "Az", "30"); });
    host->advance(200);
    const auto p = positions(x);
    ASSERT_EQ(p.size(), 9u);
    const double az[3] = {10, 20, 30};
    for (int e = 0; e < 3; ++e) {
        expect_list(p[size_t(3 * e)], 30 * e, 0, {az[e], 1, 0}, 0);
        expect_list(p[size_t(3 * e + 1)], 30 * e + 10, 1, {az[e] + 30, 1, 0});
        expect_list(p[size_t(3 * e + 2)], 30 * e + 20, 2, {az[e] - 30, 1, 0});
    }
}

TEST_F(Controller, EachListCarriesTheCentreStoredWhenItLeaves) {
    t_object* x = make("positioner_ext");
    host->at(0, [&] { send(x, 0, "Az", "10"); });
    host->at(1, [&] { send(x, 0, "Az", "50"); });   // pending; the centre cells change now
    // Stopping at 25 ms shows the first emission alone. Its sides are 10 + 30 = 40 and 10 - 30 =
    // -20; had they followed the new centre of 50 they would be 80 and 20. The pending 50 leaves
    // at 30.
    host->advance(25);
    const auto p = positions(x);
    ASSERT_EQ(p.size(), 3u);
    expect_list(p[0], 0, 0, {10, 1, 0}, 0);
    expect_list(p[1], 10, 1, {40, 1, 0});   // the sides were spread at the emission
    expect_list(p[2], 20, 2, {-20, 1, 0});
    host->advance(100);
    expect_list(positions(x).at(3), 30, 0, {50, 1, 0}, 0);
}

// Any integer radius but 0 is taken, negative ones included: radius -2 gives
// (1 / -2) d.  A radius that truncates to 0 (strictly between -1 and 1) is
// refused.
TEST_F(Controller, RadiusNormalisesTheDistanceAndOnlyARadiusOfZeroIsRefused) {
    t_object* x = make("positioner_ext");
    // Returns the centre distance sent for one Dist message. The 100 ms run lets the previous
    // emission finish and the limiter become ready, and clearing afterwards makes p[0] the list of
    // this call. NAN stands for no list: it equals nothing, so the comparison in the caller fails.
    auto centre_after = [&](const std::string& dist) {
        host->advance(100);
        host->clear_messages();
        send(x, 0, "Dist", dist);
        host->advance(0);   // the centre list leaves after the call, at the same time
        const auto p = positions(x);
        return p.empty() ? NAN : p[0].v[1];
    };
    send(x, 0, "radius", "2");
    EXPECT_EQ(centre_after("1"), 0.5);
    EXPECT_EQ(centre_after("5"), 1);
    EXPECT_EQ(centre_after("-5"), -1);
    // The radius is truncated to an integer: 2.9 acts as 2, so a distance of 1 gives 0.5.
    send(x, 0, "radius", "2.9");
    EXPECT_EQ(centre_after("1."), 0.5);
    struct {
        const char* radius;
        const char* dist;
        // The quotient is formed first and then held to [-1, 1]: with radius -2, distance -1.5
        // gives 0.75, while -5 gives 2.5 and is held to 1. The field is a float so that 1.f / 3.f
        // can be compared exactly with the value sent.
        float centre;
    } taken[] = {{"-2", "1", -0.5f}, {"-2", "-1.5", 0.75f}, {"-2", "-5", 1.f}, {"-2", "5", -1.f},
                 {"-2.9", "1", -0.5f}, {"-1", "0.25", -0.25f}, {"3", "1", 1.f / 3.f}};
    for (const auto& t : taken) {
        // Cleared for each row so that a complaint is pinned to the radius that caused it.
        host->clear_console();
        send(x, 0, "radius", t.radius);
        EXPECT_TRUE(posts().empty()) << t.radius;
        EXPECT_EQ(centre_after(t.dist), t.centre) << t.radius << " " << t.dist;
    }
    send(x, 0, "radius", "2");
    host->clear_console();
    // Five refused values must give five equal posts. 0.5 and -0.9 are here because they truncate
    // to 0. The radius 2 set just before has to survive them, which the next distance shows: 1 / 2
    // = 0.5.
    for (const char* bad : {"0", "0.5", "-0.9", "nan", "foo"}) send(x, 0, "radius", bad);
    EXPECT_EQ(posts(), std::vector<std::string>(5, "control: radius message --> wrong value (integer, not 0)"));
    EXPECT_EQ(centre_after("1"), 0.5) << "the radius 2 is kept";
    send(x, 0, "radius", "1 2");
    EXPECT_EQ(posts().back(), "control: radius message --> wrong number (1)");
}

TEST_F(Controller, AzTakesOneTwoOrThreeNumbers) {
    t_object* x = make("positioner_ext");
    send(x, 0, "Az", "10 0.5 20");
    host->advance(1);
    expect_list(positions(x).at(0), 0, 0, {10, 0.5, 20}, 1e-5);
    host->advance(100);
    host->clear_messages();
    // Four numbers and none at all are both refused with the same post, and neither starts an
    // emission. The post names the message "coef", not "Az".
    send(x, 0, "Az", "1 2 3 4");
    send(x, 0, "Az");
    host->advance(100);
    EXPECT_EQ(load_posts("positioner_ext"), (std::vector<std::string>{"- Orvane~ extern lib :  positioner_ext -"}));
    EXPECT_EQ(posts_after_load(), (std::vector<std::string>{"control: coef message --> wrong number (1 2 3)",
                                                 "control: coef message --> wrong number (1 2 3)"}));
    EXPECT_TRUE(positions(x).empty());
    // A symbol reads 0 with the reader's complaint.
    host->clear_messages();
    send(x, 0, "Az", "foo 1. 5");
    host->advance(1);
    EXPECT_EQ(errors(), std::vector<std::string>{"positioner_ext:wrong  type of argument (int or float)"});
    // The time is the sum of the advances so far, 1 + 100 + 100 = 201. The symbol costs only its
    // own place: the distance 1 and the elevation 5 after it are still read.
    expect_list(positions(x).at(0), 201, 0, {0, 1, 5}, 1e-5);
}

// A distance that is not finite is held to [-1, 1] like any other (+inf to
// 1, -inf and NaN to -1) and the azimuth and elevation of the same message
// are kept; an angle that is not finite is refused whole.  Each case starts
// from Az 10 0.5 20 with the limiter ready again.
struct NotFiniteCase {
    std::string name;
    std::string cls;
    std::string selector;
    std::vector<t_atom> atoms;
    std::vector<double> centre;   // the list sent; empty when refused
    std::string complaint;        // "" when taken
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in its output;
// without it the parameter would be shown in a generic form.
void PrintTo(const NotFiniteCase& c, std::ostream* os) { *os << c.name; }
class NotFinite : public HostTest, public ::testing::WithParamInterface<NotFiniteCase> {};

TEST_P(NotFinite, DistancesAreHeldAnglesAreRefused) {
    const NotFiniteCase& c = GetParam();
    t_object* x = make(c.cls);
    host->send(x, 0, "Az", atoms("10 0.5 20"));
    // Lets the starting emission run out. The case's own message then finds the limiter ready and
    // its centre falls within the 1 ms advanced below, so an empty outlet 0 means refusal and not
    // a list still waiting.
    host->advance(100);
    host->clear_messages();
    host->clear_console();
    host->send(x, 0, c.selector, c.atoms);
    host->advance(1);
    // An empty centre selects the refusal branch, where the single expected post is checked as
    // well. A taken message must leave exactly one centre list and no post, even though its
    // distance was not finite.
    if (c.centre.empty()) {
        EXPECT_TRUE(host->messages_from(x, 0).empty());
        EXPECT_EQ(posts(), std::vector<std::string>{c.complaint});
    } else {
        EXPECT_TRUE(posts().empty());
        const auto m = host->messages_from(x, 0);
        ASSERT_EQ(m.size(), 1u);
        const auto v = numbers(m[0]);
        ASSERT_EQ(v.size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(v[i], c.centre[i], 1e-5) << "atom " << i;
    }
}

// The expected lists follow from the starting 10 0.5 20. A Dist case keeps 10 and 20, and the Az
// case with only two atoms keeps the elevation 20. The value 1e39 lies above the largest finite
// float. The names become part of the test names, so they must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Numbers, NotFinite,
    ::testing::Values(
        NotFiniteCase{"az_with_infinite_distance", "positioner_ext", "Az", atoms("30 1e39 0"), {30, 1, 0}, ""},
        NotFiniteCase{"az_with_minus_infinite_distance", "positioner_ext", "Az",
                      {make_long(30), make_float(-INFINITY), make_long(5)}, {30, -1, 5}, ""},
        NotFiniteCase{"az_with_nan_distance", "positioner_ext", "Az", {make_long(30), make_float(NAN)}, {30, -1, 20}, ""},
        NotFiniteCase{"dist_infinite", "positioner_ext", "Dist", {make_float(INFINITY)}, {10, 1, 20}, ""},
        NotFiniteCase{"dist_nan", "positioner_ext", "Dist", {make_float(NAN)}, {10, -1, 20}, ""},
        NotFiniteCase{"positioner2_dist_nan", "positioner2", "Dist", {make_float(NAN)}, {10, -1, 20}, ""},
        NotFiniteCase{"positioner2_az_with_infinite_distance", "positioner2", "Az", atoms("30 1e39 0"), {30, 1, 0}, ""},
        NotFiniteCase{"az_nan", "positioner_ext", "Az", {make_float(NAN)}, {},
                      "control: coef message --> not a finite number"},
        NotFiniteCase{"elevation_of_az_infinite", "positioner_ext", "Az",
                      {make_long(5), make_float(1), make_float(-INFINITY)}, {},
                      "control: coef message --> not a finite number"},
        NotFiniteCase{"el_nan", "positioner_ext", "El", {make_float(NAN)}, {}, "control: El message --> not a finite number"},
        NotFiniteCase{"positioner2_az_infinite", "positioner2", "Az", {make_float(INFINITY), make_float(1)}, {},
                      "positioner2: coef message --> not a finite number"}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(Controller, FrontTurnsTheCentreWithoutWrapping) {
    t_object* x = make("positioner_ext");
    // Front is added to the azimuth: 120 + 90 = 210, sent as 210 and not as -150. Code that reads
    // these lists has to accept angles beyond 180.
    send(x, 0, "front", "90");
    host->advance(100);
    host->clear_messages();
    send(x, 0, "Az", "120");
    host->advance(1);
    expect_list(positions(x).at(0), 100, 0, {210, 1, 0}, 1e-4);
}

// The azimuth and the distance of the earlier Az come back unchanged, and the new elevation
// replaces only the third number.
TEST_F(Controller, ElMovesOnlyTheCentreElevation) {
    t_object* x = make("positioner_ext");
    send(x, 0, "Az", "10 0.5 0");
    host->advance(100);
    host->clear_messages();
    send(x, 0, "El", "30");
    host->advance(1);
    expect_list(positions(x).at(0), 100, 0, {10, 0.5, 30}, 1e-5);
}

// Until a position is computed the centre stands at the listener: the
// normalised distance starts at 0, while the source distance starts at 1.
TEST_F(Controller, AFreshCentreStandsAtTheListener) {
    t_object* x = make("positioner_ext");
    // With tracking on, Az 45 changes the stored source but computes no distance. The tracker list
    // therefore turns a centre whose distance is still 0, giving 45 0 0.
    host->send_int(x, 1, 1);
    send(x, 0, "Az", "45");
    host->advance(50);
    EXPECT_TRUE(positions(x).empty()) << "Az only stores while tracking";
    send(x, 1, "list", "0 0");
    host->advance(1);
    expect_list(positions(x).at(0), 50, 0, {45, 0, 0}, 1e-4);
    t_object* y = make("positioner_ext");
    // El alone does not compute the distance either, so the list has distance 0. The later Az
    // does, from the source distance of 1, which gives 10 1 20. Index 3 is right because the El
    // emission already left three lists.
    send(y, 0, "El", "20");
    host->advance(1);
    expect_list(positions(y).at(0), 51, 0, {0, 0, 20}, 1e-5);
    host->advance(100);
    send(y, 0, "Az", "10");
    host->advance(1);
    expect_list(positions(y).at(3), 152, 0, {10, 1, 20}, 1e-5);
}

TEST_F(Controller, TheTrackerTurnsTheSourceWithTheDistanceFromBeforeTracking) {
    t_object* x = make("positioner_ext");
    send(x, 0, "Az", "10 0.5");
    send(x, 0, "front", "20");
    host->advance(100);
    host->send_int(x, 1, 1);
    // The centre before tracking is azimuth 10 + 20 = 30 at distance 0.5. The tracker list of 90
    // turns it to 120 and still sends 0.5; the 0.25 stored here shows only in the last check of
    // this test, once tracking is off and Az is sent again.
    send(x, 0, "Dist", "0.25");           // stored only
    host->clear_messages();
    send(x, 1, "list", "90 0");
    host->advance(1);
    expect_list(positions(x).at(0), 100, 0, {120, 0.5, 0}, 1e-4);
    // Roll lifts a source on the right and lowers one on the left; a list of
    // two keeps the roll of the last list of three.
    host->advance(100);
    host->clear_messages();
    send(x, 1, "list", "0 0 30");
    host->advance(100);
    host->clear_messages();
    // This list gives no roll, so the 30 degrees of the previous list must still apply. The
    // expected direction comes from headtrack, which works in radians; the separate sign check
    // below shows that the source at azimuth 30, on the left, really went down.
    send(x, 1, "list", "0 0");
    host->advance(1);
    float az, el;
    headtrack(float(30 * 0.017453292519943295), 0, float(30 * 0.017453292519943295), 0, 0, &az, &el);
    expect_list(positions(x).at(0), 301, 0, {position_degrees(az), 0.5, position_degrees(el)}, 1e-5);
    EXPECT_LT(el, 0);
    // Switching tracking off sends nothing; the next Az sends the untracked centre.
    host->advance(100);
    host->clear_messages();
    host->send_int(x, 1, 0);
    host->advance(100);
    EXPECT_TRUE(positions(x).empty());
    send(x, 0, "Az", "10");
    host->advance(1);
    // The untracked centre is 10 + 20 = 30 again, and the distance 0.25 stored during tracking
    // takes effect now.
    expect_list(positions(x).at(0), 502, 0, {30, 0.25, 0}, 1e-4);
}

// While tracking, Az and Dist only store their values, but width still triggers an emission. The
// new width is used in that same emission: the sides stand at 0 + 45 and 0 - 45.
TEST_F(Controller, WidthStartsTheOutputEvenWhileTracking) {
    t_object* x = make("positioner_ext");
    send(x, 0, "Dist", "1");
    host->advance(100);
    host->clear_messages();
    host->send_int(x, 1, 1);
    send(x, 0, "width", "45");
    host->advance(25);
    const auto p = positions(x);
    ASSERT_EQ(p.size(), 3u);
    expect_list(p[0], 100, 0, {0, 1, 0}, 0);
    expect_list(p[1], 110, 1, {45, 1, 0});
    expect_list(p[2], 120, 2, {-45, 1, 0});
}

TEST_F(Controller, HeadTrackerListsOfAnotherLengthAreRefused) {
    t_object* x = make("positioner_ext");
    host->send_int(x, 1, 1);
    send(x, 1, "list", "1 2 3 4");
    send(x, 1, "list", "1");   // a one-number list is a number: the tracking switch
    host->advance(50);
    // The last post is still the one about four numbers: the one-number list that followed drew no
    // complaint, because it was taken as the switch.
    EXPECT_EQ(posts().back(), "control: coef message --> wrong number (2 or 3)");
    EXPECT_TRUE(positions(x).empty());
}

TEST_F(Controller, BangRelaysTheCubeSetUpThenSendsTheResetPosition) {
    t_object* x = make("positioner_ext");
    // Position, width and radius are moved off their defaults so that the lists after the bang can
    // show a reset: centre 0 1 0 and sides at 30 and -30, not 5 and -5. The reset distance is 1,
    // unlike the 0 of a fresh object.
    send(x, 0, "Az", "100 0.3 10");
    send(x, 0, "width", "5");
    send(x, 0, "radius", "3");
    host->advance(100);
    host->clear_messages();
    host->send_bang(x);
    host->advance(50);
    // The nine messages are six hpvirt rows, one 3Dcorners, one trlist and the corner list, in
    // that order. Atom types are checked too: 3Dcorners goes out as floats, the others as longs.
    const auto setup = out(x, 3);
    ASSERT_EQ(setup.size(), 9u);
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(setup[size_t(r)].selector, "hpvirt");
        ASSERT_EQ(setup[size_t(r)].atoms.size(), 5u);
        for (const t_atom& a : setup[size_t(r)].atoms) EXPECT_EQ(a.a_type, A_LONG);
    }
    EXPECT_EQ(setup[0].v, (std::vector<double>{9, 1, 2, 5, 6}));
    EXPECT_EQ(setup[5].v, (std::vector<double>{14, 5, 6, 7, 8}));
    EXPECT_EQ(setup[6].selector, "3Dcorners");
    ASSERT_EQ(setup[6].atoms.size(), 42u);
    for (const t_atom& a : setup[6].atoms) EXPECT_EQ(a.a_type, A_FLOAT);
    EXPECT_EQ(std::vector<double>(setup[6].v.begin(), setup[6].v.begin() + 3), (std::vector<double>{1, 1, -1}));
    EXPECT_EQ(setup[7].selector, "trlist");
    ASSERT_EQ(setup[7].atoms.size(), 72u);
    for (const t_atom& a : setup[7].atoms) EXPECT_EQ(a.a_type, A_LONG);
    EXPECT_EQ(setup[8].selector, "list");
    EXPECT_EQ(setup[8].v, (std::vector<double>{45, 315, 225, 135}));
    for (const t_atom& a : setup[8].atoms) EXPECT_EQ(a.a_type, A_LONG);
    // Every set-up message left before the centre list.
    const auto all = out(x);
    ASSERT_EQ(all.size(), 12u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(all[i].outlet, 3);
    expect_list(all[9], 100, 0, {0, 1, 0}, 0);
    expect_list(all[10], 110, 1, {30, 1, 0});
    expect_list(all[11], 120, 2, {-30, 1, 0});
}

// The tracker inlet ignores a bang. At the control inlet, tracking holds back the position lists
// but not the nine set-up messages.
TEST_F(Controller, BangAtTheTrackerInletAndBangWhileTracking) {
    t_object* x = make("positioner_ext");
    host->send_bang(x, 1);
    host->advance(50);
    EXPECT_TRUE(out(x).empty());
    host->send_int(x, 1, 1);
    host->send_bang(x);
    host->advance(50);
    EXPECT_EQ(out(x, 3).size(), 9u);
    EXPECT_TRUE(positions(x).empty());
}

// Each relayed word has its own conversion. corners keeps the atoms as they came, with no fixed
// count; elevation and trlist truncate to longs (12.7 becomes 12, 2.5 becomes 2); 3Dcorners turns
// everything into floats, a symbol into 0 with a complaint; hpvirt passes at either inlet, even
// empty. Nine messages go in and two are ignored, so seven come out. Time is not advanced, so the
// relay happens within the call.
TEST_F(Controller, SetUpMessagesAreRelayedOnTheFourthOutlet) {
    t_object* x = make("positioner_ext");
    send(x, 0, "corners", "30 330 210. 150");
    send(x, 0, "corners", "1 2 3");
    send(x, 0, "elevation", "12.7");
    send(x, 0, "3Dcorners", "1 2.5 foo");
    send(x, 0, "trlist", "1 2.5");
    send(x, 1, "hpvirt", "9 1 2 5 6");
    send(x, 0, "hpvirt");
    send(x, 1, "3Dcorners", "1 2 3");   // ignored at the tracker inlet
    send(x, 1, "corners", "1 2 3 4");   // ignored at the tracker inlet
    const auto s = out(x, 3);
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(s[0].selector, "list");
    EXPECT_EQ(atoms_to_text(s[0].atoms), "30 330 210 150");
    EXPECT_EQ(s[0].atoms[2].a_type, A_FLOAT);
    EXPECT_EQ(s[1].atoms.size(), 3u);
    EXPECT_EQ(s[2].selector, "elevation");
    EXPECT_EQ(s[2].atoms.size(), 1u);
    EXPECT_EQ(s[2].atoms[0].a_type, A_LONG);
    EXPECT_EQ(s[2].v[0], 12);
    EXPECT_EQ(s[3].selector, "3Dcorners");
    EXPECT_EQ(s[3].v, (std::vector<double>{1, 2.5, 0}));
    EXPECT_EQ(s[3].atoms[0].a_type, A_FLOAT);
    EXPECT_EQ(s[4].selector, "trlist");
    EXPECT_EQ(s[4].v, (std::vector<double>{1, 2}));
    EXPECT_EQ(s[4].atoms[1].a_type, A_LONG);
    EXPECT_EQ(s[5].selector, "hpvirt");
    EXPECT_EQ(s[5].v, (std::vector<double>{9, 1, 2, 5, 6}));
    EXPECT_EQ(s[6].selector, "hpvirt");
    EXPECT_TRUE(s[6].atoms.empty());
    EXPECT_EQ(errors(), std::vector<std::string>{"positioner_ext:wrong  type of argument (int or float)"});
    send(x, 0, "elevation", "1 2");
    EXPECT_EQ(posts().back(), "control: elevation message --> wrong number (1)");
}

TEST_F(Controller, OtherModulesWordsAreTakenAndIgnoredAtEitherInlet) {
    t_object* x = make("positioner_ext");
    // The arguments include a symbol on purpose: no type complaint may appear, so the arguments of
    // an ignored word are not even read.
    for (const char* word : {"air", "room", "direct", "channel", "early", "cluster", "reverb", "delay", "source",
                             "DISPLAY", "face", "omni", "pan_rev"})
        for (int inlet : {0, 1}) send(x, inlet, word, "1 2 foo");
    // Messages of one inlet at the other are ignored without a word.
    send(x, 1, "Az", "10");
    send(x, 1, "Dist", "1");
    send(x, 1, "width", "10");
    send(x, 0, "list", "10 20");
    host->send_int(x, 0, 1);
    send(x, 0, "Az", "20");    // so tracking is still off
    host->advance(100);
    // Three lists are exactly one emission, that of Az 20. More would mean that an ignored message
    // had counted; none would mean that the integer at inlet 0 had switched tracking on.
    EXPECT_EQ(positions(x).size(), 3u);
    EXPECT_TRUE(posts_after_load().empty());
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(host_complaints().empty());
}

// A wrong count is posted once and starts no emission. The post spells the name in its own way:
// "Dist" is reported as "dist".
TEST_F(Controller, WrongCountsNameTheirMessage) {
    t_object* x = make("positioner_ext");
    host->clear_console();
    send(x, 0, "Dist");
    send(x, 0, "El", "1 2");
    send(x, 0, "front");
    send(x, 0, "width", "1 2");
    host->advance(100);
    EXPECT_EQ(posts(), (std::vector<std::string>{"control: dist message --> wrong number (1)",
                                                 "control: El message --> wrong number (1)",
                                                 "control: front message --> wrong number (1)",
                                                 "control: width message --> wrong number (1)"}));
    EXPECT_TRUE(positions(x).empty());
}

TEST_F(Controller, PositionerHelpTexts) {
    t_object* x = make("positioner_ext");
    ASSERT_EQ(host->inlet_count(x), 2);
    ASSERT_EQ(host->outlet_count(x), 4);
    EXPECT_EQ(host->assist(x, false, 0), "control");
    EXPECT_EQ(host->assist(x, false, 1), "r Orvane@2b-HT");
    EXPECT_EQ(host->assist(x, true, 0), "Az Dist El");
    EXPECT_EQ(host->assist(x, true, 1), "AZI DISTI ELI");
    EXPECT_EQ(host->assist(x, true, 2), "AZr DISTr ELr");
    EXPECT_EQ(host->assist(x, true, 3), "corners");
    // An index past the last outlet gives an empty text.
    EXPECT_EQ(host->assist(x, true, 4), "");
}

// Freeing 5 ms after an emission: the left and right lists never leave, and
// nothing touches the freed record (run under the sanitizers).
TEST_F(Controller, FreedFiveMsAfterAnEmissionItIsSilentAndClean) {
    for (const char* cls : {"positioner_ext", "positioner2", "spreader"}) {
        host->reset();
        t_object* x = make(cls);
        // The twin is not freed and must still send its three lists, so freeing one object may not
        // disturb the clocks of another.
        t_object* other = make(cls);
        if (std::string(cls) == "spreader") {
            host->send_int(x, 0, 10);
            host->send_int(other, 0, 10);
            // For spreader this makes a second centre list before the free at 5 ms, hence two
            // messages below instead of one. The callbacks capture x by reference, which holds
            // because the advance in the same pass of the loop runs them.
            host->at(3, [&] { host->send_bang(x); });   // sends past the limiter too
        } else {
            send(x, 0, "Az", "10");
            send(other, 0, "Az", "10");
        }
        // Leaves a change pending.
        if (std::string(cls) == "spreader") host->at(4, [&] { host->send_int(x, 0, 20); });
        else host->at(4, [&] { send(x, 0, "width", "20"); });
        host->at(5, [&] { host->free(x); });
        host->advance(100);
        EXPECT_FALSE(host->alive(x));
        const size_t centres = std::string(cls) == "spreader" ? 2u : 1u;
        EXPECT_EQ(host->messages_from(x).size(), centres) << cls;
        EXPECT_EQ(host->messages_from(other).size(), 3u) << cls;
        EXPECT_TRUE(host_complaints().empty()) << cls;
    }
}

// ---------------------------------------------------------------------------
// positioner2

TEST_F(Controller, Positioner2StartsAtTheListener) {
    t_object* x = make("positioner2");
    // Width alone starts an emission, but no position has been computed yet, so the left list is 0
    // 0 0 too and not azimuth 10.
    send(x, 0, "width", "10");
    host->advance(25);
    auto p = positions(x);
    ASSERT_EQ(p.size(), 3u);
    expect_list(p[0], 0, 0, {0, 0, 0}, 0);
    expect_list(p[1], 10, 1, {0, 0, 0}, 0);
    // Tracking switched on before any position turns the centre where it
    // stands, at the listener.
    t_object* y = make("positioner2");
    host->send_int(y, 1, 1);
    send(y, 1, "list", "30 0");
    host->advance(1);
    expect_list(positions(y).at(0), 25, 0, {30, 0, 0}, 1e-4);
}

// Same rules as positioner_ext, with another prefix: a radius of 2 halves the distance 1 to 0.5,
// and a radius of -2 turns it into -0.5. Posts begin with "positioner2", while the complaint about
// a symbol begins with "positioner2_ext".
TEST_F(Controller, Positioner2SharesThePositionMessages) {
    t_object* x = make("positioner2");
    send(x, 0, "radius", "2");
    send(x, 0, "Az", "10 1 20");
    host->advance(1);
    expect_list(positions(x).at(0), 0, 0, {10, 0.5, 20}, 1e-5);
    host->clear_console();
    send(x, 0, "Az", "1 2 3 4");
    send(x, 0, "Dist", "1 2");
    send(x, 1, "list", "1 2 3 4");
    send(x, 0, "radius", "0");
    EXPECT_EQ(posts(), (std::vector<std::string>{"positioner2: coef message --> wrong number (1 2 3)",
                                                 "positioner2: dist message --> wrong number (1)",
                                                 "positioner2: coef message --> wrong number (2 or 3)",
                                                 "positioner2: radius message --> wrong value (integer, not 0)"}));
    send(x, 0, "radius", "-2");
    host->advance(100);
    host->clear_messages();
    send(x, 0, "Dist", "1");
    host->advance(0);
    EXPECT_EQ(positions(x).at(0).v[1], -0.5);
    send(x, 0, "Az", "foo");
    EXPECT_EQ(errors(), std::vector<std::string>{"positioner2_ext:wrong  type of argument (int or float)"});
}

// Unlike positioner_ext, corners here must have exactly four numbers and is truncated to longs, so
// 45.9 leaves as 45. ZXY leaves as floats. 3Dcorners is an unknown selector for this class, so the
// complaint comes from the host and not from the object.
TEST_F(Controller, Positioner2RelaysFourCornersAndZXY) {
    t_object* x = make("positioner2");
    send(x, 0, "corners", "45 315 225 135");
    send(x, 0, "corners", "45.9 315 225 135");
    send(x, 0, "corners", "1 2 3");
    send(x, 0, "ZXY", "1 2 3 4 5 6");
    send(x, 0, "3Dcorners", "1 2 3");
    const auto s = out(x, 3);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].selector, "list");
    EXPECT_EQ(s[0].v, (std::vector<double>{45, 315, 225, 135}));
    for (const t_atom& a : s[0].atoms) EXPECT_EQ(a.a_type, A_LONG);
    EXPECT_EQ(s[1].v, (std::vector<double>{45, 315, 225, 135}));
    EXPECT_EQ(s[1].atoms[0].a_type, A_LONG);
    EXPECT_EQ(s[2].selector, "ZXY");
    ASSERT_EQ(s[2].atoms.size(), 6u);
    for (const t_atom& a : s[2].atoms) EXPECT_EQ(a.a_type, A_FLOAT);
    EXPECT_EQ(posts().back(), "positioner2: corners message --> wrong number (4)");
    EXPECT_EQ(host_complaints().size(), 1u) << "3Dcorners is not one of its messages";
}

TEST_F(Controller, Positioner2BangOnlyResets) {
    t_object* x = make("positioner2");
    send(x, 0, "Az", "100 0.3 10");
    send(x, 0, "front", "10");
    host->advance(100);
    host->clear_messages();
    // Unlike the bang of positioner_ext, this one sends nothing, neither set-up nor position. The
    // reset shows only with the next Dist: azimuth 0 means that both the old 100 and the front of
    // 10 are gone.
    host->send_bang(x);
    host->advance(100);
    EXPECT_TRUE(out(x).empty());
    send(x, 0, "Dist", "1");
    host->advance(25);
    const auto p = positions(x);
    ASSERT_EQ(p.size(), 3u);
    expect_list(p[0], 200, 0, {0, 1, 0}, 0);
    expect_list(p[1], 210, 1, {30, 1, 0});
}

TEST_F(Controller, Positioner2HelpTexts) {
    t_object* x = make("positioner2");
    EXPECT_EQ(host->assist(x, false, 0), "Az Dist El radius width front corners");
    EXPECT_EQ(host->assist(x, false, 1), "receive from headtrack");
    EXPECT_EQ(host->assist(x, false, 2), "");
    EXPECT_EQ(host->assist(x, true, 0), "AZ DIST EL");
    EXPECT_EQ(host->assist(x, true, 3), "corner azimuths");
    EXPECT_EQ(load_posts("positioner2"), (std::vector<std::string>{"- Orvane~ extern lib : positioner2 -"}));
}

// ---------------------------------------------------------------------------
// spreader

TEST_F(Controller, SpreaderTakesItsValuesOnFourInlets) {
    t_object* x = make("spreader");
    ASSERT_EQ(host->inlet_count(x), 5);
    ASSERT_EQ(host->outlet_count(x), 3);
    // Distance and width are given before the azimuth, and the emission carries all three values:
    // centre 30, left 30 + 10 = 40, right 30 - 10 = 20.
    host->send_float(x, 1, 0.5f);
    host->send_int(x, 3, 10);
    host->send_int(x, 0, 30);
    host->advance(25);
    const auto p = positions(x);
    ASSERT_EQ(p.size(), 3u);
    expect_list(p[0], 0, 0, {30, 0.5, 0}, 0);
    expect_list(p[1], 10, 1, {40, 0.5, 0});
    expect_list(p[2], 20, 2, {20, 0.5, 0});
}

// The width starts at 0, not at 30 as in the positioners, so the three lists are equal. The
// distance starts at 1.
TEST_F(Controller, SpreaderStartsWithTheImagesTogether) {
    t_object* x = make("spreader");
    host->send_int(x, 0, 45);
    host->advance(25);
    const auto p = positions(x);
    ASSERT_EQ(p.size(), 3u);
    for (int k = 0; k < 3; ++k) expect_list(p[size_t(k)], 10 * k, k, {45, 1, 0}, 1e-5);
}

TEST_F(Controller, SpreaderDistanceIsHeldToTheUnitRange) {
    t_object* x = make("spreader");
    auto dist_after = [&](std::function<void()> set) {
        host->advance(100);
        host->clear_messages();
        set();
        // A bang sends the current values whatever the limiter is doing, so each stored distance
        // can be read back at once. The advance of 0 then delivers the centre list due at this
        // same time.
        host->send_bang(x);
        host->advance(0);
        return positions(x).empty() ? NAN : positions(x)[0].v[1];
    };
    EXPECT_EQ(dist_after([&] { host->send_int(x, 1, 3); }), 1);
    EXPECT_EQ(dist_after([&] { host->send_float(x, 1, -7.5f); }), -1);
    EXPECT_EQ(dist_after([&] { host->send_int(x, 1, 0); }), 0);
    EXPECT_EQ(dist_after([&] { host->send_float(x, 1, 0.25f); }), 0.25);
    host->clear_console();
    EXPECT_EQ(dist_after([&] { host->send_float(x, 1, NAN); }), -1);
    EXPECT_EQ(dist_after([&] { host->send_float(x, 1, INFINITY); }), 1);
    EXPECT_EQ(dist_after([&] { host->send_float(x, 1, -INFINITY); }), -1);
    EXPECT_TRUE(posts().empty());
    // An angle that is not finite is refused.
    EXPECT_EQ(dist_after([&] { host->send_float(x, 0, NAN); }), -1);
    ASSERT_FALSE(positions(x).empty());
    EXPECT_EQ(positions(x)[0].v[0], 0);
    EXPECT_EQ(posts(), std::vector<std::string>{"spreader_ext: wrong argument"});
}

// Each bang gets its own three lists, so the two started at 0 and 0.5 overlap. The limiter is not
// charged for them: the azimuth at 1 goes out at once, and only that one makes the azimuth at 2
// wait, until 1 + 30 = 31. Setting the elevation first only stores it, since a single centre
// leaves at 0. A bang at inlet 3 works like one at inlet 0.
TEST_F(Controller, SpreaderBangSendsPastTheLimiterWithoutTouchingIt) {
    t_object* x = make("spreader");
    host->send_int(x, 2, 10);
    host->send_bang(x);
    host->at(0.5, [&] { host->send_bang(x, 3); });
    host->at(1, [&] { host->send_int(x, 0, 20); });   // the limiter is ready: at once
    host->at(2, [&] { host->send_int(x, 0, 25); });   // pending until 31
    host->advance(100);
    std::vector<std::pair<double, int>> got;
    for (const Out& o : positions(x)) got.push_back({o.time, o.outlet});
    EXPECT_EQ(got, (std::vector<std::pair<double, int>>{{0, 0}, {0.5, 0}, {1, 0}, {10, 1}, {10.5, 1}, {11, 1},
                                                         {20, 2}, {20.5, 2}, {21, 2}, {31, 0}, {41, 1}, {51, 2}}));
    expect_list(positions(x).at(0), 0, 0, {0, 1, 10}, 1e-5);
}

// While tracking, neither the azimuth nor a bang sends a list; the tracker list does, at 30 + 90 =
// 120. The switch takes an integer, so a float at the same inlet is refused with a post.
TEST_F(Controller, SpreaderTracksFromItsFifthInlet) {
    t_object* x = make("spreader");
    host->send_int(x, 4, 1);
    host->send_int(x, 0, 30);
    host->send_bang(x);
    host->advance(50);
    EXPECT_TRUE(positions(x).empty());
    host->send_list(x, 4, atoms("90 0"));
    host->advance(1);
    expect_list(positions(x).at(0), 50, 0, {120, 1, 0}, 1e-4);
    host->send_float(x, 4, 1);
    host->send_list(x, 4, atoms("1 2 3 4"));
    host->send_list(x, 0, atoms("90 0"));   // not the tracker inlet: ignored
    EXPECT_EQ(load_posts("spreader"), std::vector<std::string>{"- Orvane~ extern lib : spreader -"});
    EXPECT_EQ(posts_after_load(), (std::vector<std::string>{"spreader_ext: wrong argument",
                                                 "spreader_ext: coef message --> wrong number (2 or 3)"}));
}

TEST_F(Controller, SpreaderHelpTexts) {
    t_object* x = make("spreader");
    const char* inlets[] = {"azimuth", "distance", "elevation", "width", "receive from headtracker"};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(host->assist(x, false, k), inlets[k]);
    EXPECT_EQ(host->assist(x, true, 0), "[az dist elevation] C");
    EXPECT_EQ(host->assist(x, true, 1), "[az dist elevation] L");
    EXPECT_EQ(host->assist(x, true, 2), "[az dist elevation] R");
    EXPECT_EQ(host->assist(x, true, 3), "");
}

// ---------------------------------------------------------------------------
// The signs of the tracker list, the same in the three controllers: a yaw
// turns the source the same way (to the left for a positive one), a positive
// pitch lowers a frontal source, a positive roll lowers a source on the left.

struct TrackerSign {
    const char* cls;
    // Kept to whole degrees, because the positioner cases pass it to Az as integer text.
    float az;               // the source's azimuth, at distance 1 and elevation 0
    const char* tracker;
    double want_az, want_el;
};
void PrintTo(const TrackerSign& c, std::ostream* os) { *os << c.cls << " at " << c.az << ", list " << c.tracker; }

// Adds the case parameter to Controller, so that the body can use positions and send as the plain
// tests do.
class TrackerSigns : public Controller, public ::testing::WithParamInterface<TrackerSign> {};

TEST_P(TrackerSigns, TurnTheSourceAsTheReferenceSays) {
    const TrackerSign& c = GetParam();
    const bool spreader = std::string(c.cls) == "spreader";
    const int tracker_inlet = spreader ? 4 : 1;
    t_object* x = make(c.cls);
    // Spreader needs only the azimuth, since its distance starts at 1 and its elevation at 0; the
    // positioners get all three numbers in one Az.
    if (spreader) host->send_float(x, 0, c.az);
    else send(x, 0, "Az", std::to_string(int(c.az)) + " 1. 0");
    host->advance(100);
    host->clear_messages();
    host->send_int(x, tracker_inlet, 1);
    host->send_list(x, tracker_inlet, atoms(c.tracker));
    host->advance(1);
    const auto p = positions(x);
    ASSERT_FALSE(p.empty());
    // Only the centre list is judged. The distance is not checked, as these cases are about the
    // direction of the turn.
    EXPECT_NEAR(p[0].v[0], c.want_az, 1e-3);
    EXPECT_NEAR(p[0].v[2], c.want_el, 1e-3);
}

// From the front, a yaw of 30 gives azimuth 30 and a pitch of 20 gives elevation -20. The roll
// cases put the source at 90, on the axis from ear to ear, where a roll of 20 changes the
// elevation to -20 and leaves the azimuth at 90.
INSTANTIATE_TEST_SUITE_P(
    Controllers, TrackerSigns,
    ::testing::Values(TrackerSign{"positioner_ext", 0, "30 0", 30, 0}, TrackerSign{"positioner_ext", 0, "-30 0", -30, 0},
                      TrackerSign{"positioner_ext", 0, "0 20", 0, -20},
                      TrackerSign{"positioner_ext", 90, "0 0 20", 90, -20},
                      TrackerSign{"positioner2", 0, "30 0", 30, 0}, TrackerSign{"positioner2", 0, "0 20", 0, -20},
                      TrackerSign{"positioner2", 90, "0 0 20", 90, -20}, TrackerSign{"spreader", 0, "30 0", 30, 0},
                      TrackerSign{"spreader", 0, "0 20", 0, -20}, TrackerSign{"spreader", 90, "0 0 20", 90, -20}));

}  // namespace
