#include "orvane/app/patch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <new>

namespace orvane::app {

std::string Problem::text() const {
    std::string t = file;
    if (line > 0) t += ":" + std::to_string(line);
    return t + ": " + reason;
}

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The words of a line, up to a word that starts with `#` (a comment).  A
// statement looks at its first few words by number and reads the rest (atoms,
// points) in one pass, so that a line of millions of words is never held as
// a list of words beside its atoms.
class Words {
public:
    explicit Words(std::string_view line) : line_(line) {
        std::string_view w;
        for (size_t pos = next(0, &w); !w.empty(); pos = next(pos, &w)) {
            if (count_ < kHead) head_[count_] = w;
            ++count_;
        }
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::string_view operator[](size_t i) const { return i < kHead ? head_[i] : std::string_view(); }

    // Calls f(word) for the words from the `from`-th on, while f returns true;
    // false when f stopped.
    template <class F>
    bool each(size_t from, F f) const {
        std::string_view w;
        size_t k = 0;
        for (size_t pos = next(0, &w); !w.empty(); pos = next(pos, &w), ++k)
            if (k >= from && !f(w)) return false;
        return true;
    }

    // The words from the `from`-th on, one blank between two.
    std::string join(size_t from) const {
        std::string s;
        each(from, [&s](std::string_view w) {
            if (!s.empty()) s += ' ';
            s += w;
            return true;
        });
        return s;
    }

private:
    // The word at or after `pos` into *w (empty at the end); the position after it.
    size_t next(size_t pos, std::string_view* w) const {
        while (pos < line_.size() && blank(line_[pos])) ++pos;
        if (pos >= line_.size() || line_[pos] == '#') {
            *w = {};
            return line_.size();
        }
        size_t end = pos;
        while (end < line_.size() && !blank(line_[end])) ++end;
        *w = line_.substr(pos, end - pos);
        return end;
    }

    static constexpr size_t kHead = 8;   // more than any statement's fixed words
    std::string_view line_;
    size_t count_ = 0;
    std::string_view head_[kHead];
};

// A decimal number written out in full: "-1", "2.5", "1e3".  No "inf", "nan"
// or hexadecimal.
bool decimal(std::string_view w, double* v) {
    if (!w.empty() && w[0] == '+') w.remove_prefix(1);
    if (w.empty()) return false;
    for (char c : w)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+'))
            return false;
    auto r = std::from_chars(w.data(), w.data() + w.size(), *v);
    return r.ec == std::errc() && r.ptr == w.data() + w.size() && std::isfinite(*v);
}

bool whole(std::string_view w, long long* v) {
    if (!w.empty() && w[0] == '+') w.remove_prefix(1);
    auto r = std::from_chars(w.data(), w.data() + w.size(), *v);
    return !w.empty() && r.ec == std::errc() && r.ptr == w.data() + w.size();
}

std::string ticked(std::string_view w) { return "`" + std::string(w) + "`"; }

// Modifier keys: `none`, or key names joined with `+` (`command+shift`), or
// their bits as a number.
bool modifier_keys(std::string_view w, long* mods) {
    long long n;
    if (whole(w, &n)) {
        if (n < 0 || n > 0xFFFF) return false;
        *mods = long(n);
        return true;
    }
    if (w == "none") {
        *mods = 0;
        return true;
    }
    static const std::pair<std::string_view, long> keys[] = {
        {"command", MOD_COMMAND}, {"shift", MOD_SHIFT}, {"option", MOD_OPTION}, {"control", MOD_CONTROL}};
    long m = 0;
    while (true) {
        const size_t plus = w.find('+');
        const std::string_view key = w.substr(0, plus);
        auto k = std::find_if(std::begin(keys), std::end(keys), [&](const auto& e) { return e.first == key; });
        if (k == std::end(keys)) return false;
        m |= k->second;
        if (plus == std::string_view::npos) break;
        w.remove_prefix(plus + 1);
    }
    *mods = m;
    return true;
}

// A window coordinate: whole pixels within the 16-bit range.
bool pixel(std::string_view w, int* v) {
    long long n;
    if (!whole(w, &n) || n < -32768 || n > 32767) return false;
    *v = int(n);
    return true;
}

// Inlet and outlet numbers: 0 up to a bound far past any class.
bool port_number(std::string_view w, int* v) {
    long long n;
    if (!whole(w, &n) || n < 0 || n > 100000) return false;
    *v = int(n);
    return true;
}

struct Reader {
    Reader(Patch& patch, Problem& pr) : p(patch), problem(pr) {}
    Patch& p;
    Problem& problem;
    int line = 0;
    std::map<std::string, int> setting_lines;   // sr, vs, seconds: where each was set
    std::map<std::string, int, std::less<>> names;   // object name -> its line

    bool fail(std::string reason) {
        problem.file = p.file;
        problem.line = line;
        problem.reason = std::move(reason);
        return false;
    }

    bool setting(const Words& w) {
        const std::string key(w[0]);
        if (w.size() != 2) {
            const char* what = key == "sr" ? "HZ" : key == "vs" ? "N" : "S";
            return fail(ticked(key) + " needs one number: " + key + " " + what);
        }
        auto seen = setting_lines.find(key);
        if (seen != setting_lines.end())
            return fail(ticked(key) + " is already set on line " + std::to_string(seen->second));
        setting_lines[key] = line;
        std::string why;
        bool ok = key == "sr"   ? parse_samplerate(w[1], &p.sr, &why)
                  : key == "vs" ? parse_vectorsize(w[1], &p.vs, &why)
                                : parse_seconds(w[1], &p.seconds, &why);
        return ok || fail(why);
    }

    bool object(const Words& w) {
        if (w.size() < 3) return fail("`obj` needs a name and a class: obj NAME CLASS [ARG...]");
        auto seen = names.find(w[1]);
        if (seen != names.end())
            return fail("the name " + ticked(w[1]) + " is already used on line " +
                        std::to_string(seen->second));
        names.emplace(std::string(w[1]), line);
        ObjectDecl d;
        d.line = line;
        d.name = w[1];
        d.class_name = w[2];
        if (!atoms(w, 3, &d.args)) return false;
        d.args_text = w.join(3);
        p.objects.push_back(std::move(d));
        return true;
    }

    // The words from the `from`-th on as atoms; false for a number that an
    // atom cannot hold.
    bool atoms(const Words& w, size_t from, std::vector<t_atom>* out) {
        out->reserve(w.size() - from);
        std::string why;
        return w.each(from, [&](std::string_view word) {
            t_atom a;
            if (!parse_patch_atom(word, &a, &why)) return fail(why);
            out->push_back(a);
            return true;
        });
    }

    bool cord(const Words& w) {
        if (w.size() != 5)
            return fail("`connect` needs four words: connect NAME OUTLET NAME INLET");
        CordDecl c;
        c.line = line;
        c.from = w[1];
        c.to = w[3];
        if (!port_number(w[2], &c.outlet))
            return fail("bad outlet number " + ticked(w[2]) + ": outlets are counted from 0");
        if (!port_number(w[4], &c.inlet))
            return fail("bad inlet number " + ticked(w[4]) + ": inlets are counted from 0");
        p.cords.push_back(std::move(c));
        return true;
    }

    // w[first] is "send": send NAME INLET [SELECTOR] [ATOM...]
    bool message(const Words& w, size_t first, Action a) {
        if (w.size() < first + 3)
            return fail("`send` needs an object and an inlet: send NAME INLET [SELECTOR] [ATOM...]");
        a.kind = Action::send;
        a.target = w[first + 1];
        if (!port_number(w[first + 2], &a.inlet))
            return fail("bad inlet number " + ticked(w[first + 2]) + ": inlets are counted from 0");
        if (!atoms(w, first + 3, &a.atoms)) return false;
        p.actions.push_back(std::move(a));
        return true;
    }

    // at MS click NAME MODIFIERS H V [H V]...
    bool gesture(const Words& w, Action a) {
        if (w.size() < 7 || (w.size() - 5) % 2 != 0)
            return fail("`at MS click` needs an object, the modifier keys and points: "
                        "at MS click NAME MODIFIERS H V [H V]...");
        a.kind = Action::click;
        a.target = w[3];
        if (!modifier_keys(w[4], &a.modifiers))
            return fail("bad modifier keys " + ticked(w[4]) +
                        ": expected none, or command, shift, option, control joined with +");
        a.points.reserve((w.size() - 5) / 2);
        std::string_view h;   // the first word of a point, until its second comes
        const bool read = w.each(5, [&](std::string_view word) {
            if (h.empty()) {
                h = word;
                return true;
            }
            MousePoint pt;
            if (!pixel(h, &pt.h) || !pixel(word, &pt.v))
                return fail("bad point " + ticked(std::string(h) + " " + std::string(word)) +
                            ": expected whole pixels from -32768 to 32767");
            a.points.push_back(pt);
            h = {};
            return true;
        });
        if (!read) return false;
        p.actions.push_back(std::move(a));
        return true;
    }

    bool timed(const Words& w) {
        static const char* form =
            "`at` needs a time and an action: at MS send NAME INLET ..., at MS disable NAME, "
            "at MS enable NAME, at MS click NAME MODIFIERS H V ... or at MS snapshot NAME FILE.png";
        if (w.size() < 3) return fail(form);
        Action a;
        a.line = line;
        a.timed = true;
        if (!decimal(w[1], &a.time_ms) || a.time_ms < 0)
            return fail("bad time " + ticked(w[1]) + ": expected milliseconds, 0 or more");
        if (w[2] == "send") return message(w, 2, std::move(a));
        if (w[2] == "disable" || w[2] == "enable") {
            if (w.size() != 4)
                return fail("`at MS " + std::string(w[2]) + "` needs one object name");
            a.kind = w[2] == "disable" ? Action::disable : Action::enable;
            a.target = w[3];
            p.actions.push_back(std::move(a));
            return true;
        }
        if (w[2] == "click") return gesture(w, std::move(a));
        if (w[2] == "snapshot") {
            if (w.size() != 5)
                return fail("`at MS snapshot` needs an object name and a file: at MS snapshot NAME FILE.png");
            a.kind = Action::snapshot;
            a.target = w[3];
            a.file = w[4];
            p.actions.push_back(std::move(a));
            return true;
        }
        return fail("unknown action " + ticked(w[2]) +
                    " after `at`: expected send, disable, enable, click or snapshot");
    }

    bool statement(const Words& w) {
        const std::string_view k = w[0];
        if (k == "sr" || k == "vs" || k == "seconds") return setting(w);
        if (k == "obj") return object(w);
        if (k == "connect") return cord(w);
        if (k == "send") {
            Action a;
            a.line = line;
            return message(w, 0, std::move(a));
        }
        if (k == "at") return timed(w);
        return fail("unknown statement " + ticked(k) +
                    ": expected sr, vs, seconds, obj, connect, send or at");
    }

    bool statements(std::string_view text) {
        // A byte-order mark is how some editors start a UTF-8 file.
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        size_t pos = 0;
        while (pos <= text.size()) {
            // A line ends at LF, CR LF or a lone CR.
            size_t end = text.find_first_of("\r\n", pos);
            if (end == std::string_view::npos) end = text.size();
            ++line;
            const std::string_view l = text.substr(pos, end - pos);
            // A NUL byte would end a name early: the object or file used would
            // not be the one written.
            if (l.find('\0') != std::string_view::npos) return fail("a NUL byte in the line: a patch file is text");
            const Words words(l);
            if (!words.empty() && !statement(words)) return false;
            pos = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
        }
        return true;
    }

    // Names may be used before the line that creates them: every object exists
    // before the first cord is made.
    bool names_known() {
        auto check = [&](int at, const std::string& name) {
            if (names.count(name)) return true;
            line = at;
            return fail("no object is named " + ticked(name));
        };
        for (const CordDecl& c : p.cords)
            if (!check(c.line, c.from) || !check(c.line, c.to)) return false;
        for (const Action& a : p.actions)
            if (!check(a.line, a.target)) return false;
        return true;
    }
};

}  // namespace

bool parse_patch_atom(std::string_view word, t_atom* atom, std::string* why) {
    *atom = parse_atom(word);
    // A number word is never read as infinity but when it is too large for a
    // float: the object would get a value the patch does not hold.
    if (atom->a_type == A_FLOAT && !std::isfinite(atom->a_w.w_float)) {
        *why = "bad number " + ticked(word) + ": a patch number lies between -3.40282347e+38 and 3.40282347e+38 (a 32-bit float)";
        return false;
    }
    return true;
}

bool parse_samplerate(std::string_view word, double* sr, std::string* why) {
    double v;
    // A sound file's header holds a whole rate: a fractional one could not be
    // the rate of the files the patch writes.
    if (!decimal(word, &v) || v < 1000 || v > 384000 || v != std::floor(v)) {
        *why = "bad sample rate " + ticked(word) + ": expected a whole number of Hz from 1000 to 384000";
        return false;
    }
    *sr = v;
    return true;
}

bool parse_vectorsize(std::string_view word, int* vs, std::string* why) {
    long long v;
    if (!whole(word, &v) || v < 16 || v > 4096 || (v & (v - 1)) != 0) {
        *why = "bad vector size " + ticked(word) + ": expected a power of two from 16 to 4096";
        return false;
    }
    *vs = int(v);
    return true;
}

bool parse_seconds(std::string_view word, double* seconds, std::string* why) {
    double v;
    // A day of sound is far past any patch; the bound keeps sample counts exact.
    if (!decimal(word, &v) || v < 0 || v > 86400) {
        *why = "bad duration " + ticked(word) + ": expected a number of seconds from 0 to 86400";
        return false;
    }
    *seconds = v;
    return true;
}

bool parse_patch(std::string_view text, const std::string& file, Patch* out, Problem* problem) {
    Patch p;
    p.file = file;
    const size_t slash = file.rfind('/');
    p.folder = slash == std::string::npos ? "" : file.substr(0, slash == 0 ? 1 : slash);
    Reader r(p, *problem);
    try {
        if (!r.statements(text) || !r.names_known()) return false;
    } catch (const std::bad_alloc&) {
        // What was read goes first: the complaint needs a little memory.
        p.objects = {};
        p.cords = {};
        p.actions = {};
        return r.fail("out of memory");
    }
    *out = std::move(p);
    return true;
}

namespace {
// A patch read through a descriptor (/dev/stdin, /dev/fd/N, /proc/self/fd/N,
// a pipe) has no folder of its own: its relative names are looked up in the
// current folder, not in /dev.
bool has_own_folder(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::canonical(fs::absolute(path, ec).parent_path(), ec);
    if (!ec && folder.string().rfind("/proc/", 0) == 0) return false;
    char target[8];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return !(n >= 6 && std::string_view(target, 6) == "/proc/");
}
}  // namespace

bool read_patch_file(const std::string& path, Patch* out, Problem* problem) {
    auto refuse = [&](std::string reason) {
        problem->file = path;
        problem->line = 0;
        problem->reason = std::move(reason);
        return false;
    };
    std::error_code ec;
    std::ifstream in;
    if (std::filesystem::is_directory(path, ec)) {
        errno = EISDIR;
    } else {
        errno = 0;
        in.open(path, std::ios::binary);
    }
    if (!in.is_open())
        return refuse(std::string("cannot open the patch file: ") + (errno ? std::strerror(errno) : "unknown reason"));
    // Up to one byte past the bound, to tell a file that is too large.
    std::string text;
    try {
        char chunk[65536];
        while (in && text.size() <= size_t(MAX_PATCH_BYTES)) {
            in.read(chunk, sizeof chunk);
            text.append(chunk, size_t(in.gcount()));
        }
    } catch (const std::bad_alloc&) {
        return refuse("out of memory");
    }
    if (in.bad()) return refuse("cannot read the patch file");
    if (text.size() > size_t(MAX_PATCH_BYTES))
        return refuse("the patch file is larger than " + std::to_string(MAX_PATCH_BYTES >> 20) + " MB");
    if (!parse_patch(text, path, out, problem)) return false;
    if (!has_own_folder(path)) out->folder.clear();
    return true;
}

}  // namespace orvane::app
