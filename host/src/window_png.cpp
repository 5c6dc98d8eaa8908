// A window's pixels as an 8-bit RGB PNG file.
#include <png.h>

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "orvane/embed_window.h"

namespace orvane {

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};

// libpng reports its errors by a long jump; the message is kept for the caller.
void png_fail(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text) *text = message ? message : "libpng error";
    png_longjmp(png, 1);
}

void png_warn(png_structp, png_const_charp) {}

// Everything libpng touches between setjmp and a long jump lives here, outside
// the function that calls setjmp.
bool write_png(FILE* f, const WindowView& view, std::string& err) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, png_fail, png_warn);
    if (!png) {
        err = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        err = "out of memory";
        return false;
    }
    std::vector<png_byte> row(size_t(view.width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(view.width), png_uint_32(view.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int v = 0; v < view.height; ++v) {
        for (int h = 0; h < view.width; ++h) {
            const uint32_t p = view.pixels[size_t(v) * size_t(view.width) + size_t(h)];
            row[size_t(h) * 3 + 0] = png_byte(p >> 16);
            row[size_t(h) * 3 + 1] = png_byte(p >> 8);
            row[size_t(h) * 3 + 2] = png_byte(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

namespace {

// Writes the image and closes the file; false with the reason.
bool write_and_close(FILE* f, const WindowView& view, std::string& err) {
    std::unique_ptr<FILE, FileCloser> owned(f);
    if (!write_png(f, view, err)) return false;
    if (fclose(owned.release()) != 0) {
        err = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool save_window_png(const t_object* x, const std::string& path, std::string* why) {
    std::optional<WindowView> view = window_of(x);
    if (!view) {
        if (why) *why = "the object has no window";
        return false;
    }
    FILE* f = fopen(path.c_str(), "wb");
    std::string err = f ? std::string() : std::strerror(errno);
    if (!f || !write_and_close(f, *view, err)) {
        if (why) *why = "can't write " + path + ": " + err;
        return false;
    }
    return true;
}

bool write_window_png(const t_object* x, int fd, std::string* why) {
    std::optional<WindowView> view = window_of(x);
    if (!view) {
        if (why) *why = "the object has no window";
        return false;
    }
    // A stream of its own on a copy of the descriptor: closing it leaves the
    // caller's open.
    const int copy = dup(fd);
    FILE* f = copy >= 0 ? fdopen(copy, "wb") : nullptr;
    std::string err = f ? std::string() : std::strerror(errno);
    if (!f && copy >= 0) close(copy);
    if (!f || !write_and_close(f, *view, err)) {
        if (why) *why = err;
        return false;
    }
    return true;
}

}  // namespace orvane
