// writesf~ FILE N: records N signal inlets into an N-channel 32-bit float WAV
// file (RF64 past 4 GB).  The recording goes into a new file beside FILE,
// which takes FILE's place when the object is freed (at the end of a run);
// an object freed before DSP ever ran, whose recording failed in any way (a
// write refused, frames lost), or freed while the program abandons its
// recordings, leaves FILE as it was.
//
// The perform routine only copies into a buffer allocated by the dsp routine;
// a clock empties it into the file every FLUSH_MS of logical time, between two
// vectors, so no file access happens on the audio thread.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "classes.h"
#include "orvane/app/sound_file.h"

namespace orvane::app {

constexpr double FLUSH_MS = 50.0;

struct t_writesf {
    t_pxobject x_obj;
    SoundWriter* x_writer;   // owned
    std::string* x_path;     // owned
    float* x_buf;            // interleaved frames waiting for the file, owned
    int64_t x_cap;           // frames x_buf holds
    int64_t x_fill;          // frames waiting
    int64_t x_lost;          // frames dropped because the buffer was full
    long x_nchans;
    double x_file_sr;        // the whole rate the file's header gives
    int32_t x_failed;        // the file refused a write: stop trying
    int32_t x_started;       // the dsp routine ran: there is a recording
    t_clock* x_clock;
    int64_t x_frames;        // frames written in all
    double* x_peak;          // per channel, owned
    double* x_sumsq;         // per channel, owned
    int64_t* x_nonfinite;    // per channel: NaN and infinite samples, owned
};

namespace {
t_class* writesf_class;

// Peak and energy of every channel, kept for the summary the object posts
// when the file is complete.  NaN and infinite samples are counted apart, so
// that they neither hide in the energy nor read as silence.
void writesf_measure(t_writesf* x) {
    const long nch = x->x_nchans;
    for (int64_t i = 0; i < x->x_fill; ++i) {
        for (long c = 0; c < nch; ++c) {
            const double v = x->x_buf[i * nch + c];
            if (!std::isfinite(v)) {
                ++x->x_nonfinite[c];
                continue;
            }
            const double a = v < 0 ? -v : v;
            if (a > x->x_peak[c]) x->x_peak[c] = a;
            x->x_sumsq[c] += v * v;
        }
    }
    x->x_frames += x->x_fill;
}

double to_dbfs(double amplitude) { return amplitude > 0 ? 20.0 * std::log10(amplitude) : -INFINITY; }

void writesf_summary(t_writesf* x) {
    const double seconds = double(x->x_frames) / x->x_file_sr;
    post("writesf~: %s: %ld channel%s, %.3f s at %g Hz", x->x_path->c_str(), x->x_nchans,
         x->x_nchans == 1 ? "" : "s", seconds, x->x_file_sr);
    for (long c = 0; c < x->x_nchans; ++c) {
        const int64_t bad = x->x_nonfinite[c], finite = x->x_frames - bad;
        const double rms = finite > 0 ? std::sqrt(x->x_sumsq[c] / double(finite)) : 0.0;
        if (bad == 0)
            post("writesf~:   channel %ld: peak %.1f dBFS, RMS %.1f dBFS", c + 1, to_dbfs(x->x_peak[c]),
                 to_dbfs(rms));
        else
            post("writesf~:   channel %ld: peak %.1f dBFS, RMS %.1f dBFS of the finite samples; "
                 "%lld of %lld samples are NaN or infinite",
                 c + 1, to_dbfs(x->x_peak[c]), to_dbfs(rms), (long long)bad, (long long)x->x_frames);
    }
}

void writesf_flush(t_writesf* x) {
    if (x->x_fill > 0 && !x->x_failed) {
        writesf_measure(x);
        std::string why;
        if (!x->x_writer->write(x->x_buf, x->x_fill, &why)) {
            error("writesf~: writing %s failed: %s", x->x_path->c_str(), why.c_str());
            x->x_failed = 1;
            note_file_failure(x);
        }
    }
    x->x_fill = 0;
    if (x->x_lost > 0) {
        // A recording with a gap is not the recording: it never takes the
        // old file's place.
        error("writesf~: %lld frames could not be recorded", (long long)x->x_lost);
        x->x_lost = 0;
        x->x_failed = 1;
        note_file_failure(x);
    }
}

void writesf_tick(t_writesf* x) {
    writesf_flush(x);
    clock_fdelay(x->x_clock, FLUSH_MS);
}

void* writesf_new(t_symbol* s, long argc, t_atom* argv) {
    if (argc < 1 || argv[0].a_type != A_SYM) {
        error("writesf~: needs a file name");
        return nullptr;
    }
    long nchans = 1;
    if (argc > 1) {
        const double v = atom_num(argv[1]);
        const int64_t n = saturate_to_int(v, 0, MAX_SOUND_CHANNELS + 1);
        if (!atom_is_num(argv[1]) || double(n) != v || n < 1 || n > MAX_SOUND_CHANNELS) {
            error("writesf~: the channel count must be a whole number from 1 to %d",
                  MAX_SOUND_CHANNELS);
            return nullptr;
        }
        nchans = long(n);
    }
    if (argc > 2) error("writesf~: extra arguments ignored");
    const char* path = argv[0].a_w.w_sym->s_name;
    auto* writer = new SoundWriter;
    std::string why;
    const double sr = sys_getsr() > 0 ? sys_getsr() : 44100.0;
    if (!writer->open(path, int(nchans), sr, &why)) {
        error("writesf~: can't write %s: %s", path, why.c_str());
        delete writer;
        return nullptr;
    }
    t_writesf* x = static_cast<t_writesf*>(newobject(writesf_class));
    if (!x) {
        delete writer;   // drops its unfinished file
        return nullptr;
    }
    x->x_peak = new double[size_t(nchans)]();
    x->x_sumsq = new double[size_t(nchans)]();
    x->x_nonfinite = new int64_t[size_t(nchans)]();
    x->x_writer = writer;
    x->x_path = new std::string(path);
    x->x_nchans = nchans;
    // A WAV header holds a whole rate: the one the file gets.
    x->x_file_sr = std::floor(sr + 0.5);
    z_dsp_setup(&x->x_obj, short(nchans));
    x->x_clock = clock_new(x, writesf_tick);
    clock_fdelay(x->x_clock, FLUSH_MS);
    return x;
}

void writesf_free(t_writesf* x) {
    z_dsp_free(&x->x_obj);
    if (x->x_clock) {
        clock_unset(x->x_clock);
        freeobject(x->x_clock);
    }
    writesf_flush(x);
    std::string why;
    if (!x->x_started || x->x_failed || recordings_abandoned()) {
        x->x_writer->discard();
    } else if (!x->x_writer->close(&why)) {
        error("writesf~: can't complete %s: %s", x->x_path->c_str(), why.c_str());
        note_file_failure(x);
    } else {
        writesf_summary(x);
    }
    delete x->x_writer;
    delete x->x_path;
    delete[] x->x_buf;
    delete[] x->x_peak;
    delete[] x->x_sumsq;
    delete[] x->x_nonfinite;
}

// w: object, n, then one inlet vector per channel.
t_int* writesf_perform(t_int* w) {
    t_writesf* x = reinterpret_cast<t_writesf*>(w[1]);
    const long n = long(w[2]);
    const long nch = x->x_nchans;
    if (x->x_fill + n > x->x_cap) {
        x->x_lost += n;
        return w + 3 + nch;
    }
    float* dst = x->x_buf + x->x_fill * nch;
    if (x->x_obj.z_disabled) {
        for (long i = 0; i < n * nch; ++i) dst[i] = 0.f;
    } else {
        for (long c = 0; c < nch; ++c) {
            const t_sample* in = reinterpret_cast<const t_sample*>(w[3 + c]);
            for (long i = 0; i < n; ++i) dst[i * nch + c] = in[i];
        }
    }
    x->x_fill += n;
    return w + 3 + nch;
}

void writesf_dsp(t_writesf* x, t_signal** sp, short* count) {
    const long n = sp[0]->s_n;
    const double sr = sp[0]->s_sr;
    if (sr != x->x_file_sr)
        post("writesf~: %s is written at %g Hz, the chain runs at %g Hz", x->x_path->c_str(),
             x->x_file_sr, sr);
    x->x_started = 1;
    writesf_flush(x);
    // Two flush periods and two vectors: the clock runs between vectors, so at
    // most one period and one vector accumulate.
    const int64_t cap = saturate_to_int(sr * FLUSH_MS * 0.002, 0, int64_t(1) << 26) + 2 * int64_t(n);
    if (cap != x->x_cap) {
        delete[] x->x_buf;
        x->x_buf = new (std::nothrow) float[size_t(cap) * size_t(x->x_nchans)];
        x->x_cap = x->x_buf ? cap : 0;
        if (!x->x_buf) {
            error("writesf~: out of memory");
            return;
        }
    }
    void* args[2 + MAX_SOUND_CHANNELS];
    args[0] = x;
    args[1] = reinterpret_cast<void*>(t_int(n));
    for (long c = 0; c < x->x_nchans; ++c) args[2 + c] = sp[c]->s_vec;
    dsp_addv(writesf_perform, int(2 + x->x_nchans), args);
}

void writesf_assist(t_writesf* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) snprintf(s, ASSIST_TEXT_SIZE, "Channel %ld", a + 1);
}
}  // namespace

void writesf_main() {
    setup(&writesf_class, writesf_new, writesf_free, sizeof(t_writesf), nullptr,
          A_GIMME, 0);
    addmess(writesf_dsp, "dsp", A_CANT, 0);
    addmess(writesf_assist, "assist", A_CANT, 0);
    z_add_signalmethod();
}

}  // namespace orvane::app
