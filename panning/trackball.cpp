// Trackball: a sphere shown in a window of its own, turned with the mouse or
// by messages.  It carries fixed reference points (the poles, a ring near each
// pole, the equator) and up to nine user points.  Every turn is applied to all
// the points; the object then sends the step rotation, as three angles and as
// a matrix, and the north pole and the user points in the user's base, so that
// another Trackball or any matrix consumer can follow.
//
// Axes of the sphere: x to the right of the window, y up, z toward the viewer;
// a point is on the front side when z > 0.
//
// The orientation lives in the point positions themselves: the rotation member
// only ever holds the last step.  Drawing runs in main context only; handlers
// that may run in the scheduler hand their erase and redraw over with defer.
// What was drawn is remembered spot by spot, so an erase that runs after the
// points have moved still removes the spots that are on the screen.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "orvane/common.h"

namespace {

struct Vec3 {
    float x, y, z;
};

// Stored column by column: m[0..2] is the first column.
struct Mat3x3 {
    float m[9];
};

constexpr Mat3x3 identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

struct Track_Pt {
    Vec3 pos;
    short size;      // half the side of the drawn spot, in pixels
    short verb;      // its low byte is the oval drawing verb (1 = paint)
    short color;     // palette entry on the front side; the back side uses the next one
    char visible;
};

// A spot as it was drawn, with its line from the centre for a user point.
struct Drawn_Spot {
    bool on;
    bool line;
    unsigned char verb;
    t_wrect rect;
    short from_h, from_v, to_h, to_v;
};

// Point numbers: north pole, south pole, north ring (8), south ring (8),
// equator (16), user points 1 to 10.
enum {
    NORTH = 0,
    SOUTH = 1,
    NORTH_RING = 2,
    SOUTH_RING = 10,
    EQUATOR = 18,
    USER = 34,
    N_POINTS = 44,
    N_USER = 10,
    RING = 8,
    N_EQUATOR = 16,
};

// User points 1 to 9 are reachable by messages and sent; the record keeps
// room for ten.
constexpr long LAST_USER = 9;
constexpr long SENT_VALUES = 3 * (1 + LAST_USER);

// Palette entries by role.
enum {
    COLOR_BACKGROUND = 2,
    COLOR_BALL = 3,   // also the colour that erases a spot
    COLOR_OUTLINE = 4,
    COLOR_NORTH = 5,
    COLOR_SOUTH = 7,
    COLOR_EQUATOR = 9,
    COLOR_USER_HIDDEN = 3,
    COLOR_USER_BASE = 10,   // user point n without a colour: n + 10
};

constexpr short WINDOW_SIDE = 182;
constexpr int32_t RADIUS_START = 90;
constexpr int32_t RADIUS_MIN = 30;
constexpr int32_t RADIUS_MAX = 270;

// Degrees to radians: the platform's pi rounded to a 32-bit float, divided by
// 180 in double precision.
constexpr double k_deg = double(3.1415927f) / 180.0;

struct t_track {
    t_object t_ob;
    t_wind* t_window;
    char t_title[32];
    t_wrect t_backgrd;
    t_wrect t_ball;
    t_wrect t_outline;
    short t_centre_v;
    short t_centre_h;
    float t_zoom_dist;         // mouse distance from the centre at the last zoom step
    int32_t t_radius;          // ball radius in pixels
    void* t_out_list;          // outlet 0
    void* t_out_rotate;        // outlet 1
    void* t_out_matrix;        // outlet 2
    Vec3 t_outvec[1 + N_USER];     // B . north pole, then B . user points
    t_atom t_outatoms[3 * (1 + N_USER)];
    short t_last_v;
    short t_last_h;
    Mat3x3 t_base;             // the inverse of the user's base
    Mat3x3 t_base_user;        // the user's base: its vectors as columns
    Mat3x3 t_rot;              // the last step rotation
    Track_Pt t_pt[N_POINTS];
    Drawn_Spot t_drawn[N_POINTS];
};

t_class* track_class;
t_wpalette* track_palette;   // palette 300, for every Trackball of the process

// ---------------------------------------------------------------------------
// Matrices and vectors, in single precision

// M := Rx(a) . Ry(b) . Rz(c).  The sines, cosines and products are taken in
// double precision and rounded; member 6 is the single-precision sine of b.
void compute_mat_rot(Mat3x3& M, float a, float b, float c) {
    const double ca = std::cos(double(a)), sa = std::sin(double(a));
    const double cb = std::cos(double(b)), sb = std::sin(double(b));
    const double cc = std::cos(double(c)), sc = std::sin(double(c));
    M.m[0] = float(cb * cc);
    M.m[1] = float(sa * sb * cc + ca * sc);
    M.m[2] = float(-ca * sb * cc + sa * sc);
    M.m[3] = float(-cb * sc);
    M.m[4] = float(-sa * sb * sc + ca * cc);
    M.m[5] = float(ca * sb * sc + sa * cc);
    M.m[6] = std::sin(b);
    M.m[7] = float(-sa * cb);
    M.m[8] = float(ca * cb);
}

// out := M . v; v and out may be the same.
void Prod_Mat3x3_Vec3(const Mat3x3& M, const Vec3& v, Vec3& out) {
    const float x = v.x, y = v.y, z = v.z;
    out.x = M.m[0] * x + M.m[3] * y + M.m[6] * z;
    out.y = M.m[1] * x + M.m[4] * y + M.m[7] * z;
    out.z = M.m[2] * x + M.m[5] * y + M.m[8] * z;
}

float Det_Mat3x3(const Mat3x3& M) {
    const float* m = M.m;
    return m[0] * m[4] * m[8] + m[7] * m[3] * m[2] + m[1] * m[6] * m[5] - m[2] * m[4] * m[6] -
           m[8] * m[3] * m[1] - m[5] * m[0] * m[7];
}

// M := its inverse (the adjugate over the determinant); false, M unchanged,
// when the determinant is 0.
bool Inv_Mat3x3(Mat3x3& M) {
    const float d = Det_Mat3x3(M);
    if (d == 0) return false;
    const float a = M.m[0], b = M.m[3], c = M.m[6];
    const float e = M.m[1], f = M.m[4], g = M.m[7];
    const float h = M.m[2], i = M.m[5], j = M.m[8];
    const Mat3x3 inv = {{(f * j - g * i) / d, (g * h - e * j) / d, (e * i - f * h) / d,
                         (c * i - b * j) / d, (a * j - c * h) / d, (b * h - a * i) / d,
                         (b * g - c * f) / d, (c * e - a * g) / d, (a * f - b * e) / d}};
    M = inv;
    return true;
}

void Norm_Vec3(Vec3& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len > 0) {
        v.x /= len;
        v.y /= len;
        v.z /= len;
    }
}

// An angle in degrees as the 32-bit radians the rotations take.
float radians(double degrees) { return float(degrees * k_deg); }

// ---------------------------------------------------------------------------
// Points

void set_point(Track_Pt& p, Vec3 pos, short size, short color, bool visible) {
    p.pos = pos;
    p.size = size;
    p.verb = 1;
    p.color = color;
    p.visible = visible ? 1 : 0;
}

// Every point back to its place: each ring point and each equator point is
// the previous one turned about z.  The step rotation starts at the identity.
void init_allpt(t_track* x) {
    Mat3x3 work;
    set_point(x->t_pt[NORTH], {0, 0, 1}, 4, COLOR_NORTH, true);
    set_point(x->t_pt[SOUTH], {0, 0, -1}, 3, COLOR_SOUTH, true);

    Vec3 v = x->t_pt[NORTH].pos;
    compute_mat_rot(work, 0, radians(10), 0);
    Prod_Mat3x3_Vec3(work, v, v);
    compute_mat_rot(work, 0, 0, radians(45));
    for (int i = 0; i < RING; ++i) {
        if (i) Prod_Mat3x3_Vec3(work, v, v);
        set_point(x->t_pt[NORTH_RING + i], v, 1, COLOR_NORTH, true);
    }

    v = x->t_pt[SOUTH].pos;
    compute_mat_rot(work, 0, radians(7.5), 0);
    Prod_Mat3x3_Vec3(work, v, v);
    compute_mat_rot(work, 0, 0, radians(45));
    for (int i = 0; i < RING; ++i) {
        if (i) Prod_Mat3x3_Vec3(work, v, v);
        set_point(x->t_pt[SOUTH_RING + i], v, 1, COLOR_SOUTH, true);
    }

    v = {1, 0, 0};
    compute_mat_rot(work, 0, 0, radians(22.5));
    for (int i = 0; i < N_EQUATOR; ++i) {
        if (i) Prod_Mat3x3_Vec3(work, v, v);
        set_point(x->t_pt[EQUATOR + i], v, 1, COLOR_EQUATOR, true);
    }

    for (int n = 0; n < N_USER; ++n) set_point(x->t_pt[USER + n], {1, 0, 0}, 1, COLOR_USER_HIDDEN, false);
    x->t_rot = identity;
}

void rotate_allpt(t_track* x) {
    for (Track_Pt& p : x->t_pt) Prod_Mat3x3_Vec3(x->t_rot, p.pos, p.pos);
}

void fill_outatoms(t_track* x) {
    for (int n = 0; n <= N_USER; ++n) {
        atom_setfloat(&x->t_outatoms[3 * n + 0], x->t_outvec[n].x);
        atom_setfloat(&x->t_outatoms[3 * n + 1], x->t_outvec[n].y);
        atom_setfloat(&x->t_outatoms[3 * n + 2], x->t_outvec[n].z);
    }
}

// Sends the north pole and user points 1 to 9 in the user's base on outlet 0.
// The user points and the send are bracketed with lockout_set; the pole is
// computed inside the bracket in a drag step and before it elsewhere.
void track_output(t_track* x, bool pole_inside) {
    if (!pole_inside) Prod_Mat3x3_Vec3(x->t_base, x->t_pt[NORTH].pos, x->t_outvec[0]);
    const long kept = lockout_set(1);
    if (pole_inside) Prod_Mat3x3_Vec3(x->t_base, x->t_pt[NORTH].pos, x->t_outvec[0]);
    for (int n = 1; n <= N_USER; ++n) {
        const Track_Pt& p = x->t_pt[USER + n - 1];
        if (p.visible) Prod_Mat3x3_Vec3(x->t_base, p.pos, x->t_outvec[n]);
    }
    fill_outatoms(x);
    outlet_list(x->t_out_list, nullptr, SENT_VALUES, x->t_outatoms);
    lockout_set(kept);
}

// "matrix_rot" with the rotation, or its "set" form that updates a display
// without passing the value on.
void send_matrix(t_track* x, bool set_form) {
    t_atom av[10];
    int n = 0;
    if (set_form) atom_setsym(&av[n++], gensym("matrix_rot"));
    for (float f : x->t_rot.m) atom_setfloat(&av[n++], f);
    outlet_anything(x->t_out_matrix, gensym(set_form ? "set" : "matrix_rot"), n, av);
}

// ---------------------------------------------------------------------------
// Drawing, always in main context

void set_color(long index) {
    t_wrgb c;
    GetEntryColor(track_palette, short(std::clamp<long>(index, -32768, 32767)), &c);
    RGBForeColor(&c);
}

short to_short(long v) { return short(std::clamp<long>(v, -32768, 32767)); }

// A spot coordinate: truncated toward zero and kept well inside the 16-bit
// range, so that the spot's rectangle never wraps.
short spot_coord(float f) { return short(std::clamp<int32_t>(saturate_int32(f), -30000, 30000)); }

// Makes the window's port current; false (drawing nothing) without a window.
bool begin_drawing(t_track* x, t_wport** previous) {
    if (!x->t_window) return false;
    *previous = wind_setport(x->t_window);
    return true;
}

void end_drawing(t_wport* previous) { SetPort(previous); }

// Point i on side s (-1 back, +1 front), with the line from the centre for a
// user point.
void xyz2spot(t_track* x, int i, int s) {
    const Track_Pt& p = x->t_pt[i];
    if (!p.visible || !(float(s) * p.pos.z > 0)) return;
    const long q = p.size;
    const short h = spot_coord(float(x->t_radius - q) * p.pos.x + float(x->t_centre_h));
    const short v = spot_coord(float(q - x->t_radius) * p.pos.y + float(x->t_centre_v));
    Drawn_Spot& d = x->t_drawn[i];
    d.on = true;
    d.line = i >= USER;
    d.verb = (unsigned char)(p.verb & 0xFF);
    d.rect = t_wrect{to_short(v - q), to_short(h - q), to_short(v + q), to_short(h + q)};
    d.from_h = x->t_centre_h;
    d.from_v = x->t_centre_v;
    d.to_h = h;
    d.to_v = v;
    set_color(s > 0 ? p.color : long(p.color) + 1);
    if (d.line) {
        MoveTo(d.from_h, d.from_v);
        LineTo(d.to_h, d.to_v);
    }
    StdOval(d.verb, &d.rect);
}

// The order in which the points are drawn on one side: the poles, the rings
// pairwise, the equator, the user points.
void trackpt_update_side(t_track* x, int s) {
    xyz2spot(x, SOUTH, s);
    xyz2spot(x, NORTH, s);
    for (int i = 0; i < RING; ++i) {
        xyz2spot(x, NORTH_RING + i, s);
        xyz2spot(x, SOUTH_RING + i, s);
    }
    for (int i = 0; i < N_EQUATOR; ++i) xyz2spot(x, EQUATOR + i, s);
    for (int n = 0; n < N_USER; ++n) xyz2spot(x, USER + n, s);
}

void trackpt_update(t_track* x) {
    t_wport* previous;
    if (!begin_drawing(x, &previous)) return;
    trackpt_update_side(x, -1);
    trackpt_update_side(x, 1);
    end_drawing(previous);
}

void erasespot(t_track* x, int i) {
    Drawn_Spot& d = x->t_drawn[i];
    if (!d.on) return;
    if (d.line) {
        MoveTo(d.from_h, d.from_v);
        LineTo(d.to_h, d.to_v);
    }
    StdOval(d.verb, &d.rect);
    d.on = false;
}

// Paints every spot on the screen over in the ball's colour.
void trackpt_erase(t_track* x) {
    t_wport* previous;
    if (!begin_drawing(x, &previous)) return;
    set_color(COLOR_BALL);
    erasespot(x, NORTH);
    erasespot(x, SOUTH);
    for (int i = 0; i < RING; ++i) {
        erasespot(x, NORTH_RING + i);
        erasespot(x, SOUTH_RING + i);
    }
    for (int i = 0; i < N_EQUATOR; ++i) erasespot(x, EQUATOR + i);
    for (int n = 0; n < N_USER; ++n) erasespot(x, USER + n);
    end_drawing(previous);
}

void draw_Backgrd(t_track* x) {
    set_color(COLOR_BACKGROUND);
    PaintRect(&x->t_backgrd);
}

void draw_Boule(t_track* x) {
    set_color(COLOR_BALL);
    PaintOval(&x->t_ball);
    set_color(COLOR_OUTLINE);
    FrameOval(&x->t_outline);
}

// Squares the window, lays out the ball in it and draws everything.
void trackball_update(t_track* x) {
    if (!x->t_window) return;
    t_wrect r;
    wind_getrect(x->t_window, &r);
    const long side = std::max(long(r.right) - r.left, long(r.bottom) - r.top);
    r.right = to_short(r.left + side);
    r.bottom = to_short(r.top + side);
    wind_setrect(x->t_window, &r);

    const long R = x->t_radius;
    const long c = side / 2;
    x->t_backgrd = t_wrect{0, 0, to_short(side), to_short(side)};
    x->t_centre_h = to_short(c);
    x->t_centre_v = to_short(c);
    x->t_ball = t_wrect{to_short(c - R - 1), to_short(c - R - 1), to_short(c + R + 1), to_short(c + R + 1)};
    x->t_outline = t_wrect{to_short(c - R - 2), to_short(c - R - 2), to_short(c + R + 2), to_short(c + R + 2)};

    t_wport* previous;
    if (!begin_drawing(x, &previous)) return;
    draw_Backgrd(x);
    draw_Boule(x);
    for (Drawn_Spot& d : x->t_drawn) d.on = false;
    trackpt_update_side(x, -1);
    trackpt_update_side(x, 1);
    end_drawing(previous);
}

// The drawing the handlers hand to main context.
void track_erase_deferred(t_track* x, t_symbol* s, long argc, t_atom* argv) { trackpt_erase(x); }
void track_redraw_deferred(t_track* x, t_symbol* s, long argc, t_atom* argv) { trackpt_update(x); }
void track_update_deferred(t_track* x, t_symbol* s, long argc, t_atom* argv) { trackball_update(x); }

void defer_erase(t_track* x) { defer(x, track_erase_deferred, nullptr, 0, nullptr); }
void defer_redraw(t_track* x) { defer(x, track_redraw_deferred, nullptr, 0, nullptr); }

// ---------------------------------------------------------------------------
// Creation and free

void* track_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_track*>(newobject(track_class));
    if (!x) return nullptr;
    x->t_window = nullptr;
    x->t_base = identity;
    x->t_base_user = identity;
    Inv_Mat3x3(x->t_base);
    init_allpt(x);
    // User points never computed send 0 until they are.
    for (Vec3& v : x->t_outvec) v = {0, 0, 0};
    Prod_Mat3x3_Vec3(x->t_base, x->t_pt[NORTH].pos, x->t_outvec[0]);
    fill_outatoms(x);
    x->t_out_matrix = outlet_new(x, nullptr);
    x->t_out_rotate = outlet_new(x, nullptr);
    x->t_out_list = listout(x);
    const bool named = argc >= 1 && argv[0].a_type == A_SYM && argv[0].a_w.w_sym && argv[0].a_w.w_sym->s_name;
    const char* title = named ? argv[0].a_w.w_sym->s_name : "Trackball";
    std::snprintf(x->t_title, sizeof x->t_title, "%s", title);
    x->t_radius = RADIUS_START;
    return x;
}

void track_free(t_track* x) {
    if (x->t_window) wind_close(x->t_window);
    x->t_window = nullptr;
}

// ---------------------------------------------------------------------------
// Messages

void track_bang(t_track* x) { send_matrix(x, false); }

// Turns every point by the rotation just set and tells the world: the set
// form of the matrix, then the point list; the spots follow in main context.
void track_apply_rotation(t_track* x) {
    send_matrix(x, true);
    rotate_allpt(x);
    track_output(x, false);
    defer_redraw(x);
}

void track_rotate(t_track* x, t_symbol* s, long argc, t_atom* argv) {
    if (argc != 3 || argv[0].a_type != A_LONG || argv[1].a_type != A_LONG || argv[2].a_type != A_LONG) {
        post("\xA5%s: rotate message --> wrong number (3) or type of argument (int)", "Trackball");
        return;
    }
    // Each degree count turns by half a degree.
    const float a = radians(argv[0].a_w.w_long) / 2;
    const float b = radians(argv[1].a_w.w_long) / 2;
    const float c = radians(argv[2].a_w.w_long) / 2;
    defer_erase(x);
    compute_mat_rot(x->t_rot, a, b, c);
    track_apply_rotation(x);
}

// Nine floats, finite, in storage order.
bool nine_floats(long argc, const t_atom* argv) {
    if (argc != 9) return false;
    for (long i = 0; i < 9; ++i)
        if (argv[i].a_type != A_FLOAT || !std::isfinite(argv[i].a_w.w_float)) return false;
    return true;
}

void track_matrix_rot(t_track* x, t_symbol* s, long argc, t_atom* argv) {
    if (!nine_floats(argc, argv)) {
        post("\xA5%s: matrix message --> wrong number (9) or type of argument (float)", "Trackball");
        return;
    }
    defer_erase(x);
    for (int i = 0; i < 9; ++i) x->t_rot.m[i] = argv[i].a_w.w_float;
    track_apply_rotation(x);
}

// The user's base: three vectors, each normalised, as the columns of a
// matrix.  The point list is sent in that base; a singular one is refused.
void track_base(t_track* x, t_symbol* s, long argc, t_atom* argv) {
    if (!nine_floats(argc, argv)) {
        post("\xA5%s: base message --> wrong number (9) or type of argument (float)", "Trackball");
        return;
    }
    Mat3x3 user;
    for (int k = 0; k < 3; ++k) {
        Vec3 v = {argv[3 * k].a_w.w_float, argv[3 * k + 1].a_w.w_float, argv[3 * k + 2].a_w.w_float};
        Norm_Vec3(v);
        user.m[3 * k] = v.x;
        user.m[3 * k + 1] = v.y;
        user.m[3 * k + 2] = v.z;
    }
    const float d = Det_Mat3x3(user);
    Mat3x3 inverse = user;
    bool usable = Inv_Mat3x3(inverse);
    for (float f : inverse.m) usable = usable && std::isfinite(f);
    if (!usable) {
        post("\xA5%s: base message --> singular base, ignored", "Trackball");
        return;
    }
    if (std::fabs(1.0 - double(d)) > 1e-6) post("\xA5%s: Warning Base is not orthogonal (det = %f)", "Trackball", double(d));
    x->t_base_user = user;
    x->t_base = inverse;
    track_output(x, false);
}

void track_reset(t_track* x, t_symbol* s, long argc, t_atom* argv) {
    x->t_base = identity;
    x->t_base_user = identity;
    Inv_Mat3x3(x->t_base);
    init_allpt(x);
    track_output(x, false);
    defer(x, track_update_deferred, nullptr, 0, nullptr);
}

// The user point number of a message: a long from 1 to 9, or a complaint.
bool user_point(const char* message, const t_atom& a, long& n) {
    n = a.a_w.w_long;
    if (n > LAST_USER) {
        post("\xA5%s: %s message --> number of points < %d", "Trackball", message, int(LAST_USER + 1));
        return false;
    }
    if (n < 1) {
        post("\xA5%s: %s message --> number of points > %d", "Trackball", message, 0);
        return false;
    }
    return true;
}

// "add_pt n x y z [colour]": user point n at (x, y, z), given in the user's
// base, shown with the colour given or n + 10.
void track_new_pt(t_track* x, t_symbol* s, long argc, t_atom* argv) {
    bool ok = argc >= 4 && argv[0].a_type == A_LONG;
    for (long i = 1; ok && i <= 3; ++i) ok = argv[i].a_type == A_FLOAT && std::isfinite(argv[i].a_w.w_float);
    if (ok && argc == 5) ok = argv[4].a_type == A_LONG;
    if (!ok) {
        post("\xA5%s: add_pt message --> n\xA1 (int) x (float) y(float) z(float) color(int)", "Trackball");
        return;
    }
    long n;
    if (!user_point("add_pt", argv[0], n)) return;
    long color = n + COLOR_USER_BASE;
    if (argc == 5) {
        color = argv[4].a_w.w_long;
        // The back side takes the next entry: both must be in the palette.
        const long last = palette_size(track_palette) - 2;
        if (color < 0 || color > last) {
            post("\xA5%s: add_pt message --> color from 0 to %ld", "Trackball", last);
            return;
        }
    }
    Track_Pt& p = x->t_pt[USER + n - 1];
    const Vec3 given = {argv[1].a_w.w_float, argv[2].a_w.w_float, argv[3].a_w.w_float};
    Prod_Mat3x3_Vec3(x->t_base_user, given, p.pos);
    p.size = 4;
    p.verb = 1;
    p.visible = 1;
    p.color = short(color);
    // The old spot of a point that was already shown stays until the next
    // full redraw.
    defer_redraw(x);
}

void track_show_pt(t_track* x, t_symbol* s, long argc, t_atom* argv) {
    if (argc != 1 || argv[0].a_type != A_LONG) {
        post("\xA5%s: show_pt message --> n\xA1 (int) ", "Trackball");
        return;
    }
    long n;
    if (!user_point("show_pt", argv[0], n)) return;
    x->t_pt[USER + n - 1].visible = 1;
    defer_redraw(x);
}

void track_hide_pt(t_track* x, t_symbol* s, long argc, t_atom* argv) {
    if (argc != 1 || argv[0].a_type != A_LONG) {
        post("\xA5%s: hide_pt message --> n\xA1 (int) ", "Trackball");
        return;
    }
    long n;
    if (!user_point("hide_pt", argv[0], n)) return;
    defer_erase(x);
    x->t_pt[USER + n - 1].visible = 0;
    defer_redraw(x);
}

// ---------------------------------------------------------------------------
// Window and mouse

void track_open_window(t_track* x) {
    if (!x->t_window) {
        x->t_window = wind_new(x, 0, 0, WINDOW_SIDE, WINDOW_SIDE);
        if (!x->t_window) return;
        x->t_radius = RADIUS_START;
        wind_settitle(x->t_window, x->t_title);
    }
    wind_vis(x->t_window);
}

// No window yet: open it, whatever n.  Then 1 shows it and 0 hides it.
void track_int(t_track* x, long n) {
    if (!x->t_window) track_open_window(x);
    else if (n == 1) wind_vis(x->t_window);
    else if (n == 0) wind_invis(x->t_window);
}

void track_open(t_track* x) { track_open_window(x); }

// One drag step of dv, dh pixels: half a degree per pixel, about x for the
// vertical movement and about y for the horizontal one.  Sends on outlet 1,
// then 2, then 0.
void track_to_mat(t_track* x, long dv, long dh, t_wpoint where) {
    defer_erase(x);
    t_atom av[3];
    atom_setlong(&av[0], dv);
    atom_setlong(&av[1], dh);
    atom_setlong(&av[2], 0);
    outlet_anything(x->t_out_rotate, gensym("rotate"), 3, av);
    compute_mat_rot(x->t_rot, radians(double(dv)) / 2, radians(double(dh)) / 2, 0);
    send_matrix(x, false);
    rotate_allpt(x);
    x->t_last_v = where.v;
    x->t_last_h = where.h;
    track_output(x, true);
    defer_redraw(x);
}

void track_drague(t_track* x, t_wpoint where, short button_down) {
    if (!button_down) return;
    track_to_mat(x, long(where.v) - x->t_last_v, long(where.h) - x->t_last_h, where);
}

float centre_distance(const t_track* x, t_wpoint where) {
    const double dh = double(where.h) - x->t_centre_h, dv = double(where.v) - x->t_centre_v;
    return float(std::sqrt(dh * dh + dv * dv));
}

// One zoom step: 5 % larger when the mouse moved away from the centre,
// 5 % smaller otherwise, within 30 to 270 pixels.
void track_size(t_track* x, t_wpoint where, short button_down) {
    if (!button_down) return;
    const float d = centre_distance(x, where);
    const int32_t r = saturate_int32(double(x->t_radius) * (d - x->t_zoom_dist > 0 ? 1.05 : 0.95));
    x->t_radius = std::clamp<int32_t>(r, RADIUS_MIN, RADIUS_MAX);
    x->t_zoom_dist = d;
    trackball_update(x);
}

void track_click(t_track* x, t_wpoint where, long modifiers) {
    if (modifiers == 0) {
        x->t_last_v = where.v;
        x->t_last_h = where.h;
        wind_drag(track_drague, x, where);
    } else if (modifiers == MOD_COMMAND) {
        x->t_zoom_dist = centre_distance(x, where);
        wind_drag(track_size, x, where);
    }
}

void track_assist(t_track* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) {
        if (a == 0) std::snprintf(s, ASSIST_TEXT_SIZE, "messages (open, rotat, base)");
    } else if (m == ASSIST_OUTLET) {
        if (a == 0) std::snprintf(s, ASSIST_TEXT_SIZE, "list of trackball points (cartesian coordiantes)");
        else if (a == 1) std::snprintf(s, ASSIST_TEXT_SIZE, "elementary rotation float[2]");
        else if (a == 2) std::snprintf(s, ASSIST_TEXT_SIZE, "matrix rotation float[9]");
    }
}

}  // namespace

CLASS_MAIN {
    setup(&track_class, track_new, track_free, long(sizeof(t_track)), nullptr, A_GIMME, A_NOTHING);
    finder_addclass("Bitwise", "Trackball");
    addbang(track_bang);
    addint(track_int);
    addmess(track_click, "click", A_CANT, A_NOTHING);
    addmess(track_open, "dblclick", A_CANT, A_NOTHING);
    addmess(trackball_update, "update", A_CANT, A_NOTHING);
    addmess(track_reset, "reset", A_GIMME, A_NOTHING);
    addmess(track_base, "base", A_GIMME, A_NOTHING);
    addmess(track_rotate, "rotate", A_GIMME, A_NOTHING);
    addmess(track_new_pt, "add_pt", A_GIMME, A_NOTHING);
    addmess(track_hide_pt, "hide_pt", A_GIMME, A_NOTHING);
    addmess(track_show_pt, "show_pt", A_GIMME, A_NOTHING);
    addmess(track_matrix_rot, "matrix_rot", A_GIMME, A_NOTHING);
    addmess(track_assist, "assist", A_CANT, A_NOTHING);
    track_palette = GetNewPalette(300);
    if (track_palette) DetachResource(track_palette);
    rescopy(four_char('p', 'l', 't', 't'), 300);
    print_orvane();
    post("-Orvane~ externs lib : %s -", "Trackball");
}
