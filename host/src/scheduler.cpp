// Logical time: clocks, scheduled calls, deferred calls and the events of the
// embedding program, run in time order and first-in first-out at equal times.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "host_impl.h"

namespace orvane {

EventKey Host::Impl::schedule(double time, Event ev) {
    EventKey key{time, next_seq++};
    events.emplace(key, std::move(ev));
    return key;
}

void Host::Impl::run_event(Event& ev, double time) {
    if (time > now) now = time;
    Context saved = context;
    switch (ev.kind) {
    case Event::clock: {
        t_clock_rec* c = ev.clk;
        if (!live_clocks.count(c)) break;
        c->armed = false;
        context = Context::scheduler;
        Incoming incoming(*this);
        reinterpret_cast<void (*)(void*)>(c->fn)(c->obj);
        break;
    }
    case Event::call: {
        if (ev.owner_serial && !find_serial(ev.owner_serial)) break;   // its object is gone
        std::unique_ptr<t_atom[]> atoms(new t_atom[ev.atoms.size()]);
        std::copy(ev.atoms.begin(), ev.atoms.end(), atoms.get());
        context = Context::scheduler;
        Incoming incoming(*this);
        using F = void (*)(void*, t_symbol*, long, t_atom*);
        reinterpret_cast<F>(ev.fn)(ev.obj, ev.sym, long(ev.atoms.size()), atoms.get());
        break;
    }
    case Event::main_fn:
        context = Context::main;
        if (ev.main) ev.main();
        break;
    }
    context = saved;
}

void Host::Impl::run_events_until(double t) {
    double instant = 0;
    long at_instant = 0;   // events run in a row at `instant`
    while (!events.empty()) {
        auto it = events.begin();
        if (!(it->first.first <= t)) break;
        double time = it->first.first;
        if (at_instant == 0 || time != instant) {
            instant = time;
            at_instant = 0;
        }
        if (++at_instant > kMaxEventsAtOneInstant) {
            drop_events_at(time);
            continue;
        }
        Event ev = std::move(it->second);
        events.erase(it);
        run_event(ev, time);
        drain_deferred();
    }
    if (t > now) now = t;
    drain_deferred();
}

// Events that keep asking for more at the same logical time would hold time
// there for ever: the ones still due at that time are dropped, their owners
// named, and time goes on.
void Host::Impl::drop_events_at(double time) {
    std::vector<std::string> names;
    auto name = [&](const HostObject* ho) {
        const std::string n = ho ? ho->cls->name : std::string("the host program");
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    };
    while (!events.empty() && events.begin()->first.first == time) {
        Event& ev = events.begin()->second;
        switch (ev.kind) {
        case Event::clock:
            if (live_clocks.count(ev.clk)) {
                ev.clk->armed = false;
                name(ev.clk->owner);
            }
            break;
        case Event::call:
            if (!ev.owner_serial || find_serial(ev.owner_serial)) name(find_serial(ev.owner_serial));
            break;
        case Event::main_fn: name(nullptr); break;
        }
        events.erase(events.begin());
    }
    std::string who;
    for (const std::string& n : names) who += (who.empty() ? "" : ", ") + n;
    char at[32];
    snprintf(at, sizeof at, "%g", time);
    host_complaint((who.empty() ? std::string("scheduler") : who) + ": more than " +
                   std::to_string(kMaxEventsAtOneInstant) + " events at " + at +
                   " ms: time stood still, the events still due then are dropped");
}

void Host::Impl::drain_deferred() {
    // Calls deferred while draining run in the same pass, after the others.
    for (size_t i = 0; i < deferred.size(); ++i) {
        Deferred d = std::move(deferred[i]);
        if (d.owner_serial && !find_serial(d.owner_serial)) continue;
        std::unique_ptr<t_atom[]> atoms(new t_atom[d.atoms.size()]);
        std::copy(d.atoms.begin(), d.atoms.end(), atoms.get());
        Context saved = context;
        context = Context::main;
        Incoming incoming(*this);
        using F = void (*)(void*, t_symbol*, long, t_atom*);
        reinterpret_cast<F>(d.fn)(d.obj, d.sym, long(d.atoms.size()), atoms.get());
        context = saved;
    }
    deferred.clear();
}

// A delay as the scheduler takes it: NaN and negative delays are 0; an
// infinite one never comes.
static bool delay_time(double ms, double now, double& at) {
    if (std::isnan(ms) || ms < 0) ms = 0;
    if (std::isinf(ms)) return false;
    at = now + ms;
    return std::isfinite(at);
}

static uint64_t owner_serial_of(void* obj) {
    HostObject* ho = host_impl().find_object(obj);
    return ho && ho->x == obj ? ho->serial : 0;
}

static std::vector<t_atom> copy_atoms(long argc, const t_atom* argv) {
    if (argc <= 0 || !argv) return {};
    return std::vector<t_atom>(argv, argv + argc);
}

}  // namespace orvane

using namespace orvane;

t_clock* clock_new(void* obj, method fn) {
    Host::Impl& h = host_impl();
    auto c = std::make_unique<t_clock_rec>();
    c->obj = obj;
    c->fn = fn;
    HostObject* ho = h.find_object(obj);
    if (ho && ho->x == obj) {
        c->owner = ho;
        ho->clocks.push_back(c.get());
    }
    t_clock_rec* raw = c.get();
    h.live_clocks.insert(raw);
    h.clock_store.push_back(std::move(c));
    return reinterpret_cast<t_clock*>(raw);
}

void clock_fdelay(t_clock* clk, double ms) {
    Host::Impl& h = host_impl();
    auto* c = reinterpret_cast<t_clock_rec*>(clk);
    if (!c || !h.live_clocks.count(c)) {
        h.host_complaint("clock_delay: not a clock");
        return;
    }
    if (c->armed) h.events.erase(c->key);
    c->armed = false;
    double at;
    if (!delay_time(ms, h.now, at) || !c->fn) return;
    Event ev;
    ev.kind = Event::clock;
    ev.clk = c;
    c->key = h.schedule(at, std::move(ev));
    c->armed = true;
}

void clock_delay(t_clock* c, long ms) { clock_fdelay(c, double(ms)); }

void clock_unset(t_clock* clk) {
    Host::Impl& h = host_impl();
    auto* c = reinterpret_cast<t_clock_rec*>(clk);
    if (!c || !h.live_clocks.count(c)) return;
    if (c->armed) h.events.erase(c->key);
    c->armed = false;
}

void schedule_delay(void* obj, method fn, long delay, t_symbol* s, long argc, t_atom* argv) {
    Host::Impl& h = host_impl();
    double at;
    if (!fn || !delay_time(double(delay), h.now, at)) return;
    Event ev;
    ev.kind = Event::call;
    ev.owner_serial = owner_serial_of(obj);
    ev.obj = obj;
    ev.fn = fn;
    ev.sym = s;
    ev.atoms = copy_atoms(argc, argv);
    h.schedule(at, std::move(ev));
}

void defer(void* obj, method fn, t_symbol* s, long argc, t_atom* argv) {
    Host::Impl& h = host_impl();
    if (!fn) return;
    if (h.context == Context::main) {
        std::vector<t_atom> atoms = copy_atoms(argc, argv);
        std::unique_ptr<t_atom[]> copy(new t_atom[atoms.size()]);
        std::copy(atoms.begin(), atoms.end(), copy.get());
        using F = void (*)(void*, t_symbol*, long, t_atom*);
        reinterpret_cast<F>(fn)(obj, s, long(atoms.size()), copy.get());
        return;
    }
    h.deferred.push_back(Deferred{owner_serial_of(obj), obj, fn, s, copy_atoms(argc, argv)});
}

long lockout_set(long n) {
    Host::Impl& h = host_impl();
    long previous = h.lockout;
    h.lockout = n;
    return previous;
}
