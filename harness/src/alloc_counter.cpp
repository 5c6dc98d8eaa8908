// The allocation interposer.  The program defines malloc, its kin and every
// replaceable operator new and delete; the dynamic linker binds every module
// of the process to these (the program comes first in the lookup order), the
// plug-ins included.  Each counts the call and hands it on to the definition
// the program would otherwise have used, found with dlsym(RTLD_NEXT): the C
// library's and the C++ library's, or the sanitizers' where they are built in.
//
// A class allocation is a call of the host's newobject or t_getbytes (the
// program defines those two as well, and exports them, so that the
// plug-ins' calls come here first), or an allocation whose caller is a
// plug-in's code.  A plug-in is a loaded module that exports the class
// entry.  Modules are looked at outside the allocator, when a program asks
// for the class count or a failure, never from inside an allocation.
#include "orvane/alloc_counter.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "orvane/harness.h"
#include "orvane/host.h"

#define CALLER __builtin_return_address(0)

namespace {

// ---------------------------------------------------------------------------
// The definitions each call goes on to

struct Next {
    void* (*malloc)(size_t);
    void* (*calloc)(size_t, size_t);
    void* (*realloc)(void*, size_t);
    void (*free)(void*);
    void* (*memalign)(size_t, size_t);
    void* (*aligned_alloc)(size_t, size_t);
    int (*posix_memalign)(void**, size_t, size_t);
    void* (*valloc)(size_t);
    void* (*op_new)(size_t);
    void* (*op_new_array)(size_t);
    void* (*op_new_aligned)(size_t, std::align_val_t);
    void* (*op_new_array_aligned)(size_t, std::align_val_t);
    void (*op_delete)(void*);
    void (*op_delete_array)(void*);
    void (*op_delete_aligned)(void*, std::align_val_t);
    void (*op_delete_array_aligned)(void*, std::align_val_t);
    void* (*newobject)(t_class*);
    char* (*t_getbytes)(long);
};
Next g_next{};

// What is asked for before the definitions are found (the libraries'
// start-up, the sanitizers' included, and dlsym itself): a bump arena,
// never given back.
alignas(64) unsigned char g_arena[1 << 20];
size_t g_arena_top = 0;
constexpr size_t kArenaHeader = 16;   // the block's size, before it

bool in_arena(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return b >= g_arena && b < g_arena + sizeof g_arena;
}

void* arena_take(size_t n) {
    const size_t need = kArenaHeader + (n + 15) / 16 * 16;
    if (g_arena_top + need > sizeof g_arena) return nullptr;
    unsigned char* p = g_arena + g_arena_top;
    g_arena_top += need;
    std::memcpy(p, &n, sizeof n);
    return p + kArenaHeader;
}

size_t arena_size(const void* p) {
    size_t n;
    std::memcpy(&n, static_cast<const unsigned char*>(p) - kArenaHeader, sizeof n);
    return n;
}

template <class F>
void find(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Found once the libraries have started, before the program's own
// constructors.  The sanitizers' start-up allocates before their memory is
// set up: nothing in this file is instrumented (see CMakeLists.txt), and
// nothing before this runs anything but the arena.
__attribute__((constructor(101))) void resolve() {
    Next n{};
    find(n.malloc, "malloc");
    find(n.calloc, "calloc");
    find(n.realloc, "realloc");
    find(n.free, "free");
    find(n.memalign, "memalign");
    find(n.aligned_alloc, "aligned_alloc");
    find(n.posix_memalign, "posix_memalign");
    find(n.valloc, "valloc");
    find(n.op_new, "_Znwm");
    find(n.op_new_array, "_Znam");
    find(n.op_new_aligned, "_ZnwmSt11align_val_t");
    find(n.op_new_array_aligned, "_ZnamSt11align_val_t");
    find(n.op_delete, "_ZdlPv");
    find(n.op_delete_array, "_ZdaPv");
    find(n.op_delete_aligned, "_ZdlPvSt11align_val_t");
    find(n.op_delete_array_aligned, "_ZdaPvSt11align_val_t");
    find(n.newobject, "_Z9newobjectP7t_class");
    find(n.t_getbytes, "_Z10t_getbytesl");
    g_next = n;
}

inline bool ready() { return __builtin_expect(g_next.free != nullptr, 1); }

// ---------------------------------------------------------------------------
// Counting

bool g_armed = false;
long g_perform_count = 0;
void* g_first_caller = nullptr;
bool g_every = false;
long g_every_count = 0;

// Set while a call is handed on: the C++ library's operator new calls
// malloc, which is then not counted a second time.  Also set while the
// modules are looked at.
__attribute__((tls_model("initial-exec"))) thread_local int t_handing_on = 0;

struct HandingOn {
    HandingOn() { ++t_handing_on; }
    ~HandingOn() { --t_handing_on; }
    HandingOn(const HandingOn&) = delete;
    HandingOn& operator=(const HandingOn&) = delete;
};

struct Range {
    uintptr_t begin, end;
    bool holds(uintptr_t a) const { return a >= begin && a < end; }
};
constexpr size_t kMaxRanges = 1024;
Range g_plugin_code[kMaxRanges];    // executable segments of the plug-ins
size_t g_plugin_ranges = 0;
bool g_classes = false;             // class allocations are counted
long long g_class_count = 0;
long long g_fail_at = 0;

enum Call { class_allocation, allocation, release };

bool from_plugin(void* caller) {
    const auto a = reinterpret_cast<uintptr_t>(caller);
    for (size_t i = 0; i < g_plugin_ranges; ++i)
        if (g_plugin_code[i].holds(a)) return true;
    return false;
}

long long g_any_count = 0;   // allocations anywhere since fail_allocation
long long g_any_fail_at = 0;

// Counts one heap call; true when it is an allocation asked to fail.
inline bool note(void* caller, Call call) {
    if (t_handing_on) return false;
    if (g_every) ++g_every_count;
    if (call != release && g_any_fail_at && ++g_any_count == g_any_fail_at) {
        g_any_fail_at = 0;
        return true;
    }
    if (g_armed && orvane::TestHost::in_perform() && g_perform_count++ == 0) g_first_caller = caller;
    if (call == release || !g_classes || (call == allocation && !from_plugin(caller))) return false;
    return ++g_class_count == g_fail_at;
}

// True when the module exports the class entry: looked up in its dynamic
// symbol table through its GNU hash table, as the dynamic linker would,
// without opening the module again.
bool exports_class_entry(const dl_phdr_info* info) {
    const ElfW(Dyn)* dyn = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dyn = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    if (!dyn) return false;
    // The linker has made most of these addresses absolute; some (the
    // kernel's vDSO) are still offsets.
    auto at = [&](ElfW(Addr) a) { return a < info->dlpi_addr ? a + info->dlpi_addr : a; };
    const ElfW(Sym)* symtab = nullptr;
    const char* strtab = nullptr;
    const uint32_t* gnu = nullptr;
    for (; dyn->d_tag != DT_NULL; ++dyn) {
        if (dyn->d_tag == DT_SYMTAB) symtab = reinterpret_cast<const ElfW(Sym)*>(at(dyn->d_un.d_ptr));
        else if (dyn->d_tag == DT_STRTAB) strtab = reinterpret_cast<const char*>(at(dyn->d_un.d_ptr));
        else if (dyn->d_tag == DT_GNU_HASH) gnu = reinterpret_cast<const uint32_t*>(at(dyn->d_un.d_ptr));
    }
    if (!symtab || !strtab || !gnu) return false;
    static const char kEntry[] = "orvane_class_main";
    uint32_t hash = 5381;
    for (const char* c = kEntry; *c; ++c) hash = hash * 33 + uint8_t(*c);
    const uint32_t nbuckets = gnu[0], symoffset = gnu[1], bloom_words = gnu[2];
    if (nbuckets == 0) return false;
    const auto* buckets = reinterpret_cast<const uint32_t*>(reinterpret_cast<const ElfW(Addr)*>(gnu + 4) + bloom_words);
    const uint32_t* chain = buckets + nbuckets;
    for (uint32_t k = buckets[hash % nbuckets]; k >= symoffset; ++k) {
        const uint32_t h = chain[k - symoffset];
        const ElfW(Sym)& sym = symtab[k];
        if ((h | 1) == (hash | 1) && sym.st_shndx != SHN_UNDEF && std::strcmp(strtab + sym.st_name, kEntry) == 0)
            return true;
        if (h & 1) break;
    }
    return false;
}

// The executable segments of the modules now loaded that export the entry.
int list_plugin(dl_phdr_info* info, size_t, void*) {
    if (!exports_class_entry(info)) return 0;
    for (int i = 0; i < info->dlpi_phnum && g_plugin_ranges < kMaxRanges; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
        const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        g_plugin_code[g_plugin_ranges++] = Range{begin, begin + ph.p_memsz};
    }
    return 0;
}

void look_at_modules() {
    HandingOn quiet;
    g_plugin_ranges = 0;
    dl_iterate_phdr(list_plugin, nullptr);
    g_classes = true;
}

void* hand_on_malloc(size_t n) {
    HandingOn on;
    return g_next.malloc(n);
}

}  // namespace

namespace orvane::torture {

bool alloc_counter_available() { return ready() && g_next.op_new && g_next.op_delete; }
void alloc_counter_arm() {
    TestHost::get();   // the observer that tells when the chains run
    g_armed = true;
}
long perform_allocations() { return g_perform_count; }
void* first_perform_allocation_caller() { return g_first_caller; }
void reset_perform_allocations() {
    g_perform_count = 0;
    g_first_caller = nullptr;
}
void count_every_allocation(bool on) { g_every = on; }
long every_allocation() { return g_every_count; }

long long class_allocations() {
    look_at_modules();
    return g_class_count;
}

void fail_allocation(long long n) {
    g_any_count = 0;
    g_any_fail_at = n > 0 ? n : 0;
}

void fail_class_allocation(long long n) {
    look_at_modules();
    g_fail_at = n > 0 ? g_class_count + n : 0;
}

}  // namespace orvane::torture

// ---------------------------------------------------------------------------
// The C library's allocator

extern "C" {

void* malloc(size_t n) {
    if (!ready()) return arena_take(n);
    if (note(CALLER, allocation)) {
        errno = ENOMEM;
        return nullptr;
    }
    return hand_on_malloc(n);
}

void* calloc(size_t n, size_t m) {
    if (!ready()) {
        if (m && n > SIZE_MAX / m) return nullptr;
        return arena_take(n * m);   // the arena starts zeroed and is never reused
    }
    if (note(CALLER, allocation)) {
        errno = ENOMEM;
        return nullptr;
    }
    HandingOn on;
    return g_next.calloc(n, m);
}

void* realloc(void* p, size_t n) {
    if (!ready() || in_arena(p)) {
        void* q = ready() ? hand_on_malloc(n) : arena_take(n);
        if (q && p) std::memcpy(q, p, std::min(n, arena_size(p)));
        return q;
    }
    if (note(CALLER, allocation)) {
        errno = ENOMEM;
        return nullptr;   // the block stays as it was
    }
    HandingOn on;
    return g_next.realloc(p, n);
}

void* reallocarray(void* p, size_t n, size_t m) {
    if (m && n > SIZE_MAX / m) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(p, n * m);
}

void free(void* p) {
    if (!p || in_arena(p)) return;
    if (!ready()) return;
    note(CALLER, release);
    HandingOn on;
    g_next.free(p);
}

void* memalign(size_t a, size_t n) {
    if (!ready()) return nullptr;
    if (note(CALLER, allocation)) {
        errno = ENOMEM;
        return nullptr;
    }
    HandingOn on;
    return g_next.memalign(a, n);
}

void* aligned_alloc(size_t a, size_t n) {
    if (!ready()) return nullptr;
    if (note(CALLER, allocation)) {
        errno = ENOMEM;
        return nullptr;
    }
    HandingOn on;
    return g_next.aligned_alloc(a, n);
}

int posix_memalign(void** out, size_t a, size_t n) {
    if (!ready()) return ENOMEM;
    if (note(CALLER, allocation)) return ENOMEM;
    HandingOn on;
    return g_next.posix_memalign(out, a, n);
}

void* valloc(size_t n) {
    if (!ready()) return nullptr;
    if (note(CALLER, allocation)) {
        errno = ENOMEM;
        return nullptr;
    }
    HandingOn on;
    return g_next.valloc(n);
}

}  // extern "C"

// ---------------------------------------------------------------------------
// The C++ library's operators

namespace {

void* counted_new(void* (*next)(size_t), size_t n, void* caller) {
    if (!ready()) {
        if (void* p = arena_take(n)) return p;
        throw std::bad_alloc();
    }
    if (note(caller, allocation)) throw std::bad_alloc();
    HandingOn on;
    return next(n);
}

void* counted_new_aligned(void* (*next)(size_t, std::align_val_t), size_t n, std::align_val_t a, void* caller) {
    if (!ready()) throw std::bad_alloc();   // none is asked for this early
    if (note(caller, allocation)) throw std::bad_alloc();
    HandingOn on;
    return next(n, a);
}

void* nothrow(void* (*next)(size_t), size_t n, void* caller) noexcept {
    try {
        return counted_new(next, n, caller);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* nothrow_aligned(void* (*next)(size_t, std::align_val_t), size_t n, std::align_val_t a, void* caller) noexcept {
    try {
        return counted_new_aligned(next, n, a, caller);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void counted_delete(void (*next)(void*), void* p, void* caller) {
    if (!p || in_arena(p) || !ready()) return;
    note(caller, release);
    HandingOn on;
    next(p);
}

void counted_delete_aligned(void (*next)(void*, std::align_val_t), void* p, std::align_val_t a, void* caller) {
    if (!p || !ready()) return;
    note(caller, release);
    HandingOn on;
    next(p, a);
}

}  // namespace

void* operator new(size_t n) { return counted_new(g_next.op_new, n, CALLER); }
void* operator new[](size_t n) { return counted_new(g_next.op_new_array, n, CALLER); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return nothrow(g_next.op_new, n, CALLER); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return nothrow(g_next.op_new_array, n, CALLER); }
void* operator new(size_t n, std::align_val_t a) { return counted_new_aligned(g_next.op_new_aligned, n, a, CALLER); }
void* operator new[](size_t n, std::align_val_t a) {
    return counted_new_aligned(g_next.op_new_array_aligned, n, a, CALLER);
}
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return nothrow_aligned(g_next.op_new_aligned, n, a, CALLER);
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return nothrow_aligned(g_next.op_new_array_aligned, n, a, CALLER);
}

void operator delete(void* p) noexcept { counted_delete(g_next.op_delete, p, CALLER); }
void operator delete[](void* p) noexcept { counted_delete(g_next.op_delete_array, p, CALLER); }
void operator delete(void* p, size_t) noexcept { counted_delete(g_next.op_delete, p, CALLER); }
void operator delete[](void* p, size_t) noexcept { counted_delete(g_next.op_delete_array, p, CALLER); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_delete(g_next.op_delete, p, CALLER); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_delete(g_next.op_delete_array, p, CALLER); }
void operator delete(void* p, std::align_val_t a) noexcept {
    counted_delete_aligned(g_next.op_delete_aligned, p, a, CALLER);
}
void operator delete[](void* p, std::align_val_t a) noexcept {
    counted_delete_aligned(g_next.op_delete_array_aligned, p, a, CALLER);
}
void operator delete(void* p, size_t, std::align_val_t a) noexcept {
    counted_delete_aligned(g_next.op_delete_aligned, p, a, CALLER);
}
void operator delete[](void* p, size_t, std::align_val_t a) noexcept {
    counted_delete_aligned(g_next.op_delete_array_aligned, p, a, CALLER);
}
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    counted_delete_aligned(g_next.op_delete_aligned, p, a, CALLER);
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    counted_delete_aligned(g_next.op_delete_array_aligned, p, a, CALLER);
}

// ---------------------------------------------------------------------------
// The host's class allocators

void* newobject(t_class* cls) {
    if (!ready() || note(CALLER, class_allocation)) return nullptr;
    return g_next.newobject(cls);
}

char* t_getbytes(long size) {
    if (!ready() || note(CALLER, class_allocation)) return nullptr;
    return g_next.t_getbytes(size);
}
