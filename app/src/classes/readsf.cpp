// readsf~ FILE: plays a sound file from the first vector DSP runs, one signal
// outlet per channel, then silence.  The file is read whole at creation, so
// the perform routine only copies.
#include <string>

#include "classes.h"
#include "orvane/app/host_classes.h"
#include "orvane/app/sound_file.h"

namespace orvane::app {

struct t_readsf {
    t_pxobject x_obj;
    SoundData* x_data;   // owned
    int64_t x_pos;       // next frame to play
    long x_nchans;
};

static t_class* readsf_class;

static void* readsf_new(t_symbol* s, long argc, t_atom* argv) {
    if (argc < 1 || argv[0].a_type != A_SYM) {
        error("readsf~: needs a file name");
        return nullptr;
    }
    const std::string name = argv[0].a_w.w_sym->s_name;
    if (argc > 1) error("readsf~: extra arguments ignored");
    SoundData data;
    std::string why;
    const std::string path = resolve_sound_path(name);
    if (!read_sound_file(path, &data, &why)) {
        error("readsf~: can't read %s: %s", path.c_str(), why.c_str());
        return nullptr;
    }
    if (data.channels > MAX_SOUND_CHANNELS) {
        error("readsf~: %s has %d channels (at most %ld)", path.c_str(), data.channels,
              MAX_SOUND_CHANNELS);
        return nullptr;
    }
    t_readsf* x = static_cast<t_readsf*>(newobject(readsf_class));
    x->x_nchans = data.channels;
    x->x_data = new SoundData(std::move(data));
    z_dsp_setup(&x->x_obj, 0);
    for (long c = 0; c < x->x_nchans; ++c) outlet_new(x, "signal");
    return x;
}

static void readsf_free(t_readsf* x) {
    z_dsp_free(&x->x_obj);
    delete x->x_data;
    x->x_data = nullptr;
}

// w: object, n, then one outlet vector per channel.
static t_int* readsf_perform(t_int* w) {
    t_readsf* x = reinterpret_cast<t_readsf*>(w[1]);
    const long n = long(w[2]);
    const long nch = x->x_nchans;
    const SoundData& d = *x->x_data;
    int64_t avail = d.frames - x->x_pos;
    if (avail < 0) avail = 0;
    const long play = x->x_obj.z_disabled ? 0 : long(avail < n ? avail : n);
    for (long c = 0; c < nch; ++c) {
        t_sample* out = reinterpret_cast<t_sample*>(w[3 + c]);
        const float* in = d.samples.data() + x->x_pos * nch + c;
        long i = 0;
        for (; i < play; ++i) out[i] = in[i * nch];
        for (; i < n; ++i) out[i] = 0.f;
    }
    x->x_pos += play;
    return w + 3 + nch;
}

static void readsf_dsp(t_readsf* x, t_signal** sp, short* count) {
    const double sr = sp[0]->s_sr;
    if (x->x_data->samplerate != sr)
        post("readsf~: file at %g Hz played at %g Hz", x->x_data->samplerate, sr);
    void* args[2 + MAX_SOUND_CHANNELS];
    args[0] = x;
    args[1] = reinterpret_cast<void*>(t_int(sp[0]->s_n));
    for (long c = 0; c < x->x_nchans; ++c) args[2 + c] = sp[c]->s_vec;
    dsp_addv(readsf_perform, int(2 + x->x_nchans), args);
}

static void readsf_assist(t_readsf* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) snprintf(s, ASSIST_TEXT_SIZE, "No messages");
    else snprintf(s, ASSIST_TEXT_SIZE, "Channel %ld", a + 1);
}

void readsf_main() {
    setup(&readsf_class, (method)readsf_new, (method)readsf_free, sizeof(t_readsf), nullptr, A_GIMME,
          0);
    addmess((method)readsf_dsp, "dsp", A_CANT, 0);
    addmess((method)readsf_assist, "assist", A_CANT, 0);
    z_add_signalmethod();
}

}  // namespace orvane::app
