#include "orvane/app/runner.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <unordered_map>
#include <utility>

#include "orvane/app/host_classes.h"
#include "orvane/app/new_file.h"
#include "orvane/app/sound_file.h"

namespace orvane::app {

long long vectors_for(double seconds, double sr, int vs) {
    const double samples = seconds * sr;
    return (long long)std::ceil(samples / vs - 1e-9);
}

size_t creation_complaint(const std::vector<ConsoleLine>& posted) {
    for (size_t i = posted.size(); i-- > 0;)
        if (posted[i].channel != Channel::post) return i;
    return std::string::npos;
}

std::string shown_text(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\t' || (c >= 0x20 && c < 0x7F)) {
            out += char(c);
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence of two to four bytes, as it is.
        size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n > 0 && i + n <= s.size()) {
            const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            bool ok = (c1 & 0xC0) == 0x80 && !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 > 0x9F) &&
                      !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 > 0x8F);
            for (size_t k = 2; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
            if (ok) {
                out.append(s.substr(i, n));
                i += n;
                continue;
            }
        }
        if (c == 0xA5) out += "\xE2\x80\xA2";        // bullet
        else if (c == 0xA1) out += "\xC2\xB0";       // degree sign
        else out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
        ++i;
    }
    return out;
}

std::string_view without_final_newlines(std::string_view text) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

std::string shown_lines(std::string_view where, std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    const std::string prefix = where.empty() ? std::string() : shown_text(where) + ": ";
    std::string out;
    for (;;) {
        const size_t end = text.find('\n');
        out += prefix + shown_text(text.substr(0, end)) + "\n";
        if (end == std::string_view::npos) return out;
        text.remove_prefix(end + 1);
    }
}

namespace {

// Where a console line came from, for the lines an object of the patch
// posts: FILE:LINE (NAME).  Every line that an object's creation posts is
// that object's (its class is loaded before, so the banner is no one's);
// otherwise the host names the object whose routine posted, and the line is
// the `send` or `at` line being served, else the object's `obj` line.
struct Locator {
    explicit Locator(const Patch& p) : patch(p) {}
    const Patch& patch;
    std::unordered_map<const t_object*, const ObjectDecl*> objects;
    const ObjectDecl* creating = nullptr;
    const Action* serving = nullptr;

    std::string where(const ConsoleLine& l) const {
        const ObjectDecl* d = creating;
        if (!d && l.object) {
            auto it = objects.find(l.object);
            if (it != objects.end()) d = it->second;
        }
        if (!d) return {};
        const int line = !creating && serving ? serving->line : d->line;
        return patch.file + ":" + std::to_string(line) + " (" + d->name + ")";
    }
};

// Holds the console lines of one step of building (a creation, a cord), so
// that the complaint a problem repeats can be left out.
class ConsoleGate {
public:
    using Out = std::function<void(const ConsoleLine&, const std::string&)>;
    ConsoleGate(const Out& out, const Locator& locator) : out_(out), locator_(locator) {}
    void line(const ConsoleLine& l) {
        if (holding_) held_.push_back({l, locator_.where(l)});
        else out_(l, locator_.where(l));
    }
    void hold() { holding_ = true; }
    // Passes the held lines on, but for the first that is not a post and reads
    // `said` (already in the problem).
    void release(const std::string& said = {}) {
        holding_ = false;
        bool dropped = said.empty();
        for (const Held& h : held_) {
            if (!dropped && h.line.channel != Channel::post && without_final_newlines(h.line.text) == said) {
                dropped = true;
                continue;
            }
            out_(h.line, h.where);
        }
        held_.clear();
    }

private:
    struct Held {
        ConsoleLine line;
        std::string where;
    };
    const Out& out_;
    const Locator& locator_;
    bool holding_ = false;
    std::vector<Held> held_;
};

struct Builder {
    Builder(const Patch& patch, Problem& pr, ConsoleGate* g, Locator& l)
        : p(patch), problem(pr), gate(g), locator(l) {}
    const Patch& p;
    Problem& problem;
    ConsoleGate* gate;   // null: the caller's listener sees every line
    Locator& locator;
    Host& host = Host::get();
    std::map<std::string, t_object*> objects;
    std::map<std::string, const ObjectDecl*> decls;
    int at = 0;   // the line being built or acted on; 0 while DSP runs between events
    const Action* failed_snapshot = nullptr;   // the first snapshot that could not be written

    bool fail(int line, std::string reason) {
        problem.file = p.file;
        problem.line = line;
        problem.reason = std::move(reason);
        return false;
    }

    static std::string q(const std::string& s) { return "`" + s + "`"; }

    void hold() {
        if (gate) gate->hold();
    }
    void release(const std::string& said = {}) {
        if (gate) gate->release(said);
    }

    const ObjectDecl* decl(const std::string& name) const {
        auto it = decls.find(name);
        return it == decls.end() ? nullptr : it->second;
    }

    // The sound file an object's first creation argument names, if it is one
    // of `class_name`.
    static const char* file_argument(const ObjectDecl& d, const char* class_name) {
        if (d.class_name != class_name || d.args.empty() || d.args[0].a_type != A_SYM || !d.args[0].a_w.w_sym)
            return nullptr;
        return d.args[0].a_w.w_sym->s_name;
    }

    // A writer on a file that another writer or a reader of the patch also
    // uses would lose a recording or read a file as it is being replaced:
    // refused before anything is made.  Snapshots are writers too, but two
    // snapshots may take turns at one file.  A file read or snapshot that is
    // not a regular file (a FIFO would wait for ever) is refused here too,
    // where its name is in the patch; readsf~ refuses one as it is created.
    // Each name is looked up once, so that many writers load in linear time.
    bool files_apart() {
        struct Use {
            int line;
            std::string path, who;
            bool snapshot = false;   // a writer that may share its file with other snapshots
            bool message = false;    // a reader that the `read` message of a buffer~ makes
        };
        std::vector<Use> writers, readers;
        for (const ObjectDecl& d : p.objects) {
            if (const char* f = file_argument(d, "writesf~")) writers.push_back({d.line, f, q(d.name)});
            if (const char* f = file_argument(d, "readsf~")) readers.push_back({d.line, resolve_sound_path(f), q(d.name)});
        }
        for (const Action& a : p.actions) {
            if (a.kind == Action::snapshot) {
                writers.push_back({a.line, a.file, "the snapshot of " + q(a.target), true});
                continue;
            }
            const ObjectDecl* d = decl(a.target);
            if (a.kind != Action::send || !d || d->class_name != "buffer~" || a.atoms.size() < 2 ||
                a.atoms[0].a_type != A_SYM || a.atoms[1].a_type != A_SYM ||
                std::string(a.atoms[0].a_w.w_sym->s_name) != "read")
                continue;
            readers.push_back({a.line, resolve_sound_path(a.atoms[1].a_w.w_sym->s_name),
                               "the `read` into " + q(a.target), false, true});
        }
        for (const Use& r : readers)
            if (r.message)
                if (std::string kind = not_a_regular_file(r.path); !kind.empty())
                    return fail(r.line, r.who + " cannot read " + r.path + ": " + kind);
        std::unordered_map<std::string, const Use*> read_at;
        for (const Use& r : readers) read_at.emplace(file_identity(r.path), &r);
        // The patch file is read too, and a recording or an image over it
        // would leave no patch to run again.
        const std::string patch_id = file_identity(p.file);
        std::unordered_map<std::string, const Use*> written_at;
        for (const Use& w : writers) {
            if (w.snapshot)
                if (std::string kind = not_a_regular_file(w.path); !kind.empty())
                    return fail(w.line, w.who + " cannot write " + w.path + ": " + kind);
            const std::string id = file_identity(w.path);
            if (id == patch_id) return fail(w.line, w.who + " would write " + w.path + ", which is the patch file");
            auto [it, first] = written_at.emplace(id, &w);
            const Use& other = *it->second;
            if (!first && !(w.snapshot && other.snapshot))
                return fail(w.line, w.who + " would write " + w.path + ", which " + other.who + " on line " +
                                        std::to_string(other.line) + " writes");
            if (auto r = read_at.find(id); r != read_at.end())
                return fail(w.line, w.who + " would write " + w.path + ", which " + r->second->who + " on line " +
                                        std::to_string(r->second->line) + " reads");
        }
        return true;
    }

    bool create() {
        for (const ObjectDecl& d : p.objects) {
            at = d.line;
            std::string why;
            // Loaded first, so that what the class's entry posts is not
            // taken for the object's.  A class that does not load says why
            // when the object is made.
            host.load_class(d.class_name);
            host.clear_console();
            hold();
            locator.creating = &d;
            t_object* x = host.create(d.class_name, d.args, &why);
            locator.creating = nullptr;
            if (!x) {
                // The class's own complaint says more than the host's "creation failed".
                const std::vector<ConsoleLine>& posted = host.console();
                const size_t k = creation_complaint(posted);
                if (k != std::string::npos) why = without_final_newlines(posted[k].text);
                release(k != std::string::npos ? why : std::string());
                std::string what = d.class_name + (d.args_text.empty() ? "" : " " + d.args_text);
                return fail(d.line, "cannot create " + q(what) + (why.empty() ? "" : ": " + why));
            }
            release();
            objects[d.name] = x;
            locator.objects[x] = &d;
        }
        return true;
    }

    bool has_inlet(int line, const std::string& name, int inlet) {
        const int n = host.inlet_count(objects.at(name));
        if (inlet < n) return true;
        return fail(line, q(name) + " has no inlet " + std::to_string(inlet) + " (it has " +
                              std::to_string(n) + ")");
    }

    bool connect() {
        for (const CordDecl& c : p.cords) {
            at = c.line;
            t_object* from = objects.at(c.from);
            t_object* to = objects.at(c.to);
            const int outs = host.outlet_count(from);
            if (c.outlet >= outs)
                return fail(c.line, q(c.from) + " has no outlet " + std::to_string(c.outlet) +
                                        " (it has " + std::to_string(outs) + ")");
            if (!has_inlet(c.line, c.to, c.inlet)) return false;
            std::string why;
            hold();
            const bool made = host.connect(from, c.outlet, to, c.inlet, &why);
            release(made || why.empty() ? std::string() : "connect: " + why);
            if (!made)
                return fail(c.line, "cannot connect " + c.from + " " + std::to_string(c.outlet) +
                                        " to " + c.to + " " + std::to_string(c.inlet) +
                                        (why.empty() ? "" : ": " + why));
        }
        return true;
    }

    // A signal loop cannot run: the host would leave its objects, and all
    // that they feed, silent.  Refused with a cord that closes the loop.
    bool no_signal_loop() {
        std::map<std::string, size_t> index;
        std::vector<std::string> names;
        for (const ObjectDecl& d : p.objects) {
            index[d.name] = names.size();
            names.push_back(d.name);
        }
        std::vector<std::vector<const CordDecl*>> out(names.size());
        for (const CordDecl& c : p.cords)
            if (host.outlet_is_signal(objects.at(c.from), c.outlet) && host.inlet_is_signal(objects.at(c.to), c.inlet))
                out[index.at(c.from)].push_back(&c);
        // Depth first, without recursion: a patch may chain many objects.
        enum : char { unseen, open, done };
        std::vector<char> state(names.size(), unseen);
        struct Frame {
            size_t node, next;
        };
        for (size_t root = 0; root < names.size(); ++root) {
            if (state[root] != unseen) continue;
            std::vector<Frame> stack{{root, 0}};
            state[root] = open;
            while (!stack.empty()) {
                Frame& f = stack.back();
                if (f.next == out[f.node].size()) {
                    state[f.node] = done;
                    stack.pop_back();
                    continue;
                }
                const CordDecl* c = out[f.node][f.next++];
                const size_t to = index.at(c->to);
                if (state[to] == unseen) {
                    state[to] = open;
                    stack.push_back({to, 0});
                } else if (state[to] == open) {
                    std::vector<std::string> loop;
                    auto it = std::find_if(stack.begin(), stack.end(), [&](const Frame& g) { return g.node == to; });
                    for (; it != stack.end(); ++it) loop.push_back(names[it->node]);
                    return fail(c->line, loop_reason(*c, loop));
                }
            }
        }
        return true;
    }

    static std::string loop_reason(const CordDecl& c, const std::vector<std::string>& loop) {
        std::string path;
        const size_t shown = std::min<size_t>(loop.size(), 8);
        for (size_t i = 0; i < shown; ++i) path += q(loop[i]) + " -> ";
        if (shown < loop.size()) path += "... (" + std::to_string(loop.size() - shown) + " more) -> ";
        path += q(loop[0]);
        return "the signal cord from " + q(c.from) + " to " + q(c.to) + " closes a loop: " + path +
               "; a signal loop cannot run";
    }

    bool check_actions() {
        for (const Action& a : p.actions)
            if (a.kind == Action::send && !has_inlet(a.line, a.target, a.inlet)) return false;
        return true;
    }

    // Sound files that lost part or all of their recording, named by the line
    // of the object that wrote them; else the first snapshot that could not be
    // written, by its own line.
    bool files_complete(const std::vector<const void*>& failed) {
        for (const ObjectDecl& d : p.objects) {
            auto it = objects.find(d.name);
            if (it == objects.end() || std::find(failed.begin(), failed.end(), it->second) == failed.end()) continue;
            const char* f = file_argument(d, "writesf~");
            return fail(d.line, q(d.name) + " could not record " + (f ? std::string(f) : "its file") +
                                    " completely (the error above says why)");
        }
        if (failed_snapshot)
            return fail(failed_snapshot->line, "the snapshot of " + q(failed_snapshot->target) + " into " +
                                                   failed_snapshot->file + " could not be made (the error above says why)");
        return true;
    }

    // A snapshot, like a recording, is written beside its target and renamed
    // into place: the target is never half-written, and a file that cannot be
    // replaced (a FIFO, a folder) is refused without being opened.
    static bool snapshot(const t_object* x, const std::string& file, std::string* why) {
        if (!window_of(x)) {
            *why = "the object has no window";
            return false;
        }
        NewFile f;
        std::string reason;
        if (!f.create(file, ".orvane-snapshot-", &reason) || !write_window_png(x, f.fd(), &reason) ||
            !f.commit(&reason)) {
            *why = "can't write " + file + ": " + reason;
            return false;
        }
        return true;
    }

    // A click or a snapshot that fails while the patch runs is said on the
    // console, with the patch's line; the run goes on.
    void act(t_object* x, const Action& a) {
        const std::string& file = p.file;
        at = a.line;
        locator.serving = &a;
        struct Served {
            Locator& l;
            ~Served() { l.serving = nullptr; }
        } served{locator};
        std::string why;
        switch (a.kind) {
        case Action::send: host.send_atoms(x, a.inlet, a.atoms); break;
        case Action::disable: host.set_disabled(x, true); break;
        case Action::enable: host.set_disabled(x, false); break;
        case Action::click:
            if (!play_gesture(x, a.modifiers, a.points, &why))
                error("%s", Problem{file, a.line, "cannot click into " + q(a.target) + ": " + why}.text().c_str());
            break;
        case Action::snapshot:
            if (!snapshot(x, a.file, &why)) {
                error("%s", Problem{file, a.line, "no snapshot of " + q(a.target) + ": " + why}.text().c_str());
                if (!failed_snapshot) failed_snapshot = &a;
            }
            break;
        }
        at = 0;
    }
};

}  // namespace

namespace {

// Builds the patch and runs it; false with the problem when it cannot be
// built or a file it writes could not be completed.
bool build_and_run(Builder& b, const RunHooks& hooks) {
    Host& host = b.host;
    const Patch& patch = b.p;
    if (!b.files_apart() || !b.create() || !b.connect() || !b.no_signal_loop() || !b.check_actions()) {
        // Nothing has run: the writers leave their files as they were.
        host.reset();
        take_file_failures();
        return false;
    }
    for (const Action& a : patch.actions)
        if (!a.timed) b.act(b.objects.at(a.target), a);
    for (const Action& a : patch.actions) {
        if (!a.timed) continue;
        t_object* x = b.objects.at(a.target);
        host.at(a.time_ms, [&b, x, &a] { b.act(x, a); });
    }

    b.at = 0;   // from here on, no patch line is being built
    host.dsp_start();
    const long long total = vectors_for(patch.seconds, patch.sr, patch.vs);
    // Progress about ten times a second of logical time.
    const long long chunk = std::max(1LL, (long long)(patch.sr * 0.1 / patch.vs));
    for (long long done = 0; done < total;) {
        const long long n = std::min(chunk, total - done);
        host.run_vectors(long(n));
        host.clear_console();
        done += n;
        if (hooks.progress) hooks.progress(double(done) * patch.vs / patch.sr, patch.seconds);
    }
    host.dsp_stop();
    // Freeing the objects completes the files; events past the end go too.
    host.reset();
    return b.files_complete(take_file_failures());
}

}  // namespace

bool run_patch(const Patch& patch, const RunHooks& hooks, Problem* problem) {
    Host& host = Host::get();
    host.set_samplerate(patch.sr);
    host.set_vectorsize(patch.vs);
    set_sound_folder(patch.folder);
    take_file_failures();

    Locator locator(patch);
    ConsoleGate gate(hooks.console, locator);
    if (hooks.console) host.set_console_listener([&gate](const ConsoleLine& l) { gate.line(l); });
    struct Unhook {
        Host& host;
        bool on;
        ~Unhook() {
            if (on) host.set_console_listener(nullptr);
        }
    } unhook{host, bool(hooks.console)};

    Builder b(patch, *problem, hooks.console ? &gate : nullptr, locator);
    for (const ObjectDecl& d : patch.objects) b.decls[d.name] = &d;
    try {
        return build_and_run(b, hooks);
    } catch (const std::bad_alloc&) {
        // Out of memory anywhere in the building or the run: the objects go,
        // and a recording cut short never takes its file's place.
        locator.creating = nullptr;
        b.release();
        struct Abandon {
            Abandon() { set_recordings_abandoned(true); }
            ~Abandon() { set_recordings_abandoned(false); }
        } abandon;
        host.reset();
        take_file_failures();
        return b.fail(b.at, "out of memory");
    }
}

}  // namespace orvane::app
