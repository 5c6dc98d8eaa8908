// What an object class sees of the host's windows and drawing.
//
// A window belongs to the object that made it and draws into a software
// framebuffer of its own; the host closes it, at the latest, when the object
// is freed.  Drawing goes to the current port: make a window's port current
// with `wind_setport`, draw, then put the previous port back with `SetPort`.
// Every drawing call clips to the framebuffer, so any coordinate, rectangle or
// colour is safe; with no current port (or the port of a closed window) the
// drawing calls do nothing.
//
// Coordinates are window pixels: h grows to the right, v downward, (0, 0) is
// the top-left corner.  A rectangle covers the pixels h in [left, right) and
// v in [top, bottom); an oval is the ellipse inscribed in its rectangle.  The
// pen of `LineTo` covers the pixel right of and below each point it passes.
//
// Methods the window layer calls itself (register them with A_CANT):
//   "update"   fn(x)                                  a window of x must be redrawn
//                                                     (shown after being hidden, or
//                                                     resized by the host program)
//   "click"    fn(x, t_wpoint where, long modifiers)  the mouse went down in a window
//                                                     of x; `modifiers` holds MOD_* bits
//   "dblclick" fn(x)                                  the user double-clicked the
//                                                     object's box
// All three run in main context.
#pragma once

#include "orvane/host.h"

struct t_wind;    // a window
struct t_wport;   // a window's drawing port

struct t_wpoint {
    short v, h;
};

// top, left, bottom, right
struct t_wrect {
    short top, left, bottom, right;
};

// A colour with 16 bits per channel.
struct t_wrgb {
    unsigned short red, green, blue;
};

// Modifier keys held at a click.
enum {
    MOD_COMMAND = 0x100,
    MOD_SHIFT = 0x200,
    MOD_OPTION = 0x400,
    MOD_CONTROL = 0x800,
};

// ---------------------------------------------------------------------------
// Windows

// A hidden window of (right - left) x (bottom - top) pixels owned by `owner`,
// which must be a live object.  Each side is kept within 1 to 4096 pixels.
// Null when the host refuses.
ORVANE_HOST_API t_wind* wind_new(void* owner, short left, short top, short right, short bottom);
ORVANE_HOST_API void wind_settitle(t_wind* w, const char* title);
// Shows the window; showing a hidden window asks its owner for an "update".
ORVANE_HOST_API void wind_vis(t_wind* w);
ORVANE_HOST_API void wind_invis(t_wind* w);
// Closes the window; its port is gone from then on.
ORVANE_HOST_API void wind_close(t_wind* w);
// The window's frame on the screen; its size is the framebuffer's.
ORVANE_HOST_API void wind_getrect(t_wind* w, t_wrect* r);
// Moves and sizes the window (sides kept within 1 to 4096).  The pixels that
// stay keep their colour; new ones are white.  No "update" follows: the
// caller redraws.
ORVANE_HOST_API void wind_setrect(t_wind* w, const t_wrect* r);
// Makes the window's port current and returns the port that was current.
// For a window that is not open, changes nothing and returns the current port.
ORVANE_HOST_API t_wport* wind_setport(t_wind* w);

// The modal mouse drag, called from a "click" method: fn(arg, t_wpoint where,
// short button_down) once with each new mouse position while the button is
// held, then once with the button up at the release point.  Returns after the
// release.
ORVANE_HOST_API void host_wind_drag(const t_callback& fn, void* arg, t_wpoint start);
template <class T>
void wind_drag(void (*fn)(T*, t_wpoint, short), void* arg, t_wpoint start) {
    host_wind_drag(orvane::routine::callback_of(fn), arg, start);
}

// ---------------------------------------------------------------------------
// Drawing into the current port

ORVANE_HOST_API t_wport* GetPort(void);
ORVANE_HOST_API void SetPort(t_wport* port);
// The drawing colour of the current port (black in a new port).
ORVANE_HOST_API void RGBForeColor(const t_wrgb* c);
ORVANE_HOST_API void PaintRect(const t_wrect* r);
ORVANE_HOST_API void PaintOval(const t_wrect* r);
// The one-pixel outline of the oval, inside its rectangle: the pixels of the
// painted oval that touch a pixel outside it.
ORVANE_HOST_API void FrameOval(const t_wrect* r);
// verb 0 frames the oval, 1 paints it; other verbs draw nothing.
ORVANE_HOST_API void StdOval(unsigned char verb, const t_wrect* r);
ORVANE_HOST_API void MoveTo(short h, short v);
// A line from the pen to (h, v), both ends included; the pen moves there.
ORVANE_HOST_API void LineTo(short h, short v);

// ---------------------------------------------------------------------------
// Colour palettes.  The host has palette 300 built in (32 entries).  A palette
// lives as long as the process.

struct t_wpalette;
// The palette with resource number `id`; null when the host has none.
ORVANE_HOST_API t_wpalette* GetNewPalette(short id);
// Takes the palette out of the resource map, so that it stays when resources
// are released.  The host never releases its built-in palettes: this only
// checks the handle.
ORVANE_HOST_API void DetachResource(t_wpalette* p);
// The number of entries (0 for a null palette).
ORVANE_HOST_API long palette_size(const t_wpalette* p);
// Entry `index`; black for an index outside the palette or a null palette.
ORVANE_HOST_API void GetEntryColor(const t_wpalette* p, short index, t_wrgb* out);
