// readsf~ FILE: plays a sound file from the first vector DSP runs, one signal
// outlet per channel, then silence.
//
// The file is streamed, so memory does not grow with its length: the dsp
// routine allocates a ring that holds two refill periods and two vectors of
// frames, and a clock tops it up from the file every REFILL_MS of logical
// time, between two vectors.  The perform routine only copies from the ring;
// it never touches the file.
#include <algorithm>
#include <new>
#include <string>

#include "classes.h"
#include "orvane/app/host_classes.h"
#include "orvane/app/sound_file.h"

namespace orvane::app {

constexpr double REFILL_MS = 50.0;

struct t_readsf {
    t_pxobject x_obj;
    SoundReader* x_file;   // owned; closed once it ends
    std::string* x_path;   // owned, for messages
    float* x_ring;         // x_cap interleaved frames, owned
    int64_t x_cap;
    int64_t x_head;        // ring index of the next frame to play
    int64_t x_count;       // frames ready from x_head on
    int64_t x_late;        // frames the perform routine found not yet read
    int32_t x_ended;       // the file has no more frames
    long x_nchans;
    double x_file_sr;
    t_clock* x_clock;
};

namespace {
t_class* readsf_class;

// Fills the ring from the file, as far as it goes.
void readsf_refill(t_readsf* x) {
    if (x->x_late > 0) {
        error("readsf~: %s: %lld frames were not read in time (silence played)", x->x_path->c_str(),
              (long long)x->x_late);
        x->x_late = 0;
    }
    if (x->x_ended || !x->x_ring) return;
    const long nch = x->x_nchans;
    while (x->x_count < x->x_cap) {
        int64_t tail = x->x_head + x->x_count;
        if (tail >= x->x_cap) tail -= x->x_cap;
        const int64_t want = std::min(x->x_cap - x->x_count, x->x_cap - tail);
        const int64_t got = x->x_file->read(x->x_ring + tail * nch, want);
        x->x_count += got;
        if (got == 0) {
            x->x_ended = 1;
            if (!x->x_file->error().empty())
                error("readsf~: %s: the file is damaged after frame %lld: %s", x->x_path->c_str(),
                      (long long)x->x_file->frames_read(), x->x_file->error().c_str());
            x->x_file->close();
            return;
        }
    }
}

void readsf_tick(t_readsf* x) {
    readsf_refill(x);
    clock_fdelay(x->x_clock, REFILL_MS);
}

void* readsf_new(t_symbol* s, long argc, t_atom* argv) {
    if (argc < 1 || argv[0].a_type != A_SYM) {
        error("readsf~: needs a file name");
        return nullptr;
    }
    const std::string name = argv[0].a_w.w_sym->s_name;
    if (argc > 1) error("readsf~: extra arguments ignored");
    auto* file = new SoundReader;
    std::string why;
    const std::string path = resolve_sound_path(name);
    if (!file->open(path, MAX_SOUND_CHANNELS, &why)) {
        error("readsf~: can't read %s: %s", path.c_str(), why.c_str());
        delete file;
        return nullptr;
    }
    t_readsf* x = static_cast<t_readsf*>(newobject(readsf_class));
    if (!x) {
        delete file;
        return nullptr;
    }
    x->x_file = file;
    x->x_path = new std::string(path);
    x->x_nchans = file->channels();
    x->x_file_sr = file->samplerate();
    z_dsp_setup(&x->x_obj, 0);
    for (long c = 0; c < x->x_nchans; ++c) outlet_new(x, "signal");
    x->x_clock = clock_new(x, readsf_tick);
    clock_fdelay(x->x_clock, REFILL_MS);
    return x;
}

void readsf_free(t_readsf* x) {
    z_dsp_free(&x->x_obj);
    if (x->x_clock) {
        clock_unset(x->x_clock);
        freeobject(x->x_clock);
    }
    delete x->x_file;
    delete x->x_path;
    delete[] x->x_ring;
}

// w: object, n, then one outlet vector per channel.
t_int* readsf_perform(t_int* w) {
    t_readsf* x = reinterpret_cast<t_readsf*>(w[1]);
    const long n = long(w[2]);
    const long nch = x->x_nchans;
    const long play = x->x_obj.z_disabled ? 0 : long(std::min<int64_t>(x->x_count, n));
    // The frames to play lie from x_head to the ring's end, then from its start.
    const long first = long(std::min<int64_t>(play, x->x_cap - x->x_head));
    for (long c = 0; c < nch; ++c) {
        t_sample* out = reinterpret_cast<t_sample*>(w[3 + c]);
        const float* in = x->x_ring + x->x_head * nch + c;
        long i = 0;
        for (; i < first; ++i) out[i] = in[i * nch];
        for (long j = c; i < play; ++i, j += nch) out[i] = x->x_ring[j];
        for (; i < n; ++i) out[i] = 0.f;
    }
    x->x_head += play;
    if (x->x_head >= x->x_cap) x->x_head -= x->x_cap;
    x->x_count -= play;
    if (play < n && !x->x_ended && !x->x_obj.z_disabled) x->x_late += n - play;
    return w + 3 + nch;
}

// A ring of `cap` frames holding the frames not yet played, from index 0.
bool readsf_resize(t_readsf* x, int64_t cap) {
    cap = std::max(cap, x->x_count);
    float* ring = new (std::nothrow) float[size_t(cap) * size_t(x->x_nchans)];
    if (!ring) return false;
    for (int64_t i = 0, k = x->x_head; i < x->x_count; ++i, k = k + 1 == x->x_cap ? 0 : k + 1)
        std::copy_n(x->x_ring + k * x->x_nchans, x->x_nchans, ring + i * x->x_nchans);
    delete[] x->x_ring;
    x->x_ring = ring;
    x->x_cap = cap;
    x->x_head = 0;
    return true;
}

void readsf_dsp(t_readsf* x, t_signal** sp, short* count) {
    const long n = sp[0]->s_n;
    const double sr = sp[0]->s_sr;
    if (x->x_file_sr != sr) post("readsf~: file at %g Hz played at %g Hz", x->x_file_sr, sr);
    // Two refill periods and two vectors: the clock runs between vectors, so at
    // most one period and one vector are played between two refills.
    const int64_t cap = saturate_to_int(sr * REFILL_MS * 0.002, 0, int64_t(1) << 26) + 2 * int64_t(n);
    if (cap != x->x_cap && !readsf_resize(x, cap)) {
        error("readsf~: out of memory");
        return;
    }
    readsf_refill(x);
    void* args[2 + MAX_SOUND_CHANNELS];
    args[0] = x;
    args[1] = reinterpret_cast<void*>(t_int(n));
    for (long c = 0; c < x->x_nchans; ++c) args[2 + c] = sp[c]->s_vec;
    dsp_addv(readsf_perform, int(2 + x->x_nchans), args);
}

void readsf_assist(t_readsf* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) snprintf(s, ASSIST_TEXT_SIZE, "No messages");
    else snprintf(s, ASSIST_TEXT_SIZE, "Channel %ld", a + 1);
}
}  // namespace

void readsf_main() {
    setup(&readsf_class, readsf_new, readsf_free, sizeof(t_readsf), nullptr, A_GIMME,
          0);
    addmess(readsf_dsp, "dsp", A_CANT, 0);
    addmess(readsf_assist, "assist", A_CANT, 0);
    z_add_signalmethod();
}

}  // namespace orvane::app
