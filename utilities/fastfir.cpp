// fastfir~ [BLOCK] [Nc]: convolves its input with N impulse responses (default
// 1), each read from a channel of a named `buffer~`, and sends each result out
// of a signal outlet of its own.  The convolution is partitioned into levels
// of growing partition size (BLOCK, 2 BLOCK, 4 BLOCK, ...; BLOCK a power of
// two, by default the vector size) and the FFT work of the large partitions is
// spread evenly over the vectors; the latency is 2 (BLOCK - vector size).
//
// "set NAME [CHANNEL]" at inlet k binds response k; the integer outlet then
// reports how many samples of the buffer the resizing left out (negative:
// zeros appended).  The responses are copied at each build: after every
// accepted message and at every dsp.  The host runs handlers between vectors,
// so a build never overlaps the perform routine, which reads the data record
// whose address stays the same from build to build.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fastfir.h"
#include "orvane/common.h"

namespace {

struct t_fastfir {
    t_pxobject x_obj;
    fastfir_data* data;
    long current_inlet;   // written by the proxies: the response a message is for
    void** proxies;       // proxy k at index k - 1
    void* int_outlet;
};

t_class* fastfir_class;

// A response count: a decimal number followed by exactly the letter c ("4c";
// "c" alone reads as 0).  A number beyond a long reads as the largest long,
// a count no memory holds.
bool read_count(const char* word, long* count) {
    char* end = nullptr;
    const long n = std::strtol(word, &end, 10);
    if (std::strcmp(end, "c") != 0 || n < 0) return false;
    *count = n;
    return true;
}

// Whether the memory holds `count` responses' settings, bindings and proxy
// inlets: a count is refused before anything is allocated when it could
// never fit (beyond the record's 32-bit count, or beyond the machine's
// memory); an allocation that fails all the same refuses it too.
bool responses_fit(long count) {
    if (count > INT32_MAX) return false;
    const uint64_t each = 2 * sizeof(int32_t) + sizeof(buffer_binding) + sizeof(void*);
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    return pages <= 0 || page <= 0 || uint64_t(count) * each <= uint64_t(pages) * uint64_t(page);
}

// At most one block size and one response count, in either order.
bool read_arguments(long argc, const t_atom* argv, long* block, long* count) {
    if (argc > 2) return false;
    bool have_block = false, have_count = false;
    for (long i = 0; i < argc; ++i) {
        const t_atom& a = argv[i];
        if (a.a_type == A_LONG && !have_block && a.a_w.w_long >= 0) {
            *block = a.a_w.w_long;
            have_block = true;
        } else if (a.a_type == A_SYM && !have_count && a.a_w.w_sym && read_count(a.a_w.w_sym->s_name, count)) {
            have_count = true;
        } else {
            return false;
        }
    }
    return true;
}

fastfir_data* fastfir_new_data(long block, long count) {
    auto* d = static_cast<fastfir_data*>(std::calloc(1, sizeof(fastfir_data)));
    if (!d) return nullptr;
    d->block_size = int32_t(block);
    d->response_count = int32_t(count);
    d->resize_mode = 2;
    d->normalize_mode = 2;
    d->unfinished_level = -1;
    if (count > 0) {
        d->resize_modes = static_cast<int32_t*>(std::calloc(size_t(count), sizeof(int32_t)));
        d->normalize_flags = static_cast<int32_t*>(std::calloc(size_t(count), sizeof(int32_t)));
        d->bindings = static_cast<buffer_binding*>(std::calloc(size_t(count), sizeof(buffer_binding)));
        if (!d->resize_modes || !d->normalize_flags || !d->bindings) {
            std::free(d->resize_modes);
            std::free(d->normalize_flags);
            std::free(d->bindings);
            std::free(d);
            return nullptr;
        }
        for (long c = 0; c < count; ++c) {
            d->resize_modes[c] = 1;
            d->normalize_flags[c] = 1;
        }
    }
    return d;
}

void fastfir_free_data(fastfir_data* d) {
    fastfir_delete_data_nofir(d);
    std::free(d->resize_modes);
    std::free(d->normalize_flags);
    std::free(d->bindings);
    std::free(d);
}

void* fastfir_init(t_symbol* s, long argc, t_atom* argv) {
    long block = 0, count = 1;
    if (!read_arguments(argc, argv, &block, &count)) {
        error("fastfir~: invalid arguments\n");
        return nullptr;
    }
    // Everything the count needs is allocated before the object is made: a
    // count that does not fit leaves nothing behind.
    fastfir_data* d = responses_fit(count) ? fastfir_new_data(block, count) : nullptr;
    void** proxies = d && count > 0 ? static_cast<void**>(std::calloc(size_t(count), sizeof(void*))) : nullptr;
    auto* x = d && (proxies || count == 0) ? static_cast<t_fastfir*>(newobject(fastfir_class)) : nullptr;
    if (!x) {
        if (d) fastfir_free_data(d);
        std::free(proxies);
        error("fastfir~: not enough memory for %ld responses\n", count);
        return nullptr;
    }
    x->data = d;
    x->proxies = proxies;
    for (long k = count; k >= 1; --k) x->proxies[k - 1] = proxy_new(x, k, &x->current_inlet);
    z_dsp_setup(&x->x_obj, 1);
    x->int_outlet = outlet_new(x, "int");
    for (long k = 0; k < count; ++k) outlet_new(x, "signal");
    x->x_obj.z_misc = Z_NO_INPLACE;
    return x;
}

void fastfir_delete(t_fastfir* x) {
    z_dsp_free(&x->x_obj);
    for (long k = 0; k < x->data->response_count; ++k) freeobject(x->proxies[k]);
    std::free(x->proxies);
    fastfir_free_data(x->data);
}

// Every accepted message rebuilds: the responses are read again and the
// convolution starts over from silence.
int fastfir_rebuild(t_fastfir* x) {
    fastfir_delete_data_nofir(x->data);
    return fastfir_init_data(x->data);
}

// The response a message at a proxy inlet is for, from 0; -1 at inlet 0.
long response_of(const t_fastfir* x) { return x->current_inlet - 1; }

void fastfir_set_fir(t_fastfir* x, t_symbol* s, long argc, t_atom* argv) {
    const long k = response_of(x);
    if (k < 0) {
        error("fastfir~: no message \"set <response>\" for this inlet.");
        return;
    }
    if (argc < 1 || argv[0].a_type != A_SYM || !argv[0].a_w.w_sym) {
        error("fastfir~: set message should begin with a buffer name");
        return;
    }
    t_symbol* name = argv[0].a_w.w_sym;
    const auto* buf = reinterpret_cast<const t_buffer*>(symbol_slot_object(name, "buffer~"));
    if (!buf) {
        error("fastfir~: no buffer %s.\n", name->s_name);
        return;
    }
    long channel = 1;
    if (argc > 1) {
        if (argv[1].a_type != A_LONG) {
            error("fastfir~: second argument should be a channel number (long)");
            return;
        }
        channel = argv[1].a_w.w_long;
        if (channel > buf->b_nchans) {
            error("fastfir~: argument exceeds the number of buffer channels.");
            return;
        }
        // Channel 0 or below names no column of the buffer.
        if (channel < 1) {
            error("fastfir~: channel number should be at least 1.");
            return;
        }
    }
    const long frames = buf->b_frames;
    x->data->bindings[k] = buffer_binding{name, channel};
    if (fastfir_rebuild(x)) {
        const int64_t covered = int64_t(x->data->sizes ? x->data->sizes[k] : 0) - 2 * int64_t(x->data->block_size);
        outlet_int(x->int_outlet, saturate_int32(double(int64_t(frames) - covered)));
    }
}

void fastfir_set_block_size(t_fastfir* x, long n) {
    x->data->block_size = int32_t(n);
    fastfir_rebuild(x);
}

// The resize and normalisation settings: at inlet 0 the global mode, at a
// proxy inlet the setting of its response where there is one.
void set_resize(t_fastfir* x, int32_t mode) {
    const long k = response_of(x);
    if (k < 0) x->data->resize_mode = mode;
    else x->data->resize_modes[k] = mode;
    fastfir_rebuild(x);
}

void fastfir_set_truncate(t_fastfir* x) { set_resize(x, 0); }
void fastfir_set_zero_pad(t_fastfir* x) { set_resize(x, 1); }

void fastfir_set_no_global_resize(t_fastfir* x) {
    x->data->resize_mode = 2;
    fastfir_rebuild(x);
}

void fastfir_set_normalize(t_fastfir* x) {
    const long k = response_of(x);
    if (k < 0) {
        error("fastfir~: no message \"normalize\" for this inlet.\n");
        return;
    }
    x->data->normalize_flags[k] = 0;
    fastfir_rebuild(x);
}

void fastfir_set_dont_normalize(t_fastfir* x) {
    const long k = response_of(x);
    if (k < 0) x->data->normalize_mode = 2;
    else x->data->normalize_flags[k] = 1;
    fastfir_rebuild(x);
}

void set_normalize_mode(t_fastfir* x, int32_t mode) {
    x->data->normalize_mode = mode;
    fastfir_rebuild(x);
}

void fastfir_set_normalize_each(t_fastfir* x) { set_normalize_mode(x, 0); }
void fastfir_set_normalize_all(t_fastfir* x) { set_normalize_mode(x, 1); }
void fastfir_set_no_global_normalize(t_fastfir* x) { set_normalize_mode(x, 3); }

void fastfir_dsp(t_fastfir* x, t_signal** sp, short* count) {
    fastfir_data* d = x->data;
    d->vector_size = sys_getblksize();
    if (d->block_size == 0) d->block_size = d->vector_size;
    if (!fastfir_rebuild(x)) return;
    const int32_t N = d->response_count;
    void** args = static_cast<void**>(std::malloc(sizeof(void*) * (size_t(N) + 2)));
    if (!args) {
        post("fastfir~: error: out of memory\n");
        return;
    }
    args[0] = d;
    args[1] = sp[0]->s_vec;
    for (int32_t c = 0; c < N; ++c) args[2 + c] = sp[1 + c]->s_vec;
    dsp_addv(fastfir_perform, N + 2, args);
    std::free(args);
}

void fastfir_assist(t_fastfir* x, void* b, long m, long a, char* s) {
    const long N = x->data->response_count;
    if (m == ASSIST_INLET) {
        if (a == 0) snprintf(s, ASSIST_TEXT_SIZE, "in1");
    } else if (m == ASSIST_OUTLET) {
        if (a >= 0 && a < N) snprintf(s, ASSIST_TEXT_SIZE, "out%ld", a + 1);
        else if (a == N) s[0] = '\0';
    }
}

}  // namespace

CLASS_MAIN {
    setup(&fastfir_class, fastfir_init, fastfir_delete, long(sizeof(t_fastfir)), nullptr, A_GIMME,
          A_NOTHING);
    addmess(fastfir_dsp, "dsp", A_CANT, A_NOTHING);
    addmess(fastfir_assist, "assist", A_CANT, A_NOTHING);
    addmess(fastfir_set_truncate, "truncate", A_NOTHING);
    addmess(fastfir_set_zero_pad, "zero-pad", A_NOTHING);
    addmess(fastfir_set_normalize, "normalize", A_NOTHING);
    addmess(fastfir_set_dont_normalize, "dont_normalize", A_NOTHING);
    addmess(fastfir_set_no_global_resize, "no_global_resize", A_NOTHING);
    addmess(fastfir_set_normalize_each, "normalize_each", A_NOTHING);
    addmess(fastfir_set_normalize_all, "normalize_all", A_NOTHING);
    addmess(fastfir_set_no_global_normalize, "no_global_normalize", A_NOTHING);
    addmess(fastfir_set_fir, "set", A_GIMME, A_NOTHING);
    addmess(fastfir_set_block_size, "block_size", A_LONG, A_NOTHING);
    z_add_signalmethod();
    post("- Orvane~ extern lib : fastfir~ -");
}
