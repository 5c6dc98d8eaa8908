// Trackball through the host: rotations, points, bases, the point list and its
// refusals; its window, drawn and turned and zoomed with the mouse.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "orvane/embed_window.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Relays what it is given from the scheduler: the way a clock-driven object
// sends into a Trackball.
struct t_relay {
    // The object header comes first, so a pointer to the whole struct also serves as a pointer to
    // its t_object.
    t_object ob;
    void* out;
};
// Filled in by setup() in relay_main, which has to run before relay_new can make a relay.
t_class* relay_class;
// relay_fire reads this, so a test that wants a picture of a window sets it before it advances the
// host.
t_object* g_watched = nullptr;               // a Trackball whose window the relay looks at
std::vector<uint32_t> g_seen_in_scheduler;   // that window right after the relay sent

// The null type leaves the outlet open to messages with any selector, which relay_fire needs
// because it passes on whatever selector came in.
void* relay_new() {
    auto* x = static_cast<t_relay*>(newobject(relay_class));
    x->out = outlet_new(x, nullptr);
    return x;
}
// Runs as a scheduler callback. The pixels are copied straight after the send returns and still
// inside the callback, so they show whether the receiver drew at once or put its drawing off.
// Without a window the earlier copy stays, which is why the test clears it before each send.
void relay_fire(t_relay* x, t_symbol* s, long argc, t_atom* argv) {
    outlet_anything(x->out, s, argc, argv);
    if (std::optional<WindowView> w = window_of(g_watched)) g_seen_in_scheduler = w->pixels;
}
// A delay of 0 still goes through the scheduler: nothing leaves the outlet here, but in relay_fire
// once the host's time advances.
void relay_anything(t_relay* x, t_symbol* s, long argc, t_atom* argv) {
    schedule_delay(x, relay_fire, 0, s, argc, argv);
}
// The single "anything" method with A_GIMME takes messages under whatever selector, so the test
// can route the whole Trackball vocabulary through one relay.
void relay_main() {
    setup(&relay_class, relay_new, nullptr, sizeof(t_relay), nullptr, A_NOTHING);
    addmess(relay_anything, "anything", A_GIMME, 0);
}

// Makes float atoms even for whole numbers. That matters because matrix_rot and base refuse longs,
// and it also hands over coordinates without a detour through text.
std::vector<t_atom> floats(std::initializer_list<double> v) {
    std::vector<t_atom> a;
    for (double f : v) a.push_back(make_float(float(f)));
    return a;
}

// Turns an entry of palette 300 into the form of WindowView's pixels, so the two compare directly.
// The tests name what is drawn by entry: 2 for the background, 3 for the ball, 5 for the pole in
// front.
uint32_t colour(int entry) {
    t_wrgb c;
    GetEntryColor(GetNewPalette(300), short(entry), &c);
    return pixel_of(c);
}

// Each test starts with one Trackball, `ball`, whose window is not open yet. Text messages go in
// through send(), and the helpers read back what outlets 0 and 2 sent so far, so indices into
// matrices() count from the start of the test.
class TrackballTest : public HostTest {
protected:
    // The base SetUp has to come first, since it provides the host used below. Clearing the
    // console last drops the banner posted on loading, so posts() holds just what a test's own
    // messages cause.
    void SetUp() override {
        HostTest::SetUp();
        host->add_host_class("relay", relay_main);
        ball = make("Trackball");
        host->clear_console();
    }
    // The text decides the atom types: "90" becomes a long and "90." a float. The refusal cases
    // depend on this, as in "rotate 90. 0 0".
    void send(t_object* x, const std::string& text) { host->send_atoms(x, 0, atoms(text)); }
    void send(const std::string& text) { send(ball, text); }
    // The last point list of x.
    std::vector<double> list(t_object* x) {
        // The result is empty when outlet 0 has sent nothing, which differs from a list of thirty
        // zeros. A test that indexes the result needs an output to have happened first.
        auto m = host->messages_from(x, 0);
        return m.empty() ? std::vector<double>{} : numbers(m.back());
    }
    std::vector<double> list() { return list(ball); }
    // The nine members of every matrix x sent, set form or not.
    std::vector<std::vector<double>> matrices(t_object* x) {
        std::vector<std::vector<double>> v;
        for (const OutletMessage& m : host->messages_from(x, 2)) {
            std::vector<double> n = numbers(m);
            // The set form carries the name matrix_rot ahead of its nine members, ten atoms in
            // all. Dropping the first entry makes both forms line up.
            if (m.selector == "set") n.erase(n.begin());
            v.push_back(n);
        }
        return v;
    }
    // The first int opens the window and shows it. On a window that is already open, 1 shows it.
    void open(t_object* x) { host->send_int(x, 0, 1); }
    WindowView view(t_object* x) {
        std::optional<WindowView> v = window_of(x);
        EXPECT_TRUE(v);
        // EXPECT_TRUE does not stop the test, so a missing window gives an empty view here instead
        // of reading an empty optional.
        return v ? *v : WindowView{};
    }
    t_object* ball = nullptr;
};

// Where a point of size q at (x, y) is drawn with radius R about centre c.
int spot_h(double x, int q, int R = 90, int c = 91) { return int(float(R - q) * float(x) + float(c)); }
// The sign is turned because v grows downwards while y grows upwards. With q = 4, y = -0.6 gives
// (4 - 90) * -0.6 + 91 = 142.6, cut to 142. Taking q off the radius keeps a spot on the rim inside
// the ball: at x = 1 its centre is 177 and it covers 173 to 180.
int spot_v(double y, int q, int R = 90, int c = 91) { return int(float(q - R) * float(y) + float(c)); }

// ---------------------------------------------------------------------------
// The class

TEST(TrackballClass, LoadsWithItsBannerAndHelps) {
    // A fresh host makes the class load within this test, so the banner it posts on loading can be
    // checked.
    TestHost* host = &fresh_host();
    t_object* ball = make("Trackball");
    EXPECT_EQ(load_posts("Trackball"), std::vector<std::string>{"-Orvane~ externs lib : Trackball -"});
    EXPECT_TRUE(posts_after_load().empty());
    EXPECT_TRUE(host_complaints().empty());
    EXPECT_EQ(host->inlet_count(ball), 1);
    EXPECT_EQ(host->outlet_count(ball), 3);
    EXPECT_EQ(host->assist(ball, false, 0), "messages (open, rotat, base)");
    // Index 1 is one past the single inlet, as index 3 below is one past the three outlets. Both
    // give an empty text.
    EXPECT_EQ(host->assist(ball, false, 1), "");
    EXPECT_EQ(host->assist(ball, true, 0), "list of trackball points (cartesian coordiantes)");
    EXPECT_EQ(host->assist(ball, true, 1), "elementary rotation float[2]");
    EXPECT_EQ(host->assist(ball, true, 2), "matrix rotation float[9]");
    EXPECT_EQ(host->assist(ball, true, 3), "");
    EXPECT_TRUE(host->messages().empty()) << "creation sends nothing";
}

TEST_F(TrackballTest, TheTitleIsASymbolArgumentCutTo31Characters) {
    struct Case {
        std::string args, title;
    };
    // In "3 Head" the first argument is a number, so the default title stays even though a symbol
    // follows.
    for (const Case& c : {Case{"", "Trackball"}, Case{"Head", "Head"}, Case{"3 Head", "Trackball"},
                          Case{std::string(40, 'a'), std::string(31, 'a')}}) {
        t_object* x = make("Trackball", c.args);
        open(x);
        EXPECT_EQ(view(x).title, c.title) << c.args;
    }
}

// ---------------------------------------------------------------------------
// Rotations

TEST_F(TrackballTest, RotateTurnsByHalfTheDegreesAndSendsTheSetFormThenTheList) {
    // The first angle turns about x, and 90 means 45 degrees. The pole (0, 0, 1) therefore goes to
    // (0, -sin 45, cos 45), about (0, -0.707, 0.707).
    send("rotate 90 0 0");
    const auto& m = host->messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].outlet, 2);
    EXPECT_EQ(m[0].selector, "set");
    ASSERT_EQ(m[0].atoms.size(), 10u);
    EXPECT_EQ(atom_to_text(m[0].atoms[0]), "matrix_rot");
    EXPECT_EQ(m[1].outlet, 0);
    EXPECT_EQ(m[1].selector, "list");
    const std::vector<double> l = list();
    // Ten points of three coordinates: the pole at index 0, then user points 1 to 9, with point n
    // at index 3n.
    ASSERT_EQ(l.size(), 30u);
    EXPECT_FLOAT_EQ(l[0], 0);
    EXPECT_FLOAT_EQ(l[1], -std::sin(M_PI / 4));
    EXPECT_FLOAT_EQ(l[2], std::cos(M_PI / 4));
    for (size_t i = 3; i < 30; ++i) EXPECT_EQ(l[i], 0) << "user points never computed";
}

TEST_F(TrackballTest, MatrixRotWithTheIdentityLeavesThePoints) {
    // The dots matter: the same matrix written with longs is refused. The text of the output below
    // shows no dots, because whole floats print without them.
    send("matrix_rot 1. 0. 0. 0. 1. 0. 0. 0. 1.");
    const auto& m = host->messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].selector, "set");
    EXPECT_EQ(atoms_to_text(m[0].atoms), "matrix_rot 1 0 0 0 1 0 0 0 1");
    std::vector<double> expected(30, 0.0);
    expected[2] = 1;
    EXPECT_EQ(list(), expected);
}

TEST_F(TrackballTest, BangSendsTheLastStepWhichStartsAtTheIdentity) {
    send("bang");
    ASSERT_EQ(host->messages().size(), 1u);
    EXPECT_EQ(host->messages()[0].selector, "matrix_rot");
    EXPECT_EQ(atoms_to_text(host->messages()[0].atoms), "1 0 0 0 1 0 0 0 1");
    send("rotate 0 0 90");
    send("rotate 10 0 0");
    send("bang");
    // The matrices so far are the first bang's at 0, the two rotates' at 1 and 2, and the last
    // bang's at 3. A bang that sent the accumulated orientation would mix the 45 and 5 degree
    // turns and differ from number 2.
    EXPECT_EQ(matrices(ball).back(), matrices(ball)[2]) << "the last step, not the orientation";
}

// |M^T M - I| and det M for a matrix stored column by column.
void expect_proper_rotation(const std::vector<double>& m, const std::string& what) {
    // This leaves the helper before the indexing below when the count is wrong; the caller's loop
    // goes on with the next matrix.
    ASSERT_EQ(m.size(), 9u) << what;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            // Column a starts at 3a, so this is the dot product of columns a and b: 1 for a column
            // with itself and 0 for two different ones.
            double dot = 0;
            for (int r = 0; r < 3; ++r) dot += m[size_t(3 * a + r)] * m[size_t(3 * b + r)];
            EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-6) << what;
        }
    // A reflection passes the dot products as well, and only the sign of the determinant tells it
    // apart. The expansion runs along the first row, whose members are m[0], m[3] and m[6].
    const double det = m[0] * (m[4] * m[8] - m[7] * m[5]) - m[3] * (m[1] * m[8] - m[7] * m[2]) +
                       m[6] * (m[1] * m[5] - m[4] * m[2]);
    EXPECT_NEAR(det, 1.0, 1e-6) << what;
}

TEST_F(TrackballTest, EveryMatrixSentIsAProperRotation) {
    open(ball);
    std::mt19937 rng(109);
    // Angles run through many full turns, and pixels lie well outside the 182 pixel window, so
    // steps far larger than a hand would make are covered too.
    std::uniform_int_distribution<int> angle(-100000, 100000), pixel(-400, 600), kind(0, 1);
    for (int i = 0; i < 200; ++i) {
        if (kind(rng)) {
            send("rotate " + std::to_string(angle(rng)) + " " + std::to_string(angle(rng)) + " " +
                 std::to_string(angle(rng)));
        } else {
            std::vector<MousePoint> g;
            for (int k = 0; k < 4; ++k) g.push_back({pixel(rng), pixel(rng)});
            ASSERT_TRUE(play_gesture(ball, 0, g));
        }
    }
    const auto all = matrices(ball);
    // Guards against a loop that checks next to nothing. A rotate sends one matrix and a
    // four-point gesture up to three, so 200 rounds give about 400 on average.
    ASSERT_GT(all.size(), 300u);
    for (size_t i = 0; i < all.size(); ++i) expect_proper_rotation(all[i], "matrix " + std::to_string(i));
}

struct Turn {
    int a, b, c;
};
// googletest finds this by argument type and uses it to name the parameter in a failure, instead
// of dumping its bytes. It has to stay in the same namespace as the struct.
void PrintTo(const Turn& t, std::ostream* os) { *os << "rotate " << t.a << " " << t.b << " " << t.c; }
class TrackballAxis : public TrackballTest, public ::testing::WithParamInterface<Turn> {};

TEST_P(TrackballAxis, APointOnTheRotationAxisDoesNotMove) {
    const Turn t = GetParam();
    const std::string rotate = "rotate " + std::to_string(t.a) + " " + std::to_string(t.b) + " " + std::to_string(t.c);
    // The probe takes the rotation first, so its matrix gives the axis while `ball` is still
    // unturned when the point is added.
    t_object* probe = make("Trackball");
    send(probe, rotate);
    const std::vector<double> m = matrices(probe).at(0);
    // The axis of a rotation stored column by column.
    double ax = m[5] - m[7], ay = m[6] - m[2], az = m[1] - m[3];
    const double len = std::sqrt(ax * ax + ay * ay + az * az);
    // The vector read from the matrix has length 2 sin(angle), about 1.41 for the 45 degrees of
    // "rotate 90 0 0". It vanishes for no turn and for a half turn, so a new Turn must avoid both
    // or there is nothing to normalise.
    ASSERT_GT(len, 1e-3);
    ax /= len, ay /= len, az /= len;
    std::vector<t_atom> add = floats({ax, ay, az});
    // The point number has to be a long while the coordinates are floats, so it is put in
    // separately after floats() has built the rest.
    add.insert(add.begin(), make_long(4));
    host->send(ball, 0, "add_pt", add);
    send(rotate);
    send(rotate);
    const std::vector<double> l = list();
    // Point 4 starts at index 12. The same turn is applied twice, so an error in the axis would
    // show up as movement.
    EXPECT_NEAR(l[12], ax, 2e-6);
    EXPECT_NEAR(l[13], ay, 2e-6);
    EXPECT_NEAR(l[14], az, 2e-6);
}

INSTANTIATE_TEST_SUITE_P(Turns, TrackballAxis,
                         ::testing::Values(Turn{90, 0, 0}, Turn{0, 60, 0}, Turn{0, 0, 17}, Turn{30, 40, 50},
                                           Turn{-120, 7, 200}, Turn{333, -251, 99}));

struct Drag {
    int dh, dv, steps;   // each step moves by (dh, dv) pixels
};
void PrintTo(const Drag& d, std::ostream* os) { *os << d.steps << " x (" << d.dh << ", " << d.dv << ")"; }
class TrackballDrag : public TrackballTest, public ::testing::WithParamInterface<Drag> {};

TEST_P(TrackballDrag, KPixelsTurnByKHalfDegrees) {
    const Drag d = GetParam();
    open(ball);
    // The first point is the click at the centre of the ball, so a drag of n steps needs n + 1
    // points.
    std::vector<MousePoint> g{{91, 91}};
    for (int i = 1; i <= d.steps; ++i) g.push_back({91 + i * d.dh, 91 + i * d.dv});
    ASSERT_TRUE(play_gesture(ball, 0, g));

    // Each step sends on outlet 1, then 2, then 0.
    const auto& m = host->messages();
    // The exact count also shows that opening the window and the click itself send nothing.
    ASSERT_EQ(m.size(), size_t(3 * d.steps));
    for (int i = 0; i < d.steps; ++i) {
        EXPECT_EQ(m[size_t(3 * i)].outlet, 1);
        EXPECT_EQ(m[size_t(3 * i)].selector, "rotate");
        // The vertical distance comes first because the first angle turns about x. Pixels go out
        // unchanged as the message's angles, and the halving happens when rotate is applied.
        EXPECT_EQ(atoms_to_text(m[size_t(3 * i)].atoms), std::to_string(d.dv) + " " + std::to_string(d.dh) + " 0");
        EXPECT_EQ(m[size_t(3 * i + 1)].outlet, 2);
        EXPECT_EQ(m[size_t(3 * i + 1)].selector, "matrix_rot");
        EXPECT_EQ(m[size_t(3 * i + 2)].outlet, 0);
    }
    // A vertical drag turns about x, a horizontal one about y.
    const double k = (d.dv ? d.dv : d.dh) * d.steps * 0.5 * M_PI / 180;
    const std::vector<double> l = list();
    // Each step adds its own rounding, so the tolerance grows with their number.
    const double tol = 1e-6 * d.steps;
    EXPECT_NEAR(l[0], d.dv ? 0 : std::sin(k), tol);
    EXPECT_NEAR(l[1], d.dv ? -std::sin(k) : 0, tol);
    EXPECT_NEAR(l[2], std::cos(k), tol);
}

INSTANTIATE_TEST_SUITE_P(Drags, TrackballDrag,
                         ::testing::Values(Drag{0, 1, 1}, Drag{0, 10, 1}, Drag{0, 1, 60}, Drag{0, -3, 20},
                                           Drag{1, 0, 45}, Drag{-7, 0, 3}, Drag{0, 180, 2}));

TEST_F(TrackballTest, ASecondTrackballFedTheRotateOutputEndsWithTheSamePointList) {
    t_object* follower = make("Trackball");
    // The rotate messages carry whole pixel counts, so the follower gets the very numbers the drag
    // used, and its lists can be compared as text.
    ASSERT_TRUE(host->connect(ball, 1, follower, 0));
    for (t_object* x : {ball, follower}) {
        send(x, "add_pt 1 0.6 0. 0.8");
        send(x, "add_pt 9 -0.2 0.3 0.5 20");
    }
    open(ball);
    ASSERT_TRUE(play_gesture(ball, 0, {{40, 40}, {45, 41}, {60, 30}, {60, 30}, {13, 170}, {180, -20}}));
    ASSERT_TRUE(play_gesture(ball, 0, {{100, 100}, {90, 95}}));
    const auto a = host->messages_from(ball, 0), b = host->messages_from(follower, 0);
    // The gestures have five steps and one step, but the repeated point (60, 30) does not move and
    // sends nothing, which leaves five.
    ASSERT_EQ(a.size(), 5u);
    ASSERT_EQ(b.size(), 5u);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(atoms_to_text(a[i].atoms), atoms_to_text(b[i].atoms));
    EXPECT_NE(list(ball)[3], 0.6f) << "the user point has moved";
}

// ---------------------------------------------------------------------------
// Points and bases

TEST_F(TrackballTest, AddedPointsEnterTheListAtTheNextOutput) {
    send("add_pt 3 0. 1. 0.");
    EXPECT_TRUE(host->messages().empty());
    send("rotate 90 0 0");
    const std::vector<double> l = list();
    // Points 1 and 2 were not added, so their six numbers stay zero although the later point 3 is
    // filled in.
    for (size_t i = 3; i < 9; ++i) EXPECT_EQ(l[i], 0);
    EXPECT_FLOAT_EQ(l[9], 0);
    // (0, 1, 0) turned by 45 degrees about x becomes (0, cos 45, sin 45).
    EXPECT_FLOAT_EQ(l[10], std::cos(M_PI / 4));
    EXPECT_FLOAT_EQ(l[11], std::sin(M_PI / 4));
}

TEST_F(TrackballTest, HiddenPointsKeepTheirLastValuesAndResetHidesThem) {
    send("add_pt 1 0.6 0. 0.8");
    send("rotate 30 40 0");
    const std::vector<double> turned = list();
    send("hide_pt 1");
    send("rotate 30 40 0");
    const std::vector<double> hidden = list();
    EXPECT_EQ(std::vector<double>(hidden.begin() + 3, hidden.begin() + 6),
              std::vector<double>(turned.begin() + 3, turned.begin() + 6));
    send("show_pt 1");
    // A rotate of zero still sends a list, and so brings the shown point up to date. Its x differs
    // from `turned` because the turn made while it was hidden counts too.
    send("rotate 0 0 0");
    EXPECT_NE(list()[3], turned[3]);
    const std::vector<double> before_reset = list();
    send("reset");
    std::vector<double> l = list();
    EXPECT_EQ(l[0], 0);
    EXPECT_EQ(l[1], 0);
    EXPECT_EQ(l[2], 1);
    // Reset puts the pole back at (0, 0, 1), but the user points keep the numbers they last had,
    // just as hidden ones do.
    EXPECT_EQ(std::vector<double>(l.begin() + 3, l.end()), std::vector<double>(before_reset.begin() + 3, before_reset.end()));
    send("rotate 50 0 0");
    EXPECT_EQ(list()[3], before_reset[3]) << "hidden after reset";
    send("bang");
    // The bang repeats the matrix of the rotate just before it, so hiding the points has not
    // disturbed the last step.
    EXPECT_EQ(matrices(ball).back(), matrices(ball)[matrices(ball).size() - 2]);
}

TEST_F(TrackballTest, ResetReturnsTheRotationToTheIdentity) {
    send("rotate 33 44 55");
    send("reset");
    send("bang");
    // Reset clears the step that bang repeats, not just the accumulated orientation.
    EXPECT_EQ(atoms_to_text(host->messages().back().atoms), "1 0 0 0 1 0 0 0 1");
}

struct BaseCase {
    std::string base;
    std::vector<std::string> posts;
};
void PrintTo(const BaseCase& c, std::ostream* os) { *os << "base " << c.base; }
class TrackballBase : public TrackballTest, public ::testing::WithParamInterface<BaseCase> {};

// The nine numbers are three vectors, scaled to length 1 before the determinant is taken: 2, 2, 2
// on the diagonal passes silently. (1, 1, 0) becomes (0.707, 0.707, 0), giving 0.707107. Swapping
// x and y keeps right angles but gives -1, so a left-handed base warns as well. The list goes out
// in each of these cases.
TEST_P(TrackballBase, NormalisesTheVectorsAndWarnsWhenNotOrthogonal) {
    send("base " + GetParam().base);
    EXPECT_EQ(posts(), GetParam().posts);
    ASSERT_EQ(host->messages().size(), 1u);
    EXPECT_EQ(list().size(), 30u);
}

INSTANTIATE_TEST_SUITE_P(
    Bases, TrackballBase,
    ::testing::Values(BaseCase{"1. 0. 0. 0. 1. 0. 0. 0. 1.", {}}, BaseCase{"2. 0. 0. 0. 2. 0. 0. 0. 2.", {}},
                      BaseCase{"1. 0. 0. 1. 1. 0. 0. 0. 1.",
                               {"\xA5Trackball: Warning Base is not orthogonal (det = 0.707107)"}},
                      BaseCase{"0. 1. 0. 1. 0. 0. 0. 0. 1.",
                               {"\xA5Trackball: Warning Base is not orthogonal (det = -1.000000)"}}));

TEST_F(TrackballTest, ThePointListIsInTheUsersBase) {
    // The base turned 90 degrees about z: the pole stays, x reads as -y.
    send("base 0. 1. 0. -1. 0. 0. 0. 0. 1.");
    send("add_pt 2 0.25 -0.5 0.75");
    // add_pt sends nothing by itself, so a step by the identity asks for the list without moving
    // the points.
    send("matrix_rot 1. 0. 0. 0. 1. 0. 0. 0. 1.");
    std::vector<double> l = list();
    EXPECT_EQ(std::vector<double>(l.begin() + 6, l.begin() + 9), (std::vector<double>{0.25, -0.5, 0.75}))
        << "the coordinates it was added with, exactly";
    // A general orthonormal base: the round trip holds to rounding.
    const double c = std::cos(0.7), s = std::sin(0.7);
    // The vectors are (c, s, 0), (-0.6s, 0.6c, 0.8) and (0.8s, -0.8c, 0.6). They have length 1
    // because 0.36 + 0.64 = 1. Their z members 0, 0.8 and 0.6 are what the pole must read as.
    host->send(ball, 0, "base", floats({c, s, 0, -s * 0.6, c * 0.6, 0.8, s * 0.8, -c * 0.8, 0.6}));
    send("add_pt 5 0.1 0.2 0.3");
    send("matrix_rot 1. 0. 0. 0. 1. 0. 0. 0. 1.");
    l = list();
    EXPECT_NEAR(l[15], 0.1, 3e-7);
    EXPECT_NEAR(l[16], 0.2, 3e-7);
    EXPECT_NEAR(l[17], 0.3, 3e-7);
    // The pole in the new base: the rows of the base applied to (0, 0, 1).
    EXPECT_NEAR(l[0], 0, 1e-7);
    EXPECT_NEAR(l[1], 0.8, 1e-7);
    EXPECT_NEAR(l[2], 0.6, 1e-7);
}

// A refused message: its complaint, nothing sent, nothing changed.
struct Refusal {
    std::string message;
    std::string complaint;
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.message; }
class TrackballRefuses : public TrackballTest, public ::testing::WithParamInterface<Refusal> {};

// The window is opened first so that a stray redraw would show in the pixels. The bang then tells
// whether the last step changed, and the identity matrix brings out a list in which a wrongly
// accepted point or rotation would appear.
TEST_P(TrackballRefuses, WithItsComplaintAndChangesNothing) {
    open(ball);
    const std::vector<uint32_t> drawn = view(ball).pixels;
    send(GetParam().message);
    EXPECT_EQ(posts(), std::vector<std::string>{GetParam().complaint});
    EXPECT_TRUE(host->messages().empty());
    EXPECT_EQ(view(ball).pixels, drawn);
    send("bang");
    EXPECT_EQ(atoms_to_text(host->messages().back().atoms), "1 0 0 0 1 0 0 0 1");
    send("matrix_rot 1. 0. 0. 0. 1. 0. 0. 0. 1.");
    std::vector<double> expected(30, 0.0);
    expected[2] = 1;
    EXPECT_EQ(list(), expected);
}

// The \x escapes are single raw bytes. A hex escape swallows every hex digit after it, and here it
// ends because T and the space are not hex digits; text starting with a to f or a digit would need
// the string split.
const std::string kAddPt = "\xA5Trackball: add_pt message --> n\xA1 (int) x (float) y(float) z(float) color(int)";
const std::string kRotate = "\xA5Trackball: rotate message --> wrong number (3) or type of argument (int)";
const std::string kMatrix = "\xA5Trackball: matrix message --> wrong number (9) or type of argument (float)";
const std::string kBase = "\xA5Trackball: base message --> wrong number (9) or type of argument (float)";

// Numbers must have the exact type: longs for angles, point numbers and colours, floats for
// matrices, bases and coordinates. Points run from 1 to 9 and colours from 0 to 30, with cases
// just past both ends. A base is singular through a zero vector or through two parallel ones, as
// (1, 0, 0) and (2, 0, 0).
INSTANTIATE_TEST_SUITE_P(
    Messages, TrackballRefuses,
    ::testing::Values(
        Refusal{"rotate 90. 0 0", kRotate}, Refusal{"rotate 1 2", kRotate}, Refusal{"rotate 1 2 3 4", kRotate},
        Refusal{"rotate a 2 3", kRotate}, Refusal{"matrix_rot 1. 0. 0. 0. 1. 0. 0. 0.", kMatrix},
        Refusal{"matrix_rot 1 0 0 0 1 0 0 0 1", kMatrix}, Refusal{"matrix_rot", kMatrix},
        Refusal{"base 1. 0. 0.", kBase}, Refusal{"base 1. 0. 0. 0. 1. 0. 0. 0. 1", kBase},
        Refusal{"base 0. 0. 0. 0. 1. 0. 0. 0. 1.", "\xA5Trackball: base message --> singular base, ignored"},
        Refusal{"base 1. 0. 0. 2. 0. 0. 0. 0. 1.", "\xA5Trackball: base message --> singular base, ignored"},
        Refusal{"add_pt 1 0. 0.", kAddPt}, Refusal{"add_pt 1. 0. 0. 1.", kAddPt}, Refusal{"add_pt 1 0 0 1", kAddPt},
        Refusal{"add_pt 1 0. 0. 1. 2.", kAddPt}, Refusal{"add_pt x 0. 0. 1.", kAddPt},
        Refusal{"add_pt 10 0. 0. 1.", "\xA5Trackball: add_pt message --> number of points < 10"},
        Refusal{"add_pt 2147483647 0. 0. 1.", "\xA5Trackball: add_pt message --> number of points < 10"},
        Refusal{"add_pt 0 0. 0. 1.", "\xA5Trackball: add_pt message --> number of points > 0"},
        Refusal{"add_pt -3 0. 0. 1. 12", "\xA5Trackball: add_pt message --> number of points > 0"},
        Refusal{"add_pt 1 0. 0. 1. 31", "\xA5Trackball: add_pt message --> color from 0 to 30"},
        Refusal{"add_pt 1 0. 0. 1. -1", "\xA5Trackball: add_pt message --> color from 0 to 30"},
        Refusal{"show_pt", "\xA5Trackball: show_pt message --> n\xA1 (int) "},
        Refusal{"show_pt 1 2", "\xA5Trackball: show_pt message --> n\xA1 (int) "},
        Refusal{"show_pt 1.", "\xA5Trackball: show_pt message --> n\xA1 (int) "},
        Refusal{"show_pt 10", "\xA5Trackball: show_pt message --> number of points < 10"},
        Refusal{"show_pt 0", "\xA5Trackball: show_pt message --> number of points > 0"},
        Refusal{"hide_pt foo", "\xA5Trackball: hide_pt message --> n\xA1 (int) "},
        Refusal{"hide_pt 12", "\xA5Trackball: hide_pt message --> number of points < 10"},
        Refusal{"hide_pt -1", "\xA5Trackball: hide_pt message --> number of points > 0"}));

TEST_F(TrackballTest, NonFiniteNumbersAreRefusedWithTheMessagesComplaint) {
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        std::vector<t_atom> m = atoms("1. 0. 0. 0. 1. 0. 0. 0. 1.");
        // The other eight members are valid floats, so the refusal can only come from this one.
        m[4] = make_float(bad);
        host->send(ball, 0, "matrix_rot", m);
        host->send(ball, 0, "base", m);
        host->send(ball, 0, "add_pt", {make_long(1), make_float(0), make_float(bad), make_float(0)});
    }
    EXPECT_EQ(posts(), (std::vector<std::string>{kMatrix, kBase, kAddPt, kMatrix, kBase, kAddPt, kMatrix, kBase, kAddPt}));
    EXPECT_TRUE(host->messages().empty());
}

// ---------------------------------------------------------------------------
// The window

TEST_F(TrackballTest, TheIntOpensShowsAndHides) {
    EXPECT_FALSE(window_of(ball));
    host->send_int(ball, 0, 0);
    EXPECT_TRUE(view(ball).visible) << "the first int opens and shows, whatever it is";
    // The window exists by now, so 0 hides it. The 2 that follows leaves it hidden, and 1 brings
    // it back.
    host->send_int(ball, 0, 0);
    EXPECT_FALSE(view(ball).visible);
    host->send_int(ball, 0, 2);
    EXPECT_FALSE(view(ball).visible);
    host->send_int(ball, 0, 1);
    EXPECT_TRUE(view(ball).visible);
    t_object* other = make("Trackball");
    ASSERT_TRUE(double_click(other));
    EXPECT_TRUE(view(other).visible);
    // Freeing a Trackball takes its window with it and leaves the other one's open.
    host->free(ball);
    EXPECT_FALSE(window_of(ball));
    EXPECT_TRUE(window_of(other));
}

TEST_F(TrackballTest, ShowingTheWindowDrawsTheBackgroundTheBallAndThePole) {
    open(ball);
    const WindowView w = view(ball);
    // The centre is at 91 and the radius is 90, so the ball spans pixels 1 to 180 and leaves one
    // pixel of margin on each side.
    EXPECT_EQ(w.width, 182);
    EXPECT_EQ(w.height, 182);
    EXPECT_EQ(w.title, "Trackball");
    for (auto [h, v] : {std::pair{0, 0}, {181, 0}, {0, 181}, {181, 181}, {20, 20}})
        EXPECT_EQ(w.pixel(h, v), colour(2)) << "background " << h << "," << v;
    for (auto [h, v] : {std::pair{91, 1}, {1, 91}, {91, 180}, {180, 91}, {40, 140}, {178, 90}})
        EXPECT_EQ(w.pixel(h, v), colour(3)) << "ball " << h << "," << v;
    // The pole: the spot (87, 87, 95, 95), a full row through its middle.
    for (int h = 87; h < 95; ++h) EXPECT_EQ(w.pixel(h, 90), colour(5)) << h;
    EXPECT_EQ(w.pixel(86, 90), colour(3));
    EXPECT_EQ(w.pixel(95, 90), colour(3));
    EXPECT_EQ(w.pixel(87, 87), colour(3)) << "a round spot";
    // The outline shows where it crosses the diagonals.
    int outline = 0;
    for (uint32_t p : w.pixels) outline += p == colour(4);
    EXPECT_GT(outline, 0);
}

TEST_F(TrackballTest, AHalfTurnShowsThePoleOnTheBackSide) {
    // The angle is halved, so 360 makes a half turn.
    send("rotate 360 0 0");
    const std::vector<double> l = list();
    open(ball);
    const WindowView w = view(ball);
    // The place is worked out from the list sent, so a tiny remainder left by the half turn cannot
    // put the expected pixels one column off.
    const int h = spot_h(l[0], 4), v = spot_v(l[1], 4);
    // The pole's entry shows at both ends of the spot, while the middle shows the south pole's
    // entry: the narrower front spot lies over the back one.
    EXPECT_EQ(w.pixel(h - 4, v - 1), colour(6));
    EXPECT_EQ(w.pixel(h + 3, v), colour(6));
    EXPECT_EQ(w.pixel(h, v), colour(7)) << "the south pole in front";
}

TEST_F(TrackballTest, UserPointsShowOnTheirSideWithALineFromTheCentre) {
    send("add_pt 1 0.6 0. 0.8");
    send("add_pt 2 1. 0. 0.");   // on the rim: neither side
    send("add_pt 3 0. -0.6 -0.8 14");
    open(ball);
    const WindowView w = view(ball);
    const int h1 = spot_h(0.6, 4);
    EXPECT_EQ(h1, 142);
    // The line starts in columns that the pole's spot covers too (87 to 94), so this also checks
    // that a user point is drawn over the pole. The range ends at h1 + 3, the last column of the
    // spot.
    for (int h = 92; h <= h1 + 3; ++h) EXPECT_EQ(w.pixel(h, 91), colour(11)) << h;
    EXPECT_EQ(w.pixel(spot_h(1.0, 4), 91), colour(3));
    const int v3 = spot_v(-0.6, 4);
    EXPECT_EQ(w.pixel(91, v3), colour(15)) << "the back side takes the next entry";
    EXPECT_EQ(w.pixel(91, v3 - 10), colour(15)) << "its line";
}

TEST_F(TrackballTest, TheEquatorIsNotDrawnUntilTurnedOffIt) {
    open(ball);
    // An untouched equator lies at z = 0 and counts as neither front nor back, like the user point
    // on the rim, so the ball's colour shows here.
    EXPECT_EQ(view(ball).pixel(180, 90), colour(3));
    send("rotate 0 20 0");   // turns about y: the equator leaves z = 0 except at the top and bottom
    const WindowView w = view(ball);
    int equator = 0;
    // The two entries are the equator's two sides; after this turn of 10 degrees, finding either
    // one is enough.
    for (uint32_t p : w.pixels) equator += p == colour(9) || p == colour(10);
    EXPECT_GT(equator, 0);
}

// A Trackball that got the same messages before its window opened: what the
// window should show, drawn at once.
TEST_F(TrackballTest, AfterADragTheSpotHasMovedAndNoTrailRemains) {
    t_object* fresh = make("Trackball");
    // `fresh` has no window yet but follows each drag step through the rotate outlet. When it
    // opens, it draws the final state in one go, with no earlier picture that could leave a trail.
    ASSERT_TRUE(host->connect(ball, 1, fresh, 0));
    send(ball, "add_pt 1 0.6 0. 0.8");
    send(fresh, "add_pt 1 0.6 0. 0.8");
    open(ball);
    const WindowView before = view(ball);
    ASSERT_TRUE(play_gesture(ball, 0, {{91, 91}, {95, 100}, {110, 120}, {150, 121}}));
    open(fresh);
    const WindowView after = view(ball);
    EXPECT_NE(after.pixel(90, 90), colour(5)) << "the pole has moved";
    EXPECT_NE(after.pixels, before.pixels);
    EXPECT_EQ(after.pixels, view(fresh).pixels);
}

TEST_F(TrackballTest, RotationsFromTheSchedulerDrawInMainContextAndLeaveNoTrail) {
    t_object* relay = make("relay");
    t_object* fresh = make("Trackball");
    ASSERT_TRUE(host->connect(relay, 0, ball, 0));
    open(ball);
    const std::vector<std::string> messages = {"add_pt 1 0.6 0. 0.8", "rotate 40 20 0", "add_pt 2 0. 0.6 0.8",
                                               "matrix_rot 0. 1. 0. -1. 0. 0. 0. 0. 1.", "hide_pt 1", "rotate 7 -30 9",
                                               "show_pt 1", "rotate 100 0 0"};
    g_watched = ball;
    for (const std::string& m : messages) {
        const std::vector<uint32_t> drawn = view(ball).pixels;
        // Without this, a relay that did not fire would leave the copy from the round before, and
        // an old picture could pass for a new one.
        g_seen_in_scheduler.clear();
        send(relay, m);
        // Runs the relay's callback, after which the Trackball's drawing catches up. The next
        // round's `drawn` therefore already holds the result of this message.
        host->advance(1);
        EXPECT_EQ(g_seen_in_scheduler, drawn) << "right after the relay sent " << m << ", nothing is drawn yet";
        send(fresh, m);
    }
    open(fresh);
    // The window updated message by message must match one that is drawn once from the same state.
    EXPECT_EQ(view(ball).pixels, view(fresh).pixels);
}

TEST_F(TrackballTest, HidingAPointErasesItsSpot) {
    t_object* fresh = make("Trackball");
    for (t_object* x : {ball, fresh}) {
        send(x, "add_pt 1 0.6 0. 0.8");
        send(x, "add_pt 2 -0.6 0. 0.8");
        send(x, "hide_pt 1");
    }
    open(fresh);
    // Point 1 is added again and the window opened before the next hide_pt, so here the hide
    // reaches an open window. `fresh` hid the point before it ever drew.
    send(ball, "add_pt 1 0.6 0. 0.8");
    open(ball);
    send(ball, "hide_pt 1");
    EXPECT_EQ(view(ball).pixels, view(fresh).pixels);
}

// Zoom drags in a 600 x 600 window, moving along the row of the centre; the
// radius is read from where the outline starts on that row.
struct Zoom {
    std::vector<int> hs;   // the click, then each drag point
    int radius;
};
void PrintTo(const Zoom& z, std::ostream* os) {
    *os << "from " << z.hs.front() << " to " << z.hs.back() << " in " << z.hs.size() - 1 << " steps";
}
class TrackballZoom : public TrackballTest, public ::testing::WithParamInterface<Zoom> {};

// The outline begins two pixels outside the radius, so in a 600 pixel window a radius of 90 starts
// at h = 208, and 300 - 2 - 208 = 90. The window must be larger than the ball: at 182 pixels the
// start would fall at -1. A row of plain background gives -1.
int radius_on_centre_row(const WindowView& w) {
    const int c = w.width / 2;
    for (int h = 0; h < c; ++h)
        if (w.pixel(h, c) != colour(2)) return c - 2 - h;
    return -1;
}

TEST_P(TrackballZoom, MovingAwayGrowsTheBallAndAnythingElseShrinksIt) {
    open(ball);
    ASSERT_TRUE(resize_window(ball, 600, 600));
    // Resizing the window leaves the radius at 90, the starting value behind the numbers in the
    // table.
    ASSERT_EQ(radius_on_centre_row(view(ball)), 90);
    std::vector<MousePoint> g;
    for (int h : GetParam().hs) g.push_back({h, 300});
    ASSERT_TRUE(play_gesture(ball, MOD_COMMAND, g));
    EXPECT_EQ(radius_on_centre_row(view(ball)), GetParam().radius);
    // Zooming is a change of the picture alone: no rotation, matrix or list goes out.
    EXPECT_TRUE(host->messages().empty());
}

// Gives n + 1 positions, the click included: steps(310, 5, 2) is 310, 315, 320.
std::vector<int> steps(int from, int step, int n) {
    std::vector<int> v{from};
    for (int i = 1; i <= n; ++i) v.push_back(from + i * step);
    return v;
}

// The direction of a step counts, not its length: 5 pixels or 1 pixel away from the centre both
// give 94, and a second step gives 98. Growth stops at 270, since 30 and 40 steps agree. From 310
// to 290 the distance to 300 stays 10, which is not moving away, so the ball shrinks to 85.
INSTANTIATE_TEST_SUITE_P(Drags, TrackballZoom,
                         ::testing::Values(Zoom{steps(310, 5, 1), 94}, Zoom{steps(310, 5, 2), 98},
                                           Zoom{steps(310, 1, 30), 270}, Zoom{steps(310, 1, 40), 270},
                                           Zoom{steps(400, -5, 1), 85}, Zoom{{310, 290}, 85},
                                           Zoom{steps(500, -1, 60), 30}, Zoom{steps(300, 1, 1), 94}));

TEST_F(TrackballTest, OtherModifiersDoNothing) {
    open(ball);
    const WindowView before = view(ball);
    // Command with Shift is among them, so zooming needs Command alone and not merely Command held
    // down.
    for (long mods : {long(MOD_SHIFT), long(MOD_COMMAND | MOD_SHIFT), long(MOD_OPTION), long(MOD_CONTROL)})
        ASSERT_TRUE(play_gesture(ball, mods, {{91, 91}, {120, 140}}));
    EXPECT_TRUE(host->messages().empty());
    EXPECT_EQ(view(ball).pixels, before.pixels);
}

TEST_F(TrackballTest, AnUpdateSquaresTheWindow) {
    open(ball);
    ASSERT_TRUE(resize_window(ball, 300, 200));
    const WindowView w = view(ball);
    EXPECT_EQ(w.width, 300);
    EXPECT_EQ(w.height, 300);
    // The centre has moved to 150 and the radius is unchanged, so the pole's spot covers columns
    // 146 to 153, just as it covers 87 to 94 around 91.
    for (int h = 146; h < 154; ++h) EXPECT_EQ(w.pixel(h, 149), colour(5)) << h;
    EXPECT_EQ(w.pixel(150, 299), colour(2));
}

TEST_F(TrackballTest, RandomMessagesAndGesturesNeverHurt) {
    open(ball);
    // The fixed seed makes the run repeatable, so a failure comes back with the same messages.
    std::mt19937 rng(2110);
    const std::vector<std::string> selectors = {"bang", "int", "float", "list", "rotate", "matrix_rot", "base",
                                                "add_pt", "show_pt", "hide_pt", "reset", "click", "update", "foo"};
    auto atom = [&]() {
        switch (rng() % 8) {
        case 0: return make_long(int32_t(rng()));
        // Gives -2 to 10, which covers the valid point numbers 1 to 9 and values just outside both
        // ends.
        case 1: return make_long(int32_t(rng() % 13) - 2);
        case 2: return make_float(std::uniform_real_distribution<float>(-2, 2)(rng));
        case 3: return make_float(NAN);
        case 4: return make_float(rng() % 2 ? INFINITY : -INFINITY);
        case 5: return make_float(rng() % 2 ? 3e38f : -1e-40f);
        case 6: return make_sym("x");
        // Gives 0 to 39, so colours fall both within 0 to 30 and above it.
        default: return make_long(int32_t(rng() % 40));
        }
    };
    for (int i = 0; i < 3000; ++i) {
        std::vector<t_atom> av;
        const size_t n = rng() % 12;
        for (size_t k = 0; k < n; ++k) av.push_back(atom());
        host->send(ball, 0, selectors[rng() % selectors.size()], av);
        if (i % 50 == 0) {
            std::vector<MousePoint> g;
            // The horizontal range goes past what a signed 16-bit number holds on both sides.
            // Braces evaluate from left to right, so the order of the two draws, and with it the
            // run, is fixed.
            for (int k = 0; k < 5; ++k) g.push_back({int(rng() % 70000) - 35000, int(rng() % 1000) - 300});
            // The result is not checked, because a random int may have hidden the window by now.
            play_gesture(ball, rng() % 2 ? MOD_COMMAND : 0, g);
            resize_window(ball, int(rng() % 900), int(rng() % 900));
            // Shows the window again about half the time, so later rounds meet it both shown and
            // hidden.
            if (rng() % 2) host->send_int(ball, 0, 1);
        }
    }
    // What went out is checked too: an atom of type A_NOTHING would mean a message was sent with a
    // member that was not filled in.
    for (const OutletMessage& m : host->messages())
        for (const t_atom& a : m.atoms) ASSERT_NE(a.a_type, A_NOTHING);
}

}  // namespace
