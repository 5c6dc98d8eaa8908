#include "orvane/app/runner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "orvane/app/host_classes.h"

namespace orvane::app {

long long vectors_for(double seconds, double sr, int vs) {
    const double samples = seconds * sr;
    return (long long)std::ceil(samples / vs - 1e-9);
}

namespace {

struct Builder {
    Builder(const Patch& patch, Problem& pr) : p(patch), problem(pr) {}
    const Patch& p;
    Problem& problem;
    Host& host = Host::get();
    std::map<std::string, t_object*> objects;

    bool fail(int line, std::string reason) {
        problem.file = p.file;
        problem.line = line;
        problem.reason = std::move(reason);
        return false;
    }

    static std::string q(const std::string& s) { return "`" + s + "`"; }

    // Control bytes (a NUL would end the line early) as \xNN.
    static std::string visible(const std::string& s) {
        std::string v;
        for (unsigned char c : s) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            v += c < 0x20 || c == 0x7F ? std::string(hex) : std::string(1, char(c));
        }
        return v;
    }

    bool create() {
        for (const ObjectDecl& d : p.objects) {
            std::string why;
            const size_t posted = host.console().size();
            t_object* x = host.create(d.class_name, d.args, &why);
            if (!x) {
                // The class's own complaint says more than the host's "creation failed".
                for (size_t i = posted; i < host.console().size(); ++i)
                    if (host.console()[i].channel != Channel::post) why = host.console()[i].text;
                std::string what = visible(d.class_name) + (d.args_text.empty() ? "" : " " + d.args_text);
                return fail(d.line, "cannot create " + q(what) + (why.empty() ? "" : ": " + terminal_text(why)));
            }
            objects[d.name] = x;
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
            t_object* from = objects.at(c.from);
            t_object* to = objects.at(c.to);
            const int outs = host.outlet_count(from);
            if (c.outlet >= outs)
                return fail(c.line, q(c.from) + " has no outlet " + std::to_string(c.outlet) +
                                        " (it has " + std::to_string(outs) + ")");
            if (!has_inlet(c.line, c.to, c.inlet)) return false;
            std::string why;
            if (!host.connect(from, c.outlet, to, c.inlet, &why))
                return fail(c.line, "cannot connect " + c.from + " " + std::to_string(c.outlet) +
                                        " to " + c.to + " " + std::to_string(c.inlet) +
                                        (why.empty() ? "" : ": " + why));
        }
        return true;
    }

    bool check_actions() {
        for (const Action& a : p.actions)
            if (a.kind == Action::send && !has_inlet(a.line, a.target, a.inlet)) return false;
        return true;
    }

    // A click or a snapshot that fails while the patch runs is said on the
    // console, with the patch's line; the run goes on.
    static void act(Host& host, t_object* x, const Action& a, const std::string& file) {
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
            if (!save_window_png(x, a.file, &why))
                error("%s", Problem{file, a.line, "no snapshot of " + q(a.target) + ": " + why}.text().c_str());
            break;
        }
    }
};

}  // namespace

bool run_patch(const Patch& patch, const RunHooks& hooks, Problem* problem) {
    Host& host = Host::get();
    host.set_samplerate(patch.sr);
    host.set_vectorsize(patch.vs);
    set_sound_folder(patch.folder);

    Builder b(patch, *problem);
    if (!b.create() || !b.connect() || !b.check_actions()) {
        host.reset();
        return false;
    }
    for (const Action& a : patch.actions)
        if (!a.timed) Builder::act(host, b.objects.at(a.target), a, patch.file);
    for (const Action& a : patch.actions) {
        if (!a.timed) continue;
        t_object* x = b.objects.at(a.target);
        host.at(a.time_ms, [&host, x, a, file = patch.file] { Builder::act(host, x, a, file); });
    }

    // Nothing reads the recorded outlet messages of a run, and a long run would
    // pile them up; console lines have gone to the listener by then.
    host.set_message_recording(false);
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
    host.set_message_recording(true);
    return true;
}

}  // namespace orvane::app
