// What a host program sees of the objects' windows: their pixels, PNG images
// of them, resizing, and mouse gestures played into them.
//
// An object's window is the last window it opened that is still open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvane/embed.h"
#include "orvane/window.h"

namespace orvane {

// A window as it stands: its title, whether it is shown, and its pixels as
// 0xRRGGBB, row by row from the top-left corner.
struct WindowView {
    std::string title;
    bool visible = false;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    // The pixel at (h, v); 0 outside the window.
    uint32_t pixel(int h, int v) const;
};

// The colour a drawing call paints for `c`.
uint32_t pixel_of(const t_wrgb& c);

std::optional<WindowView> window_of(const t_object* x);

// Writes the object's window as an 8-bit RGB PNG file.
bool save_window_png(const t_object* x, const std::string& path, std::string* why = nullptr);
// The same image into an open file, from its current position; the
// descriptor stays open.  `why` says "the object has no window" or why the
// write failed.
bool write_window_png(const t_object* x, int fd, std::string* why = nullptr);

// Resizes the object's window (sides kept within 1 to 4096) and, when it is
// shown, asks the object for an "update".
bool resize_window(t_object* x, int width, int height, std::string* why = nullptr);

// A mouse gesture into the object's shown window, in main context: the button
// goes down at points[0] with the modifier keys held (MOD_* bits) and the
// object gets its "click"; a drag the object starts then sees the following
// points, each one that differs from the last, and the release at the last.
// Coordinates are window pixels, kept within the 16-bit range.
struct MousePoint {
    int h = 0;
    int v = 0;
};
bool play_gesture(t_object* x, long modifiers, const std::vector<MousePoint>& points,
                  std::string* why = nullptr);

// The user double-clicks the object's box: the object gets its "dblclick".
bool double_click(t_object* x, std::string* why = nullptr);

}  // namespace orvane
