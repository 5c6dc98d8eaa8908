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

namespace orvane::app {

std::string Problem::text() const {
    std::string t = file;
    if (line > 0) t += ":" + std::to_string(line);
    return t + ": " + reason;
}

namespace {

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) ++i;
        if (i >= line.size() || line[i] == '#') break;   // a word starting with # opens a comment
        size_t j = i;
        while (j < line.size() && !blank(line[j])) ++j;
        words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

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

std::string join(const std::vector<std::string_view>& words, size_t from) {
    std::string s;
    for (size_t i = from; i < words.size(); ++i) {
        if (i > from) s += ' ';
        s += words[i];
    }
    return s;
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

    bool setting(const std::vector<std::string_view>& w) {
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

    bool object(const std::vector<std::string_view>& w) {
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
        for (size_t i = 3; i < w.size(); ++i) d.args.push_back(parse_atom(w[i]));
        d.args_text = join(w, 3);
        p.objects.push_back(std::move(d));
        return true;
    }

    bool cord(const std::vector<std::string_view>& w) {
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
    bool message(const std::vector<std::string_view>& w, size_t first, Action a) {
        if (w.size() < first + 3)
            return fail("`send` needs an object and an inlet: send NAME INLET [SELECTOR] [ATOM...]");
        a.kind = Action::send;
        a.target = w[first + 1];
        if (!port_number(w[first + 2], &a.inlet))
            return fail("bad inlet number " + ticked(w[first + 2]) + ": inlets are counted from 0");
        for (size_t i = first + 3; i < w.size(); ++i) a.atoms.push_back(parse_atom(w[i]));
        p.actions.push_back(std::move(a));
        return true;
    }

    // at MS click NAME MODIFIERS H V [H V]...
    bool gesture(const std::vector<std::string_view>& w, Action a) {
        if (w.size() < 7 || (w.size() - 5) % 2 != 0)
            return fail("`at MS click` needs an object, the modifier keys and points: "
                        "at MS click NAME MODIFIERS H V [H V]...");
        a.kind = Action::click;
        a.target = w[3];
        if (!modifier_keys(w[4], &a.modifiers))
            return fail("bad modifier keys " + ticked(w[4]) +
                        ": expected none, or command, shift, option, control joined with +");
        for (size_t i = 5; i < w.size(); i += 2) {
            MousePoint pt;
            if (!pixel(w[i], &pt.h) || !pixel(w[i + 1], &pt.v))
                return fail("bad point " + ticked(std::string(w[i]) + " " + std::string(w[i + 1])) +
                            ": expected whole pixels from -32768 to 32767");
            a.points.push_back(pt);
        }
        p.actions.push_back(std::move(a));
        return true;
    }

    bool timed(const std::vector<std::string_view>& w) {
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

    bool statement(const std::vector<std::string_view>& w) {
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
    // A byte-order mark is how some editors start a UTF-8 file.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    size_t pos = 0;
    while (pos <= text.size()) {
        // A line ends at LF, CR LF or a lone CR.
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        ++r.line;
        const std::string_view line = text.substr(pos, end - pos);
        // A NUL byte would end a name early: the object or file used would not
        // be the one written.
        if (line.find('\0') != std::string_view::npos)
            return r.fail("a NUL byte in the line: a patch file is text");
        const std::vector<std::string_view> words = split_words(line);
        if (!words.empty() && !r.statement(words)) return false;
        pos = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
    }
    if (!r.names_known()) return false;
    *out = std::move(p);
    return true;
}

// A patch read through a descriptor (/dev/stdin, /dev/fd/N, /proc/self/fd/N,
// a pipe) has no folder of its own: its relative names are looked up in the
// current folder, not in /dev.
static bool has_own_folder(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::canonical(std::filesystem::absolute(path, ec).parent_path(), ec);
    if (!ec && folder.string().rfind("/proc/", 0) == 0) return false;
    char target[8];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return !(n >= 6 && std::string_view(target, 6) == "/proc/");
}

bool read_patch_file(const std::string& path, Patch* out, Problem* problem) {
    std::error_code ec;
    std::ifstream in;
    if (std::filesystem::is_directory(path, ec)) {
        errno = EISDIR;
    } else {
        errno = 0;
        in.open(path, std::ios::binary);
    }
    if (!in.is_open()) {
        problem->file = path;
        problem->line = 0;
        problem->reason = std::string("cannot open the patch file: ") +
                          (errno ? std::strerror(errno) : "unknown reason");
        return false;
    }
    // Up to one byte past the bound, to tell a file that is too large.
    std::string text;
    char chunk[65536];
    while (in && text.size() <= size_t(MAX_PATCH_BYTES)) {
        in.read(chunk, sizeof chunk);
        text.append(chunk, size_t(in.gcount()));
    }
    if (in.bad() || text.size() > size_t(MAX_PATCH_BYTES)) {
        problem->file = path;
        problem->line = 0;
        problem->reason = in.bad() ? "cannot read the patch file"
                                   : "the patch file is larger than " + std::to_string(MAX_PATCH_BYTES >> 20) + " MB";
        return false;
    }
    if (!parse_patch(text, path, out, problem)) return false;
    if (!has_own_folder(path)) out->folder.clear();
    return true;
}

}  // namespace orvane::app
