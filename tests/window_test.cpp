// The host's windows and drawing: framebuffers owned by objects, the drawing
// calls against their geometric definitions, the palette, the gestures a host
// program plays into a window, PNG images.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "orvane/embed_window.h"
#include "orvane/host.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

// Rectangles as (top, left, bottom, right) in test names.
void PrintTo(const t_wrect& r, std::ostream* os) {
    *os << "(" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right << ")";
}

namespace {

// A class that owns windows and records what the window layer tells it.
struct t_painter {
    // The only field, so a t_painter starts at the address of its t_object, and the same pointer
    // can serve the host and the handlers.
    t_object ob;
};
t_class* painter_class;

// The handlers are plain functions with no access to the fixture, so they log here and the tests
// read the log after each call.
struct Record {
    int updates = 0;
    int dblclicks = 0;
    std::vector<std::string> mouse;   // "click h v mods", "drag h v button"
    // While this holds, painter_click begins a drag. Clearing it shows what a gesture does when
    // the click handler starts none.
    bool drag_on_click = true;
};
Record g;

void* painter_new() { return newobject(painter_class); }
void painter_update(t_painter*) { ++g.updates; }
void painter_dblclick(t_painter*) { ++g.dblclicks; }
// Logs h before v, the reverse of the order in which t_wpoint stores them. Button is 1 while held
// and 0 at the release.
void painter_drag(t_painter*, t_wpoint p, short button) {
    g.mouse.push_back("drag " + std::to_string(p.h) + " " + std::to_string(p.v) + " " + std::to_string(button));
}
void painter_click(t_painter* x, t_wpoint p, long modifiers) {
    g.mouse.push_back("click " + std::to_string(p.h) + " " + std::to_string(p.v) + " " + std::to_string(modifiers));
    // The drag has to be requested from inside the click handler: that is how the rest of a played
    // gesture reaches painter_drag.
    if (g.drag_on_click) wind_drag(painter_drag, x, p);
}
void painter_main() {
    setup(&painter_class, painter_new, nullptr, sizeof(t_painter), nullptr, A_NOTHING);
    addmess(painter_update, "update", A_CANT, 0);
    addmess(painter_click, "click", A_CANT, 0);
    addmess(painter_dblclick, "dblclick", A_CANT, 0);
}

// A class without any window method.
t_class* mute_class;
void* mute_new() { return newobject(mute_class); }
// Registers no messages at all, so its objects can own windows while clicks and double clicks find
// no handler.
void mute_main() { setup(&mute_class, mute_new, nullptr, sizeof(t_painter), nullptr, A_NOTHING); }

// Colours have 16 bits per channel and pixels 8, packed as 0xRRGGBB, so a full red of 0xFFFF is
// read back as 0xFF0000.
constexpr t_wrgb kRed = {0xFFFF, 0, 0};
constexpr t_wrgb kBlue = {0, 0, 0xFFFF};
constexpr uint32_t kRedPixel = 0xFF0000, kBluePixel = 0x0000FF, kWhitePixel = 0xFFFFFF;

class WindowTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // The record is global and outlives a test, so counts and log lines from the previous one
        // must be dropped here.
        g = Record{};
        host->add_host_class("painter", painter_main);
        host->add_host_class("mute", mute_main);
        owner = make("painter");
    }
    // A window of w x h pixels whose port is current, drawing in red.
    t_wind* canvas(short w, short h) {
        // wind_new takes left, top, right, bottom, whereas t_wrect starts with top. So canvas(40,
        // 30) is covered exactly by the rectangle {0, 0, 30, 40}.
        t_wind* win = wind_new(owner, 0, 0, w, h);
        wind_setport(win);
        RGBForeColor(&kRed);
        return win;
    }
    // Returns a copy, so a result kept by a test does not change with later drawing. The owner
    // must have a window, since the optional is dereferenced unchecked.
    std::vector<uint32_t> pixels() { return window_of(owner)->pixels; }
    int count(uint32_t colour) {
        int n = 0;
        for (uint32_t p : pixels()) n += p == colour;
        return n;
    }
    t_object* owner = nullptr;
};

// ---------------------------------------------------------------------------
// Drawing

struct RectCase {
    t_wrect r;
    // The area left after clipping: {2, 3, 5, 7} gives 3 rows by 4 columns, 12; {-10, -10, 2, 3}
    // keeps rows 0 to 1 and columns 0 to 2, 6.
    int painted;   // in a 40 x 30 window
};
void PrintTo(const RectCase& c, std::ostream* os) { PrintTo(c.r, os); }
class PaintRectClips : public WindowTest, public ::testing::WithParamInterface<RectCase> {};

TEST_P(PaintRectClips, CoversLeftToRightAndTopToBottomExclusive) {
    canvas(40, 30);
    PaintRect(&GetParam().r);
    EXPECT_EQ(count(kRedPixel), GetParam().painted);
}

// Besides plain and clipped rectangles, the cases hold an empty one, an inverted one, one starting
// just below the last row, and one whose sides of 65535 do not fit in a short.
INSTANTIATE_TEST_SUITE_P(
    Rects, PaintRectClips,
    ::testing::Values(RectCase{{0, 0, 30, 40}, 1200}, RectCase{{2, 3, 5, 7}, 12}, RectCase{{5, 5, 5, 9}, 0},
                      RectCase{{9, 9, 2, 2}, 0}, RectCase{{-10, -10, 2, 3}, 6},
                      RectCase{{28, 38, 32767, 32767}, 4},
                      RectCase{{-32768, -32768, 32767, 32767}, 1200},
                      RectCase{{30, 0, 31, 40}, 0}));

// A pixel is inside the oval of r when its centre is inside or on the ellipse
// inscribed in r.
bool inside_ellipse(const t_wrect& r, int h, int v) {
    // Empty and inverted rectangles hold no pixel. Returning here also keeps a zero radius out of
    // the divisions below.
    if (r.right <= r.left || r.bottom <= r.top) return false;
    const long double a = (long double)(r.right - r.left) / 2, b = (long double)(r.bottom - r.top) / 2;
    const long double cx = (long double)(r.right + r.left) / 2, cy = (long double)(r.bottom + r.top) / 2;
    // Measures from the pixel's centre, in units of the radii. For {3, 3, 5, 5} the centre is 4
    // and the radius 1, so pixel (3, 3) gives 0.25 + 0.25 = 0.5 and is inside.
    const long double dx = (h + 0.5L - cx) / a, dy = (v + 0.5L - cy) / b;
    // The small margin keeps centres that lie exactly on the ellipse inside despite rounding.
    return dx * dx + dy * dy <= 1.0L + 1e-15L;
}

class Ovals : public WindowTest, public ::testing::WithParamInterface<t_wrect> {};

TEST_P(Ovals, PaintedPixelsAreThoseOfTheInscribedEllipseAndTheFrameIsItsBorder) {
    const t_wrect r = GetParam();
    const int W = 64, H = 48;
    canvas(W, H);
    PaintOval(&r);
    // Taken before the frame is drawn, because FrameOval changes the same framebuffer and the
    // later checks need to know what was painted.
    const std::vector<uint32_t> painted = pixels();
    auto in = [&](int h, int v) {
        return h >= 0 && v >= 0 && h < W && v < H && painted[size_t(v * W + h)] == kRedPixel;
    };
    int n = 0;
    for (int v = 0; v < H; ++v)
        for (int h = 0; h < W; ++h) {
            EXPECT_EQ(in(h, v), inside_ellipse(r, h, v)) << h << "," << v;
            // The total is compared again at the end with what StdOval paints.
            n += in(h, v);
        }

    // The frame, drawn over the painted oval, holds exactly the painted pixels
    // with a neighbour outside the oval.
    RGBForeColor(&kBlue);
    FrameOval(&r);
    const std::vector<uint32_t> framed = pixels();
    for (int v = 0; v < H; ++v)
        for (int h = 0; h < W; ++h) {
            if (!in(h, v)) {
                EXPECT_EQ(framed[size_t(v * W + h)], kWhitePixel);
                continue;
            }
            // Neighbours are judged by geometry, not by painted pixels. For {-300, -20, 300, 40}
            // the oval continues left of column 0, so a pixel there is not border merely because
            // the window ends.
            const bool edge = !inside_ellipse(r, h - 1, v) || !inside_ellipse(r, h + 1, v) ||
                              !inside_ellipse(r, h, v - 1) || !inside_ellipse(r, h, v + 1);
            EXPECT_EQ(framed[size_t(v * W + h)], edge ? kBluePixel : kRedPixel) << h << "," << v;
        }

    // StdOval: verb 1 paints, verb 0 frames, any other verb draws nothing.
    const t_wrect all = {0, 0, H, W};
    RGBForeColor(&kRed);
    // Covers the blue frame with red, so that any blue counted from here on comes from StdOval.
    PaintRect(&all);
    RGBForeColor(&kBlue);
    StdOval(7, &r);
    EXPECT_EQ(count(kBluePixel), 0);
    StdOval(1, &r);
    EXPECT_EQ(count(kBluePixel), n);
}

// The last two rectangles have no height or are inverted, so nothing may be painted or framed for
// them.
INSTANTIATE_TEST_SUITE_P(Rects, Ovals,
                         ::testing::Values(t_wrect{7, 7, 15, 15},   // an 8 x 8 spot
                                           t_wrect{10, 10, 16, 16}, t_wrect{3, 3, 5, 5}, t_wrect{3, 3, 4, 4},
                                           t_wrect{10, 2, 13, 61}, t_wrect{0, 0, 48, 64},
                                           t_wrect{-1, -1, 49, 65},       // outline past the edges
                                           t_wrect{-300, -20, 300, 40},   // mostly outside
                                           t_wrect{20, 20, 20, 40}, t_wrect{30, 30, 10, 10}));

TEST_F(WindowTest, OvalsOfAnySizeAreSafe) {
    canvas(16, 16);
    const t_wrect huge = {-32768, -32768, 32767, 32767};
    PaintOval(&huge);
    // The oval's centre is at (-0.5, -0.5) with radii near 32767, so all 16 x 16 pixels lie deep
    // inside it.
    EXPECT_EQ(count(kRedPixel), 256);
    RGBForeColor(&kBlue);
    FrameOval(&huge);
    EXPECT_EQ(count(kBluePixel), 0);   // the border is far outside
    // Lies wholly to the right of and below the window, so neither call may leave a blue pixel.
    const t_wrect far = {32000, 32000, 32767, 32767};
    FrameOval(&far);
    PaintOval(&far);
    EXPECT_EQ(count(kBluePixel), 0);
}

struct LineCase {
    short h0, v0, h1, v1;
};
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << "(" << c.h0 << ", " << c.v0 << ") to (" << c.h1 << ", " << c.v1 << ")";
}
class Lines : public WindowTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Lines, IncludeBothEndsAndStepOnePixelAtATime) {
    const LineCase c = GetParam();
    canvas(40, 40);
    MoveTo(c.h0, c.v0);
    LineTo(c.h1, c.v1);
    const std::vector<uint32_t> px = pixels();
    // The bounds are tested before indexing, so a neighbour beyond the window's edge counts as
    // unpainted.
    auto on = [&](int h, int v) { return h >= 0 && v >= 0 && h < 40 && v < 40 && px[size_t(v * 40 + h)] == kRedPixel; };
    EXPECT_TRUE(on(c.h0, c.v0));
    EXPECT_TRUE(on(c.h1, c.v1));
    // One pixel per step along the longer axis, plus the first. From (5, 3) to (12, 38) the
    // distances are 7 and 35, which makes 36 pixels.
    EXPECT_EQ(count(kRedPixel), std::max(std::abs(c.h1 - c.h0), std::abs(c.v1 - c.v0)) + 1);
    // Every pixel but the ends has exactly two 8-neighbours on the line.
    for (int v = 0; v < 40; ++v)
        for (int h = 0; h < 40; ++h) {
            // The ends are skipped because a line continues from them on one side only. For the
            // one-point segment this leaves nothing to check.
            if (!on(h, v) || (h == c.h0 && v == c.v0) || (h == c.h1 && v == c.v1)) continue;
            int nb = 0;
            for (int dv = -1; dv <= 1; ++dv)
                for (int dh = -1; dh <= 1; ++dh) nb += (dh || dv) && on(h + dh, v + dv);
            // Fewer than two would mean a gap, more a doubled corner.
            EXPECT_EQ(nb, 2) << h << "," << v;
        }
    // The pen is left at the end.
    LineTo(c.h1, c.v1);
    EXPECT_EQ(count(kRedPixel), std::max(std::abs(c.h1 - c.h0), std::abs(c.v1 - c.v0)) + 1);
}

// Horizontal, vertical upward, diagonal, steep, shallow and leftward, and a single point, so each
// axis leads at least once.
INSTANTIATE_TEST_SUITE_P(Segments, Lines,
                         ::testing::Values(LineCase{2, 5, 30, 5}, LineCase{7, 30, 7, 1}, LineCase{0, 0, 39, 39},
                                           LineCase{5, 3, 12, 38}, LineCase{38, 20, 1, 13}, LineCase{9, 9, 9, 9}));

TEST_F(WindowTest, LinesFarOutsideAreClipped) {
    canvas(40, 40);
    MoveTo(-32768, 20);
    LineTo(32767, 20);
    // The line spans 65535 columns, of which the window shows 40.
    EXPECT_EQ(count(kRedPixel), 40);
    MoveTo(-32768, -32768);
    LineTo(-32768, 32767);
    // A vertical line at column -32768 never enters the window, so the count stays that of the
    // first line.
    EXPECT_EQ(count(kRedPixel), 40);
}

TEST_F(WindowTest, PortsGuardEveryDrawingCall) {
    const t_wrect all = {0, 0, 10, 10};
    t_wind* a = wind_new(owner, 0, 0, 10, 10);
    t_wind* b = wind_new(owner, 0, 0, 10, 10);
    EXPECT_EQ(GetPort(), nullptr);
    PaintRect(&all);   // no port: nothing
    EXPECT_EQ(wind_setport(a), nullptr);
    t_wport* pa = GetPort();
    ASSERT_NE(pa, nullptr);
    // wind_setport returns the port it replaces: null the first time, a's port now.
    EXPECT_EQ(wind_setport(b), pa);
    RGBForeColor(&kRed);
    PaintRect(&all);
    // Both windows have the same owner, and pixels() reads the one made last.
    EXPECT_EQ(count(kRedPixel), 100) << "b is the object's window now";
    SetPort(pa);
    wind_close(a);
    EXPECT_EQ(GetPort(), nullptr) << "a closed window's port is gone";
    // Selecting the port of a closed window leaves no port current, so a pointer kept across a
    // close cannot bring it back.
    SetPort(pa);
    EXPECT_EQ(GetPort(), nullptr);
    EXPECT_EQ(wind_setport(a), nullptr);
    PaintOval(&all);
    LineTo(5, 5);
    // Drawing without a port and selecting a closed window are silent; closing the window a second
    // time is what gets reported.
    EXPECT_TRUE(host_complaints().empty());
    wind_close(a);
    EXPECT_EQ(host_complaints(), std::vector<std::string>{"wind_close: not an open window"});
}

// ---------------------------------------------------------------------------
// Palette

TEST_F(WindowTest, PaletteThreeHundredIsBuiltInAndAnswersAnyIndex) {
    t_wpalette* p = GetNewPalette(300);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GetNewPalette(301), nullptr);
    // The palette must stay readable after being detached, as the calls below go on using it.
    DetachResource(p);
    EXPECT_EQ(palette_size(p), 32);
    EXPECT_EQ(palette_size(nullptr), 0);
    std::vector<uint32_t> roles;
    for (short i = 2; i <= 10; ++i) {
        t_wrgb c;
        GetEntryColor(p, i, &c);
        roles.push_back(pixel_of(c));
    }
    // Sorting puts equal colours side by side, where std::unique finds them; it returns the end
    // only if all nine differ.
    std::sort(roles.begin(), roles.end());
    EXPECT_EQ(std::unique(roles.begin(), roles.end()), roles.end()) << "the entries of the roles differ";
    // With 32 entries the valid indices are 0 to 31. These are the neighbours on both sides and
    // the limits of a short, and each must read as black.
    for (short i : {short(-1), short(32), short(-32768), short(32767)}) {
        t_wrgb c = {1, 2, 3};
        GetEntryColor(p, i, &c);
        EXPECT_EQ(pixel_of(c), 0u) << i;
    }
    t_wrgb c = {1, 2, 3};
    GetEntryColor(nullptr, 3, &c);
    EXPECT_EQ(pixel_of(c), 0u);
    rescopy(four_char('p', 'l', 't', 't'), 300);
    EXPECT_TRUE(host_complaints().empty());
    rescopy(four_char('p', 'l', 't', 't'), 301);
    EXPECT_EQ(host_complaints(), std::vector<std::string>{"rescopy: no palette 301"});
}

// ---------------------------------------------------------------------------
// Windows

TEST_F(WindowTest, WindowsBelongToLiveObjectsAndCloseWithThem) {
    EXPECT_EQ(wind_new(nullptr, 0, 0, 10, 10), nullptr);
    int local = 0;
    // A pointer to something that is not a host object is refused like a null one, with one
    // complaint each.
    EXPECT_EQ(wind_new(&local, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(host_complaints().size(), 2u);

    t_wind* w = wind_new(owner, 0, 0, 30, 20);
    wind_settitle(w, "ball");
    std::optional<WindowView> view = window_of(owner);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->title, "ball");
    EXPECT_FALSE(view->visible);
    EXPECT_EQ(view->width, 30);
    EXPECT_EQ(view->height, 20);
    EXPECT_EQ(count(kWhitePixel), 600);
    wind_setport(w);
    // Freeing the owner closes its window, and the port that was current goes with it.
    host->free(owner);
    EXPECT_FALSE(window_of(owner));
    EXPECT_EQ(GetPort(), nullptr);
    EXPECT_FALSE(window_of(nullptr));
}

TEST_F(WindowTest, SidesStayWithinOneTo4096Pixels) {
    // The width is 10 - 10 = 0 and the height -5 - 10 = -15; both are raised to 1.
    wind_new(owner, 10, 10, 10, -5);
    EXPECT_EQ(window_of(owner)->width, 1);
    EXPECT_EQ(window_of(owner)->height, 1);
    t_wind* w = wind_new(owner, -32768, -32768, 32767, 32767);
    EXPECT_EQ(window_of(owner)->width, 4096);
    EXPECT_EQ(window_of(owner)->height, 4096);
    t_wrect r;
    wind_getrect(w, &r);
    EXPECT_EQ(r.left, -32768);
    // The limit moves the right side and leaves the left where it was asked for.
    EXPECT_EQ(r.right, -32768 + 4096);
    EXPECT_TRUE(resize_window(owner, -7, 1 << 30));
    EXPECT_EQ(window_of(owner)->width, 1);
    EXPECT_EQ(window_of(owner)->height, 4096);
}

TEST_F(WindowTest, ShowingAHiddenWindowOrResizingAShownOneAsksForAnUpdate) {
    t_wind* w = canvas(20, 10);
    const t_wrect corner = {0, 0, 5, 5};
    PaintRect(&corner);
    EXPECT_TRUE(resize_window(owner, 30, 30));
    EXPECT_EQ(g.updates, 0) << "hidden";
    wind_vis(w);
    EXPECT_EQ(g.updates, 1);
    wind_vis(w);
    EXPECT_EQ(g.updates, 1) << "already shown";
    wind_invis(w);
    wind_vis(w);
    EXPECT_EQ(g.updates, 2);
    EXPECT_TRUE(resize_window(owner, 25, 8));
    EXPECT_EQ(g.updates, 3);
    // The pixels that stay keep their colour.
    EXPECT_EQ(count(kRedPixel), 25);
    // The last pixel of the 25 x 8 window. Column 24 was outside the first 20 columns, so it was
    // added by the growth to 30 and must be white.
    EXPECT_EQ(window_of(owner)->pixel(24, 7), kWhitePixel);
    // wind_setrect sizes without an update: its caller redraws.
    t_wrect r = {3, 4, 13, 24};
    wind_setrect(w, &r);
    EXPECT_EQ(g.updates, 3);
    wind_getrect(w, &r);
    EXPECT_EQ(r.top, 3);
    EXPECT_EQ(r.bottom, 13);
    EXPECT_EQ(count(kRedPixel), 25);
}

TEST_F(WindowTest, AnUpdateAskedFromTheSchedulerWaitsForMainContext) {
    t_wind* w = wind_new(owner, 0, 0, 10, 10);
    // Static because the callback must convert to a plain function pointer, which rules out
    // capturing w.
    static t_wind* shown;
    shown = w;
    schedule_delay(owner, +[](t_painter*, t_symbol*, long, t_atom*) {
        wind_vis(shown);
        g.mouse.push_back("updates " + std::to_string(g.updates));
    }, 1, nullptr, 0, nullptr);
    // Runs past the delay of 1. The callback still sees 0 updates right after wind_vis, and the
    // update has arrived by the time advance returns.
    host->advance(2);
    EXPECT_EQ(g.mouse, std::vector<std::string>{"updates 0"});
    EXPECT_EQ(g.updates, 1);
}

// ---------------------------------------------------------------------------
// Gestures

TEST_F(WindowTest, AGestureClicksThenDragsThroughEachNewPointAndReleases) {
    wind_vis(wind_new(owner, 0, 0, 50, 50));
    // The first point is the click. Points equal to the previous one are skipped, and the last is
    // limited to the range of a short, then repeated with button 0 as the release.
    ASSERT_TRUE(play_gesture(owner, MOD_COMMAND | MOD_SHIFT, {{10, 20}, {10, 20}, {11, 20}, {11, 20}, {-40000, 90000}}));
    EXPECT_EQ(g.mouse, (std::vector<std::string>{"click 10 20 768", "drag 11 20 1", "drag -32768 32767 1",
                                                 "drag -32768 32767 0"}));
    g.mouse.clear();
    ASSERT_TRUE(play_gesture(owner, 0, {{3, 4}}));
    EXPECT_EQ(g.mouse, (std::vector<std::string>{"click 3 4 0", "drag 3 4 0"}));
    // Outside a gesture the button is already up.
    g.mouse.clear();
    // t_wpoint holds v first, so {7, 8} is logged as h 8, v 7.
    wind_drag(painter_drag, owner, t_wpoint{7, 8});
    EXPECT_EQ(g.mouse, std::vector<std::string>{"drag 8 7 0"});
    // A click that starts no drag drops the points.
    g.mouse.clear();
    g.drag_on_click = false;
    ASSERT_TRUE(play_gesture(owner, 0, {{1, 1}, {2, 2}}));
    EXPECT_EQ(g.mouse, std::vector<std::string>{"click 1 1 0"});
}

TEST_F(WindowTest, GesturesNeedAShownWindowAndAPoint) {
    std::string why;
    EXPECT_FALSE(play_gesture(owner, 0, {{1, 1}}, &why));
    EXPECT_EQ(why, "the object has no window");
    t_wind* w = wind_new(owner, 0, 0, 50, 50);
    EXPECT_FALSE(play_gesture(owner, 0, {{1, 1}}, &why));
    EXPECT_EQ(why, "the object's window is hidden");
    wind_vis(w);
    EXPECT_FALSE(play_gesture(owner, 0, {}, &why));
    EXPECT_TRUE(g.mouse.empty());
    // A newly made painter has no window yet, so there is nothing to resize.
    EXPECT_FALSE(resize_window(make("painter"), 5, 5, &why));

    t_object* mute = make("mute");
    wind_vis(wind_new(mute, 0, 0, 5, 5));
    // Success depends on the window, not on a handler: mute has none, yet both calls return true
    // and only the painter's double click is counted.
    EXPECT_TRUE(play_gesture(mute, 0, {{1, 1}}));
    EXPECT_TRUE(double_click(mute));
    EXPECT_TRUE(double_click(owner));
    EXPECT_EQ(g.dblclicks, 1);
    EXPECT_FALSE(double_click(nullptr));
}

// ---------------------------------------------------------------------------
// PNG

std::string read_file(const std::string& path) {
    // Binary mode, since a PNG contains line-end bytes that text mode may translate. A file that
    // can't be opened reads as an empty string.
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

uint32_t be32(const std::string& s, size_t at) {
    // Each char goes through uint8_t first: where char is signed, a byte of 0x80 or more would
    // otherwise spread ones over the higher bits.
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}

TEST_F(WindowTest, SavesAnRgbPng) {
    std::string why;
    const std::string path = std::string(ORVANE_BINARY_DIR) + "/window_test.png";
    EXPECT_FALSE(save_window_png(owner, path, &why));
    EXPECT_EQ(why, "the object has no window");
    canvas(37, 21);
    const t_wrect all = {0, 0, 21, 37};
    PaintOval(&all);
    ASSERT_TRUE(save_window_png(owner, path, &why)) << why;
    const std::string png = read_file(path);
    // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, checksum 4),
    // so the fixed offsets below are within the string.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(png, 16), 37u);
    EXPECT_EQ(be32(png, 20), 21u);
    EXPECT_EQ(png[24], 8);   // bits per channel
    EXPECT_EQ(png[25], 2);   // RGB
    // The closing chunk has no data, so its type is followed by just the 4 checksum bytes and
    // starts 8 bytes before the end.
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
    std::remove(path.c_str());

    // The owner has a window by now, so this failure comes from the path, and the message must
    // name it.
    EXPECT_FALSE(save_window_png(owner, "/nonexistent-folder/x.png", &why));
    EXPECT_NE(why.find("can't write /nonexistent-folder/x.png"), std::string::npos);
}

}  // namespace
