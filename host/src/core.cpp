// The host singleton, the console, symbols, atoms and number conversions.
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "host_impl.h"

namespace orvane {

Host::Impl* g_host_impl = nullptr;

Host::Host() : impl_(new Impl()) { g_host_impl = impl_; }

Host& Host::get() {
    // Never destroyed: objects and plug-ins may still be alive at exit, and
    // their free routines must not run after the plug-ins' own statics are gone.
    static Host* host = new Host();
    return *host;
}

int32_t saturate_to_int32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

void Host::Impl::add_console(Channel ch, std::string text) {
    // The record keeps the latest lines only, so that a patch that posts
    // without end (with DSP stopped nothing clears it) cannot fill memory.
    if (console.size() >= kConsoleKept) console.erase(console.begin(), console.begin() + kConsoleKept / 2);
    console.push_back(ConsoleLine{ch, std::move(text), now, acting});
    ++console_count;
    if (console_listener) console_listener(console.back());
}

void Host::Impl::host_complaint(const std::string& text) { add_console(Channel::host, text); }

std::string terminal_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c == 0xA5) out += "\xE2\x80\xA2";        // bullet
        else if (c == 0xA1) out += "\xC2\xB0";       // degree sign
        else if (c >= 0x80) out += '?';              // other Mac Roman bytes
        else out += char(c);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Symbols: one table for the whole process; records are never freed.
//
// A patch may hold millions of distinct words, so a symbol costs little more
// than its name: each record sits with its name in large shared blocks, and
// the table is an open-addressed array of record pointers, at most half full.

namespace {
class SymbolTable {
public:
    t_symbol* find_or_add(std::string_view name) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        size_t i = hash(name) & (slots_.size() - 1);
        for (; slots_[i]; i = (i + 1) & (slots_.size() - 1))
            if (slots_[i]->s_name == name) return slots_[i];
        slots_[i] = make(name);
        ++count_;
        return slots_[i];
    }

private:
    static size_t hash(std::string_view s) { return std::hash<std::string_view>()(s); }

    void grow() {
        std::vector<t_symbol*> old(slots_.empty() ? 1024 : 2 * slots_.size(), nullptr);
        old.swap(slots_);
        for (t_symbol* s : old) {
            if (!s) continue;
            size_t i = hash(s->s_name) & (slots_.size() - 1);
            while (slots_[i]) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = s;
        }
    }

    // A record and its name, 8-byte aligned, from the current block; a name
    // longer than a block gets a block of its own.
    t_symbol* make(std::string_view name) {
        const size_t bytes = (sizeof(t_symbol) + name.size() + 1 + 7) / 8 * 8;
        if (bytes > left_) {
            const size_t size = std::max(bytes, kBlock);
            blocks_.push_back(std::make_unique<std::max_align_t[]>((size + sizeof(std::max_align_t) - 1) /
                                                                  sizeof(std::max_align_t)));
            next_ = reinterpret_cast<char*>(blocks_.back().get());
            left_ = size;
        }
        char* text = next_ + sizeof(t_symbol);
        std::memcpy(text, name.data(), name.size());
        text[name.size()] = '\0';
        t_symbol* s = new (next_) t_symbol{text, nullptr};
        next_ += bytes;
        left_ -= bytes;
        return s;
    }

    static constexpr size_t kBlock = 64 * 1024;
    std::vector<t_symbol*> slots_;
    size_t count_ = 0;
    std::vector<std::unique_ptr<std::max_align_t[]>> blocks_;
    char* next_ = nullptr;
    size_t left_ = 0;
};
SymbolTable& symbols() {
    static SymbolTable* t = new SymbolTable();
    return *t;
}
}  // namespace

}  // namespace orvane

using namespace orvane;

t_symbol* gensym(const char* name) { return symbols().find_or_add(name ? name : ""); }

t_object* symbol_slot_object(t_symbol* s, const char* class_name) {
    if (!s || !s->s_thing || !class_name) return nullptr;
    HostObject* ho = host_impl().find_object(s->s_thing);
    if (!ho || ho->freeing || ho->x != s->s_thing) return nullptr;
    if (ho->cls->name != class_name) return nullptr;
    return ho->x;
}

namespace {
// A registration counts only while the slot still holds the block: whatever
// writes the slot directly (a flag, a bound object) ends it for good, even if
// the same address comes back into the slot later.  Ended in place, without
// freeing anything: lookups run on the audio thread.
const Host::Impl::SlotBlock* registered_block(const t_symbol* s) {
    auto& blocks = host_impl().slot_blocks;
    auto it = blocks.find(s);
    if (it == blocks.end() || !it->second.block) return nullptr;
    if (it->second.block != s->s_thing) {
        it->second.block = nullptr;
        return nullptr;
    }
    return &it->second;
}
}  // namespace

long slot_block_register(t_symbol* s, void* block, long tag) {
    if (!s) return 0;
    const Host::Impl::SlotBlock* held = registered_block(s);
    auto& blocks = host_impl().slot_blocks;
    if (!block) {
        if (!held || held->tag != tag) return 0;
        blocks.erase(s);
        s->s_thing = nullptr;
        return 1;
    }
    if (s->s_thing && (!held || held->tag != tag)) return 0;
    blocks[s] = Host::Impl::SlotBlock{block, tag};
    if (HostObject* ho = host_impl().find_object(block)) ho->in_slot = true;   // leaves at its free
    s->s_thing = block;
    return 1;
}

void* slot_block_of(t_symbol* s, long tag) {
    if (!s) return nullptr;
    const Host::Impl::SlotBlock* held = registered_block(s);
    return held && held->tag == tag ? held->block : nullptr;
}

void atom_setlong(t_atom* a, long v) {
    a->a_type = A_LONG;
    a->a_w.w_long = int32_t(v);
}
void atom_setfloat(t_atom* a, double v) {
    a->a_type = A_FLOAT;
    a->a_w.w_float = float(v);
}
void atom_setsym(t_atom* a, t_symbol* s) {
    a->a_type = A_SYM;
    a->a_w.w_sym = s ? s : gensym("");
}

// ---------------------------------------------------------------------------
// Console

namespace {
std::string vformat(const char* fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    char small[512];
    int n = vsnprintf(small, sizeof small, fmt ? fmt : "", copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (size_t(n) < sizeof small) return std::string(small, size_t(n));
    std::string big(size_t(n) + 1, '\0');
    vsnprintf(big.data(), big.size(), fmt, ap);
    big.resize(size_t(n));
    return big;
}
}  // namespace

void post(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    host_impl().add_console(Channel::post, std::move(s));
}

void error(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    host_impl().add_console(Channel::error, std::move(s));
}

// ---------------------------------------------------------------------------
// Atoms for host programs

namespace orvane {

t_atom make_long(int32_t v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
t_atom make_float(float v) {
    t_atom a;
    a.a_type = A_FLOAT;
    a.a_w.w_float = v;
    return a;
}
t_atom make_sym(const char* name) {
    t_atom a;
    atom_setsym(&a, gensym(name));
    return a;
}
t_atom make_sym(const std::string& name) { return make_sym(name.c_str()); }

namespace {
bool is_long_word(std::string_view w) {
    size_t i = 0;
    if (i < w.size() && (w[i] == '-' || w[i] == '+')) ++i;
    if (i == w.size()) return false;
    for (; i < w.size(); ++i)
        if (w[i] < '0' || w[i] > '9') return false;
    return true;
}

// A float word: digits with a point and/or an exponent ("1." "1.5" ".5" "1e3").
bool is_float_word(std::string_view w) {
    size_t i = 0, digits = 0;
    if (i < w.size() && (w[i] == '-' || w[i] == '+')) ++i;
    bool point = false, exponent = false;
    for (; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i) ++digits;
    if (i < w.size() && w[i] == '.') {
        point = true;
        for (++i; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i) ++digits;
    }
    if (digits == 0) return false;
    if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
        size_t j = i + 1;
        if (j < w.size() && (w[j] == '-' || w[j] == '+')) ++j;
        size_t expdigits = 0;
        for (; j < w.size() && w[j] >= '0' && w[j] <= '9'; ++j) ++expdigits;
        if (expdigits == 0) return false;
        exponent = true;
        i = j;
    }
    return i == w.size() && (point || exponent);
}
}  // namespace

t_atom parse_atom(std::string_view word) {
    std::string w(word);
    if (is_long_word(w)) {
        errno = 0;
        long long v = strtoll(w.c_str(), nullptr, 10);
        if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min() ||
            errno == ERANGE)
            return make_float(float(strtod(w.c_str(), nullptr)));   // too big for a long
        return make_long(int32_t(v));
    }
    if (is_float_word(w)) return make_float(strtof(w.c_str(), nullptr));
    return make_sym(w);
}

std::vector<t_atom> parse_atoms(std::string_view text) {
    std::vector<t_atom> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
        size_t j = i;
        while (j < text.size() && !(text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r')) ++j;
        if (j > i) out.push_back(parse_atom(text.substr(i, j - i)));
        i = j;
    }
    return out;
}

std::string atom_to_text(const t_atom& a) {
    char buf[64];
    switch (a.a_type) {
    case A_LONG: snprintf(buf, sizeof buf, "%d", a.a_w.w_long); return buf;
    case A_FLOAT: snprintf(buf, sizeof buf, "%.9g", double(a.a_w.w_float)); return buf;
    case A_SYM: return a.a_w.w_sym && a.a_w.w_sym->s_name ? a.a_w.w_sym->s_name : "";
    default: return "?";
    }
}

std::string atoms_to_text(const std::vector<t_atom>& atoms) {
    std::string s;
    for (size_t i = 0; i < atoms.size(); ++i) {
        if (i) s += ' ';
        s += atom_to_text(atoms[i]);
    }
    return s;
}

bool atom_is_number(const t_atom& a) { return a.a_type == A_LONG || a.a_type == A_FLOAT; }
double atom_number(const t_atom& a) {
    if (a.a_type == A_LONG) return a.a_w.w_long;
    if (a.a_type == A_FLOAT) return a.a_w.w_float;
    return 0;
}

}  // namespace orvane
