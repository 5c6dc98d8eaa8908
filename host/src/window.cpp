// Windows: software framebuffers owned by objects, the current drawing port,
// the mouse gestures the host program plays into a window, and the drawing
// calls (rectangles, ovals, lines) that clip to the framebuffer.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "calls.h"
#include "host_impl.h"
#include "orvane/embed_window.h"
#include "orvane/window.h"
#include "window_impl.h"

// Keeps each window as an in-memory framebuffer and draws into whichever port is current. A window
// is opened for a live object, registered in one process-wide layer, and made current through its
// embedded port; the drawing calls then take the colour and pen from that port and clip to its
// window. Pointers handed in by callers are looked up in the layer's sets before use, and stale
// ones do nothing or draw a complaint. Showing or resizing a visible window asks the owner's
// "update" method to redraw. Played mouse points are parked in the layer, where a drag started by
// the "click" method consumes them.
struct t_wport {
    t_wind* win = nullptr;
    uint32_t fore = 0;      // 0xRRGGBB
    int pen_h = 0;
    int pen_v = 0;
};

// The address of the embedded port is handed out as the port handle, so a window must stay where
// it was allocated until it closes; the layer holds it by unique_ptr for that reason. From opening
// on, pixels holds exactly width * height entries, and both sides lie in 1 to kMaxSide.
struct t_wind {
    uint64_t owner_serial = 0;
    void* owner = nullptr;
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    std::string title;
    bool visible = false;
    std::vector<uint32_t> pixels;   // row by row
    t_wport port;
};

namespace orvane {

namespace {

constexpr int kMaxSide = 4096;
constexpr uint32_t kWhite = 0xFFFFFF;

// A gesture being played: the mouse points still to come and the last one
// the object was told about.
struct Gesture {
    bool active = false;
    bool dragged = false;     // a drag has used the points
    std::vector<t_wpoint> rest;
    t_wpoint last{};
};

// The window layer of the one host.  Like the host, it lives as long as the
// process.
struct WindowLayer {
    std::map<uint64_t, std::unique_ptr<t_wind>> windows;   // in opening order
    // Same windows as the map above, kept as bare addresses so that a caller's pointer can be
    // tested without reading through it. The map, this set and ports must change together.
    std::unordered_set<const t_wind*> open;
    std::unordered_set<const t_wport*> ports;
    t_wport* current = nullptr;
    uint64_t next = 1;
    Gesture gesture;
};

// Allocated once and never deleted, so no destructor tears the windows down at process exit.
WindowLayer& layer() {
    static WindowLayer* l = new WindowLayer();
    return *l;
}

// A reversed or empty rectangle still yields one pixel: left 200 and right 100 give -100, which
// becomes 1. The upper bound limits a framebuffer to 4096 * 4096 pixels.
int clamp_side(long v) { return int(std::clamp<long>(v, 1, kMaxSide)); }
// Saturates where a plain cast would wrap: 40000 becomes 32767.
short to_short(long v) { return short(std::clamp<long>(v, -32768, 32767)); }

bool is_open(const t_wind* w) { return w && layer().open.count(w); }

// The membership test repeats on each call, so a port whose window has closed is never returned.
t_wport* current_port() {
    WindowLayer& l = layer();
    return l.current && l.ports.count(l.current) ? l.current : nullptr;
}

// Keeps the overlap at the top left and leaves the rest white: going from 4 by 2 to 3 by 3 copies
// three pixels of each of two rows and adds a white row. Both sizes must already be clamped. The
// copy strides through the old buffer by w->width, so the fields may change only after it.
void resize_pixels(t_wind* w, int width, int height) {
    std::vector<uint32_t> px(size_t(width) * size_t(height), kWhite);
    const int cw = std::min(width, w->width), ch = std::min(height, w->height);
    for (int v = 0; v < ch; ++v)
        std::copy_n(w->pixels.begin() + ptrdiff_t(v) * w->width, cw, px.begin() + ptrdiff_t(v) * width);
    w->pixels = std::move(px);
    w->width = width;
    w->height = height;
}

// The port is unregistered first, because erasing the map entry destroys the window and the port
// inside it. The pointer is dead once this returns.
void close_window(t_wind* w) {
    WindowLayer& l = layer();
    if (l.current == &w->port) l.current = nullptr;
    l.ports.erase(&w->port);
    l.open.erase(w);
    for (auto it = l.windows.begin(); it != l.windows.end(); ++it)
        if (it->second.get() == w) {
            l.windows.erase(it);
            return;
        }
}

HostObject* live_object(const void* x) {
    HostObject* ho = host_impl().find_object(x);
    return ho && ho->x == x && !ho->freeing ? ho : nullptr;
}

// The object's window: the last one it opened that is still open.
t_wind* window_for(const t_object* x) {
    HostObject* ho = live_object(x);
    if (!ho) return nullptr;
    auto& ws = layer().windows;
    for (auto it = ws.rbegin(); it != ws.rend(); ++it)
        if (it->second->owner_serial == ho->serial) return it->second.get();
    return nullptr;
}

// A host-only method of the object's class, if it registered one.
const t_routine* host_method(HostObject* ho, const char* selector) {
    const MethodEntry* m = ho->cls->find(selector);
    return m && m->cant() ? &m->routine : nullptr;
}

void deliver_update(void* x, t_symbol*, long, t_atom*) {
    // Looked up again because the object may have been freed between the request and the delivery.
    HostObject* ho = live_object(x);
    if (!ho) return;
    if (const t_routine* fn = host_method(ho, "update")) call_if<>(*fn, x);
}

// "update" in main context: now when already there, else when the scheduler
// hands over.  Dropped if the object goes first.
void ask_update(t_wind* w) {
    if (live_object(w->owner)) defer(w->owner, deliver_update, nullptr, 0, nullptr);
}

// ---- rasterising

void fill_span(t_wport* p, int v, int h0, int h1) {
    t_wind* w = p->win;
    if (v < 0 || v >= w->height) return;
    h0 = std::max(h0, 0);
    h1 = std::min(h1, w->width - 1);
    if (h0 > h1) return;
    std::fill_n(w->pixels.begin() + ptrdiff_t(v) * w->width + h0, h1 - h0 + 1, p->fore);
}

void plot(t_wport* p, long h, long v) {
    t_wind* w = p->win;
    if (h < 0 || v < 0 || h >= w->width || v >= w->height) return;
    w->pixels[size_t(v) * size_t(w->width) + size_t(h)] = p->fore;
}

// Division in C++ truncates toward zero, which would shift spans at negative coordinates; this
// rounds down, so -1 gives -1 rather than 0.
long floor_div2(long a) { return a >= 0 ? a / 2 : -((-a + 1) / 2); }
long ceil_div2(long a) { return -floor_div2(-a); }

// The pixels of row v inside the oval of r: a pixel is inside when its centre
// is inside or on the ellipse inscribed in r.  False for an empty row.
bool oval_span(const t_wrect& r, long v, long& h0, long& h1) {
    const long W = long(r.right) - r.left, H = long(r.bottom) - r.top;
    if (W <= 0 || H <= 0) return false;
    // With dx = 2h + 1 - (left + right) and dy = 2v + 1 - (top + bottom), the
    // pixel is inside when dx² H² + dy² W² <= W² H².
    const long dy = 2 * v + 1 - (long(r.top) + r.bottom);
    // Rows beyond the ellipse leave here, which also keeps bound from going negative before the
    // square root.
    if (dy < -H || dy > H) return false;
    using i128 = __int128;
    // With sides near 65535 the product W² H² comes close to 2^64, too large for a signed 64-bit
    // integer.
    const i128 bound = i128(W) * W * (i128(H) * H - i128(dy) * dy);   // dx² H² <= bound
    const i128 H2 = i128(H) * H;
    // The floating-point root is only a first guess; the two loops below settle k exactly in
    // integers, so rounding cannot move the edge by a pixel.
    long k = long(std::sqrt(static_cast<long double>(bound) / static_cast<long double>(H2)));
    while (k > 0 && i128(k) * k * H2 > bound) --k;
    while (i128(k + 1) * (k + 1) * H2 <= bound) ++k;
    const long sx = long(r.left) + r.right - 1;
    h0 = ceil_div2(sx - k);
    h1 = floor_div2(sx + k);
    return h0 <= h1;
}

// The rows of r that are also rows of the framebuffer.
bool clip_rows(const t_wind* w, const t_wrect& r, long& v0, long& v1) {
    v0 = std::max<long>(r.top, 0);
    v1 = std::min<long>(long(r.bottom) - 1, w->height - 1);
    return v0 <= v1;
}

void paint_oval(t_wport* p, const t_wrect& r) {
    long v0, v1, h0, h1;
    if (!clip_rows(p->win, r, v0, v1)) return;
    // Limiting the ends to -1 and kMaxSide keeps them outside any framebuffer, so the conversion
    // to int changes no visible pixel.
    for (long v = v0; v <= v1; ++v)
        if (oval_span(r, v, h0, h1)) fill_span(p, int(v), int(std::max<long>(h0, -1)), int(std::min<long>(h1, kMaxSide)));
}

// Draws each row as the part of the filled span not covered by the interior. In the 4 by 4 oval,
// row 1 spans 0 to 3 and row 0 above it 1 to 2, so the interior is 1 to 2 and only columns 0 and 3
// are painted. Neighbour rows are computed unclipped, so an oval cut by the framebuffer edge gets
// no false outline there.
void frame_oval(t_wport* p, const t_wrect& r) {
    long v0, v1;
    if (!clip_rows(p->win, r, v0, v1)) return;
    for (long v = v0; v <= v1; ++v) {
        long a, b, au, bu, ad, bd;
        if (!oval_span(r, v, a, b)) continue;
        // Inside pixels whose four neighbours are all inside are not outline.
        long i0 = a + 1, i1 = b - 1;
        if (oval_span(r, v - 1, au, bu) && oval_span(r, v + 1, ad, bd)) {
            i0 = std::max({i0, au, ad});
            i1 = std::min({i1, bu, bd});
        } else {
            i0 = b + 1;   // no interior on this row
        }
        auto span = [&](long x0, long x1) {
            if (x0 <= x1) fill_span(p, int(v), int(std::max<long>(x0, -1)), int(std::min<long>(x1, kMaxSide)));
        };
        if (i0 > i1) {
            span(a, b);
        } else {
            span(a, i0 - 1);
            span(i1 + 1, b);
        }
    }
}

}  // namespace

void close_windows_of(uint64_t owner_serial) {
    // Collected first, because close_window erases from the map this loop walks.
    std::vector<t_wind*> mine;
    for (auto& [n, w] : layer().windows)
        if (w->owner_serial == owner_serial) mine.push_back(w.get());
    for (t_wind* w : mine) close_window(w);
}

// ---------------------------------------------------------------------------
// Palettes

struct PaletteRec {
    long id;
    std::vector<t_wrgb> entries;
};

namespace {

// Palette 300, by role where a class gives its entries one.
const PaletteRec& palette_300() {
    static const PaletteRec p{
        300,
        {
            {0xFFFF, 0xFFFF, 0xFFFF},   // 0 white
            {0x0000, 0x0000, 0x0000},   // 1 black
            {0x2020, 0x2424, 0x2C2C},   // 2 background
            {0x3C3C, 0x6464, 0x9696},   // 3 ball
            {0xC8C8, 0xD2D2, 0xE0E0},   // 4 ball outline
            {0xE8E8, 0x4040, 0x2C2C},   // 5 north, front
            {0x8C8C, 0x2A2A, 0x2020},   // 6 north, back
            {0xF0F0, 0xC4C4, 0x3030},   // 7 south, front
            {0x9090, 0x7474, 0x2020},   // 8 south, back
            {0xF4F4, 0xF4F4, 0xF4F4},   // 9 equator, front
            {0x8C8C, 0x9C9C, 0xB4B4},   // 10 equator, back
            {0x4040, 0xC0C0, 0x6060},   // 11 and on: user points
            {0x2020, 0x7878, 0x3838},
            {0xF0F0, 0x8C8C, 0x2828},
            {0x9C9C, 0x5454, 0x1818},
            {0xD0D0, 0x5050, 0xC8C8},
            {0x7C7C, 0x2C2C, 0x7878},
            {0x4040, 0xD0D0, 0xD8D8},
            {0x2424, 0x7878, 0x7C7C},
            {0xC8C8, 0xE0E0, 0x4040},
            {0x7878, 0x8686, 0x2828},
            {0xFFFF, 0x7878, 0x9090},
            {0xA0A0, 0x4444, 0x5858},
            {0x8888, 0x7070, 0xF0F0},
            {0x4C4C, 0x3C3C, 0x9494},
            {0xE0E0, 0xE0E0, 0xA0A0},
            {0x8C8C, 0x8C8C, 0x5C5C},
            {0x6060, 0xA0A0, 0xFFFF},
            {0x3434, 0x6060, 0xA0A0},
            {0xFFFF, 0xB0B0, 0xFFFF},
            {0xA0A0, 0x7070, 0xA0A0},
            {0xB0B0, 0xB0B0, 0xB0B0},
        }};
    return p;
}

}  // namespace

bool has_builtin_palette(long id) { return id == palette_300().id; }

// Keeps the high byte of each 16-bit channel: 0x3C3C, 0x6464, 0x9696 becomes 0x3C6496.
uint32_t pixel_of(const t_wrgb& c) {
    return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | uint32_t(c.blue >> 8);
}

// ---------------------------------------------------------------------------
// The host program's side

uint32_t WindowView::pixel(int h, int v) const {
    if (h < 0 || v < 0 || h >= width || v >= height) return 0;
    return pixels[size_t(v) * size_t(width) + size_t(h)];
}

std::optional<WindowView> window_of(const t_object* x) {
    t_wind* w = window_for(x);
    if (!w) return std::nullopt;
    WindowView view;
    view.title = w->title;
    view.visible = w->visible;
    view.width = w->width;
    view.height = w->height;
    view.pixels = w->pixels;
    return view;
}

bool resize_window(t_object* x, int width, int height, std::string* why) {
    t_wind* w = window_for(x);
    if (!w) {
        if (why) *why = "the object has no window";
        return false;
    }
    resize_pixels(w, clamp_side(width), clamp_side(height));
    if (w->visible) {
        Host::Impl& h = host_impl();
        Context saved = h.context;
        // Posing as main context makes the update run before this returns; the caller's context is
        // put back afterwards.
        h.context = Context::main;
        ask_update(w);
        h.context = saved;
    }
    return true;
}

// Succeeds even when the class has no host-only "dblclick" method; only a missing object is a
// failure.
bool double_click(t_object* x, std::string* why) {
    HostObject* ho = live_object(x);
    if (!ho) {
        if (why) *why = "no such object";
        return false;
    }
    if (const t_routine* fn = host_method(ho, "dblclick")) {
        Host::Impl& h = host_impl();
        Context saved = h.context;
        h.context = Context::main;
        call_if<>(*fn, x);
        h.context = saved;
    }
    return true;
}

bool play_gesture(t_object* x, long modifiers, const std::vector<MousePoint>& points, std::string* why) {
    auto fail = [&](const char* text) {
        if (why) *why = text;
        return false;
    };
    WindowLayer& l = layer();
    t_wind* w = window_for(x);
    if (!w) return fail("the object has no window");
    if (!w->visible) return fail("the object's window is hidden");
    if (points.empty()) return fail("a gesture needs at least one point");
    // There is one gesture slot for the whole layer, so a "click" method that plays another
    // gesture is refused.
    if (l.gesture.active) return fail("a gesture is already being played");

    std::vector<t_wpoint> pts;
    // t_wpoint takes the vertical coordinate first.
    for (const MousePoint& p : points) pts.push_back(t_wpoint{to_short(p.v), to_short(p.h)});
    HostObject* ho = live_object(x);
    const t_routine* click = host_method(ho, "click");
    if (!click) return true;   // nothing listens to the mouse

    // The first point is the press itself and goes to "click"; the others wait for host_wind_drag
    // to take them.
    l.gesture = Gesture{true, false, std::vector<t_wpoint>(pts.begin() + 1, pts.end()), pts[0]};
    Host::Impl& h = host_impl();
    Context saved = h.context;
    h.context = Context::main;
    call_if<t_wpoint, long>(*click, x, pts[0], modifiers);
    h.context = saved;
    // Cleared once "click" returns, so points no drag used are dropped and a later drag finds no
    // gesture.
    l.gesture = Gesture{};
    return true;
}

}  // namespace orvane

using namespace orvane;

// ---------------------------------------------------------------------------
// Windows

t_wind* wind_new(void* owner, short left, short top, short right, short bottom) {
    HostObject* ho = live_object(owner);
    if (!ho) {
        host_impl().host_complaint("wind_new: the owner is not an object");
        return nullptr;
    }
    WindowLayer& l = layer();
    auto w = std::make_unique<t_wind>();
    w->owner_serial = ho->serial;
    ho->opened_window = true;
    w->owner = owner;
    w->left = left;
    w->top = top;
    w->width = clamp_side(long(right) - left);
    w->height = clamp_side(long(bottom) - top);
    w->pixels.assign(size_t(w->width) * size_t(w->height), kWhite);
    w->port.win = w.get();
    // Taken before the move below empties w; the window itself stays at this address.
    t_wind* raw = w.get();
    l.open.insert(raw);
    l.ports.insert(&raw->port);
    l.windows.emplace(l.next++, std::move(w));
    return raw;
}

void wind_settitle(t_wind* w, const char* title) {
    if (is_open(w)) w->title = title ? title : "";
}

void wind_vis(t_wind* w) {
    if (!is_open(w) || w->visible) return;
    w->visible = true;
    ask_update(w);
}

void wind_invis(t_wind* w) {
    if (is_open(w)) w->visible = false;
}

void wind_close(t_wind* w) {
    if (!w) return;
    if (!is_open(w)) {
        host_impl().host_complaint("wind_close: not an open window");
        return;
    }
    close_window(w);
}

// The far edges come from the framebuffer size, so clamping done at opening or resizing shows
// here. They saturate as well: left 32000 with width 1000 reports right as 32767.
void wind_getrect(t_wind* w, t_wrect* r) {
    if (!r) return;
    if (!is_open(w)) {
        *r = t_wrect{0, 0, 0, 0};
        return;
    }
    *r = t_wrect{to_short(w->top), to_short(w->left), to_short(long(w->top) + w->height),
                to_short(long(w->left) + w->width)};
}

void wind_setrect(t_wind* w, const t_wrect* r) {
    if (!is_open(w) || !r) return;
    w->left = r->left;
    w->top = r->top;
    resize_pixels(w, clamp_side(long(r->right) - r->left), clamp_side(long(r->bottom) - r->top));
}

// Returns the earlier port so that the caller can restore it with SetPort. A window that is not
// open leaves the current port unchanged, whereas SetPort with an unknown port clears it.
t_wport* wind_setport(t_wind* w) {
    WindowLayer& l = layer();
    t_wport* previous = current_port();
    if (is_open(w)) l.current = &w->port;
    return previous;
}

// Plays the parked points synchronously: one call with the button down per change of position,
// then exactly one with it up at the last position. After a press at (10, 10), the points (10, 10)
// and (12, 10) give (12, 10) down, then (12, 10) up.
void host_wind_drag(const t_callback& fn, void* arg, t_wpoint start) {
    if (!fn.fn) return;
    auto call = [&fn, arg](t_wpoint p, short button_down) {
        reinterpret_cast<void (*)(erased, void*, t_wpoint, short)>(fn.caller)(fn.fn, arg, p, button_down);
    };
    Gesture& g = layer().gesture;
    if (!g.active || g.dragged) {
        // No mouse movement to come: the button is already up.
        call(start, 0);
        return;
    }
    // Set before any callback runs, so a drag started from inside one takes the branch above and
    // gets only its release.
    g.dragged = true;
    std::vector<t_wpoint> rest = std::move(g.rest);
    t_wpoint last = g.last;
    for (const t_wpoint& p : rest) {
        if (p.h == last.h && p.v == last.v) continue;
        last = p;
        call(p, 1);
    }
    call(last, 0);
}

// ---------------------------------------------------------------------------
// Drawing

t_wport* GetPort(void) { return current_port(); }

void SetPort(t_wport* port) {
    WindowLayer& l = layer();
    l.current = port && l.ports.count(port) ? port : nullptr;
}

void RGBForeColor(const t_wrgb* c) {
    t_wport* p = current_port();
    if (p && c) p->fore = pixel_of(*c);
}

void PaintRect(const t_wrect* r) {
    t_wport* p = current_port();
    if (!p || !r) return;
    long v0, v1;
    if (!clip_rows(p->win, *r, v0, v1)) return;
    // The right edge is exclusive while fill_span's is inclusive, hence the - 1.
    for (long v = v0; v <= v1; ++v) fill_span(p, int(v), std::max<int>(r->left, -1), int(r->right) - 1);
}

void PaintOval(const t_wrect* r) {
    t_wport* p = current_port();
    if (p && r) paint_oval(p, *r);
}

void FrameOval(const t_wrect* r) {
    t_wport* p = current_port();
    if (p && r) frame_oval(p, *r);
}

void StdOval(unsigned char verb, const t_wrect* r) {
    if (verb == 0) FrameOval(r);
    else if (verb == 1) PaintOval(r);
}

void MoveTo(short h, short v) {
    if (t_wport* p = current_port()) {
        p->pen_h = h;
        p->pen_v = v;
    }
}

// From (0, 0) to (3, 1), dx = 3, dy = -1 and err starts at 2; the plotted pixels are (0, 0), (1,
// 0), (2, 1) and (3, 1). Each pixel is clipped separately, so a line starting outside the
// framebuffer keeps its slope. Equal ends plot one pixel, and the pen finishes at the new point.
void LineTo(short h, short v) {
    t_wport* p = current_port();
    if (!p) return;
    // Bresenham, both ends included.
    long x = p->pen_h, y = p->pen_v;
    const long x1 = h, y1 = v;
    const long dx = std::labs(x1 - x), dy = -std::labs(y1 - y);
    const long sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
    long err = dx + dy;
    for (;;) {
        plot(p, x, y);
        if (x == x1 && y == y1) break;
        const long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    p->pen_h = h;
    p->pen_v = v;
}

// ---------------------------------------------------------------------------
// Palettes

struct t_wpalette {
    const PaletteRec* rec;
};

// Each successful call returns the same static handle, which lets the functions below recognise a
// valid palette by comparing pointers.
t_wpalette* GetNewPalette(short id) {
    if (!has_builtin_palette(id)) return nullptr;
    static t_wpalette handle{&palette_300()};
    return &handle;
}

void DetachResource(t_wpalette* p) {
    if (p && p != GetNewPalette(300)) host_impl().host_complaint("DetachResource: not a resource");
}

long palette_size(const t_wpalette* p) {
    return p == GetNewPalette(300) ? long(palette_300().entries.size()) : 0;
}

// The output is set to black first, so an unknown palette or an index out of range yields black.
void GetEntryColor(const t_wpalette* p, short index, t_wrgb* out) {
    if (!out) return;
    *out = t_wrgb{0, 0, 0};
    if (p != GetNewPalette(300)) return;
    const auto& e = palette_300().entries;
    if (index >= 0 && size_t(index) < e.size()) *out = e[size_t(index)];
}
