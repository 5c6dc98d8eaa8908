// buffer~ NAME [CHANNELS] [FRAMES]: a named sample buffer that other classes
// read through the name's symbol slot.  It holds FRAMES frames (default 0) of
// CHANNELS interleaved channels (1 to 64, default 1), all zeros at first, and
// is filled from a sound file ("read FILE") or from numbers ("set INDEX
// VALUE...", INDEX counting interleaved samples from 0).  Its samples are
// always finite numbers.
//
// A name whose slot another user of the symbol holds (another buffer~, a
// bus, a flag) is refused: the object is not made.  It empties the slot when
// freed only if the slot still holds it, so it never takes over a name that
// was written over meanwhile.
#include <new>
#include <string>
#include <vector>

#include "classes.h"
#include "orvane/app/host_classes.h"
#include "orvane/app/sound_file.h"

namespace orvane::app {

// 128 MB of samples: far beyond an impulse response, and a bound on what a
// message or a sound file can make the host allocate.
constexpr int64_t MAX_BUFFER_SAMPLES = MAX_SOUND_SAMPLES;

struct t_bufferobj {
    t_buffer x_buf;               // what classes read; first, so the object is a t_buffer
    std::vector<float>* x_store;  // owned; x_buf.b_samples points into it
    t_symbol* x_name;             // its slot held this object when it was made
};

namespace {
t_class* buffer_class;

// A whole number in [lo, hi] from a numeric atom, else false.
bool whole_in(const t_atom& a, int64_t lo, int64_t hi, int64_t* out) {
    if (!atom_is_num(a)) return false;
    const double v = atom_num(a);
    const int64_t n = saturate_to_int(v, lo - 1, hi + 1);
    if (double(n) != v || n < lo || n > hi) return false;
    *out = n;
    return true;
}

// Replaces the contents with `samples` (frames x nchans floats).
void buffer_replace(t_bufferobj* x, std::vector<float>&& samples, int64_t frames, long nchans) {
    x->x_store->swap(samples);
    std::vector<float>().swap(samples);
    x->x_buf.b_samples = x->x_store->empty() ? nullptr : x->x_store->data();
    x->x_buf.b_frames = long(frames);
    x->x_buf.b_nchans = nchans;
}

void* buffer_new(t_symbol* s, long argc, t_atom* argv) {
    if (argc < 1 || argv[0].a_type != A_SYM) {
        error("buffer~: needs a name");
        return nullptr;
    }
    t_symbol* name = argv[0].a_w.w_sym;
    // A second holder of the name would fill samples nobody reads.
    if (name->s_thing != nullptr) {
        error("buffer~: %s: name in use", name->s_name);
        return nullptr;
    }
    int64_t nchans = 1, frames = 0;
    if (argc > 1 && !whole_in(argv[1], 1, MAX_SOUND_CHANNELS, &nchans)) {
        error("buffer~: the channel count must be a whole number from 1 to %d", MAX_SOUND_CHANNELS);
        return nullptr;
    }
    if (argc > 2 && !whole_in(argv[2], 0, MAX_BUFFER_SAMPLES / nchans, &frames)) {
        error("buffer~: the frame count must be a whole number from 0 to %lld",
              (long long)(MAX_BUFFER_SAMPLES / nchans));
        return nullptr;
    }
    if (argc > 3) error("buffer~: extra arguments ignored");
    auto* store = new (std::nothrow) std::vector<float>;
    try {
        if (store) store->assign(size_t(frames * nchans), 0.f);
    } catch (const std::bad_alloc&) {
        delete store;
        store = nullptr;
    }
    if (!store) {
        error("buffer~: out of memory");
        return nullptr;
    }
    auto* x = static_cast<t_bufferobj*>(newobject(buffer_class));
    if (!x) {
        delete store;
        return nullptr;
    }
    x->x_store = store;
    x->x_buf.b_samples = store->empty() ? nullptr : store->data();
    x->x_buf.b_frames = long(frames);
    x->x_buf.b_nchans = long(nchans);
    x->x_name = name;
    name->s_thing = x;
    return x;
}

void buffer_free(t_bufferobj* x) {
    if (x->x_name->s_thing == x) x->x_name->s_thing = nullptr;
    delete x->x_store;
    x->x_store = nullptr;
    x->x_buf.b_samples = nullptr;
}

void buffer_read(t_bufferobj* x, t_symbol* s, long argc, t_atom* argv) {
    if (argc < 1 || argv[0].a_type != A_SYM) {
        error("buffer~: read needs a file name");
        return;
    }
    if (argc > 1) error("buffer~: read: extra arguments ignored");
    const std::string path = resolve_sound_path(argv[0].a_w.w_sym->s_name);
    SoundData data;
    std::string why;
    if (!read_sound_file(path, &data, &why, MAX_BUFFER_SAMPLES, MAX_SOUND_CHANNELS)) {
        error("buffer~: can't read %s: %s", path.c_str(), why.c_str());
        return;
    }
    long long bad = 0;
    for (float& v : data.samples) {
        if (!std::isfinite(v)) {
            ++bad;
            v = 0.f;
        }
    }
    if (bad) error("buffer~: %s: %lld samples that are not finite numbers read as 0", path.c_str(), bad);
    buffer_replace(x, std::move(data.samples), data.frames, long(data.channels));
}

void buffer_set(t_bufferobj* x, t_symbol* s, long argc, t_atom* argv) {
    const int64_t total = int64_t(x->x_buf.b_frames) * int64_t(x->x_buf.b_nchans);
    if (argc < 2) {
        error("buffer~: set needs an index and values");
        return;
    }
    if (total == 0) {
        error("buffer~: set: the buffer holds no samples");
        return;
    }
    int64_t index = 0;
    if (!whole_in(argv[0], 0, total - 1, &index)) {
        error("buffer~: set: the index must be a whole number from 0 to %lld", (long long)(total - 1));
        return;
    }
    for (long i = 1; i < argc; ++i) {
        if (!atom_is_num(argv[i]) || !std::isfinite(atom_num(argv[i]))) {
            error("buffer~: set: values must be finite numbers");
            return;
        }
    }
    const int64_t given = argc - 1;
    const int64_t fit = given < total - index ? given : total - index;
    for (int64_t i = 0; i < fit; ++i) x->x_buf.b_samples[index + i] = float(atom_num(argv[1 + i]));
    if (fit < given) error("buffer~: set: %lld values past the end ignored", (long long)(given - fit));
}

void buffer_assist(t_bufferobj* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) snprintf(s, ASSIST_TEXT_SIZE, "read FILE, set INDEX VALUE...");
}
}  // namespace

void buffer_main() {
    setup(&buffer_class, buffer_new, buffer_free, sizeof(t_bufferobj), nullptr, A_GIMME, 0);
    addmess(buffer_read, "read", A_GIMME, 0);
    addmess(buffer_set, "set", A_GIMME, 0);
    addmess(buffer_assist, "assist", A_CANT, 0);
}

}  // namespace orvane::app
