// Logical time: clocks, scheduled calls, deferred calls and the events of the
// embedding program, run in time order and first-in first-out at equal times.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "calls.h"
#include "host_impl.h"

namespace orvane {

// ---------------------------------------------------------------------------
// The queue

void EventQueue::push(Due* d, double time, uint64_t seq) {
    heap_.push_back(Entry{time, seq, d});
    d->time = time;
    d->seq = seq;
    d->slot = int32_t(heap_.size() - 1);
    sift_up(heap_.size() - 1);
}

void EventQueue::move(Due* d, double time, uint64_t seq) {
    const size_t i = size_t(d->slot);
    const Entry e{time, seq, d};
    d->time = time;
    d->seq = seq;
    place(i, e);
    if (i > 0 && before(e, heap_[(i - 1) / 2])) sift_up(i);
    else sift_down(i);
}

void EventQueue::remove(Due* d) {
    const size_t i = size_t(d->slot);
    d->slot = -1;
    const Entry last = heap_.back();
    heap_.pop_back();
    if (i == heap_.size()) return;   // it was the last entry
    place(i, last);
    if (i > 0 && before(last, heap_[(i - 1) / 2])) sift_up(i);
    else sift_down(i);
}

void EventQueue::clear() {
    for (Entry& e : heap_) e.due->slot = -1;
    heap_.clear();
}

void EventQueue::sift_up(size_t i) {
    const Entry e = heap_[i];
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        if (!before(e, heap_[parent])) break;
        place(i, heap_[parent]);
        i = parent;
    }
    place(i, e);
}

void EventQueue::sift_down(size_t i) {
    const Entry e = heap_[i];
    const size_t n = heap_.size();
    for (;;) {
        size_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && before(heap_[child + 1], heap_[child])) ++child;
        if (!before(heap_[child], e)) break;
        place(i, heap_[child]);
        i = child;
    }
    place(i, e);
}

// ---------------------------------------------------------------------------
// Scheduling

Event* Host::Impl::new_event(Event::Kind kind) {
    Event* ev = event_pool.make();
    ev->kind = kind;
    return ev;
}

// The record goes back to the pool with its atom list's room kept.
void Host::Impl::done_with(Event* ev) {
    ev->owner_serial = 0;
    ev->obj = nullptr;
    ev->fn = nullptr;
    ev->caller = nullptr;
    ev->sym = nullptr;
    ev->atoms.clear();
    ev->main = nullptr;
    std::vector<t_atom> keep;
    keep.swap(ev->atoms);
    event_pool.release(ev);
    ev->atoms.swap(keep);
}

void Host::Impl::schedule(Due* d, double time) {
    if (d->queued()) events.move(d, time, next_seq++);
    else events.push(d, time, next_seq++);
}

void Host::Impl::unschedule(Due* d) {
    if (d->queued()) events.remove(d);
}

void Host::Impl::clear_events() {
    std::vector<Event*> calls;
    while (!events.empty()) {
        Due* d = events.pop();
        if (!d->is_clock) calls.push_back(static_cast<Event*>(d));
    }
    for (Event* ev : calls) done_with(ev);
    for (Event* ev : deferred) done_with(ev);
    deferred.clear();
}

namespace {
// The object a scheduled or deferred call belongs to, while it lives.
const t_object* owner_of(const Host::Impl& h, const Event& ev) {
    const HostObject* ho = ev.owner_serial ? h.find_serial(ev.owner_serial) : nullptr;
    return ho ? ho->x : nullptr;
}
}  // namespace

void Host::Impl::run_due(Due* d, double time) {
    if (time > now) now = time;
    Context saved = context;
    if (d->is_clock) {
        auto* c = static_cast<t_clock_rec*>(d);
        if (c->live) {
            context = Context::scheduler;
            Incoming incoming(*this);
            const Acting acting_now(*this, c->owner ? c->owner->x : nullptr);
            c->caller(c->fn, c->obj);
        }
        context = saved;
        return;
    }
    auto* ev = static_cast<Event*>(d);
    switch (ev->kind) {
    case Event::call:
        if (ev->owner_serial && !find_serial(ev->owner_serial)) break;   // its object is gone
        context = Context::scheduler;
        {
            Incoming incoming(*this);
            const Acting acting_now(*this, owner_of(*this, *ev));
            call_gimme(ev->fn, ev->caller, ev->obj, ev->sym, ev->atoms.data(), long(ev->atoms.size()));
        }
        break;
    case Event::main_fn:
        context = Context::main;
        if (ev->main) ev->main();
        break;
    }
    context = saved;
    done_with(ev);
}

void Host::Impl::run_events_until(double t) {
    double instant = 0;
    long at_instant = 0;   // events run in a row at `instant`
    int cuts = 0;          // times the run at `instant` was cut off
    while (!events.empty()) {
        const double time = events.top_time();
        if (!(time <= t)) break;
        if (time != instant) {
            instant = time;
            at_instant = 0;
            cuts = 0;
        }
        // The first cut spares the kept clocks; should they alone hold time
        // still for as long again, the next cut takes them too.
        if (at_instant == kMaxEventsAtOneInstant * (cuts + 1)) {
            drop_events_at(time, cuts == 0);
            ++cuts;
            continue;
        }
        ++at_instant;
        run_due(events.pop(), time);
        if (!deferred.empty()) drain_deferred();
    }
    if (t > now) now = t;
    if (!deferred.empty()) drain_deferred();
}

// Events that keep asking for more at the same logical time would hold time
// there for ever: the ones still due at that time are dropped, their owners
// named, and time goes on.  The clocks of the classes whose clocks are kept
// (a recorder's flushes, a file player's refills) never hold time still and
// would leave a file wrong if dropped: with `keep_kept` they stay queued, in
// their order.
void Host::Impl::drop_events_at(double time, bool keep_kept) {
    std::vector<std::string> names;
    std::vector<t_clock_rec*> kept;
    auto name = [&](const HostObject* ho) {
        const std::string n = ho ? ho->cls->name : std::string("the host program");
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    };
    while (!events.empty() && events.top_time() == time) {
        Due* d = events.pop();
        if (d->is_clock) {
            auto* c = static_cast<t_clock_rec*>(d);
            if (!c->live) continue;
            if (keep_kept && c->owner && c->owner->cls->clocks_kept) kept.push_back(c);
            else name(c->owner);
            continue;
        }
        auto* ev = static_cast<Event*>(d);
        switch (ev->kind) {
        case Event::call:
            if (!ev->owner_serial || find_serial(ev->owner_serial)) name(find_serial(ev->owner_serial));
            break;
        case Event::main_fn: name(nullptr); break;
        }
        done_with(ev);
    }
    for (t_clock_rec* c : kept) schedule(c, time);
    if (names.empty() && !kept.empty()) return;   // nothing was dropped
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
        Event* d = deferred[i];
        if (!d->owner_serial || find_serial(d->owner_serial)) {
            Context saved = context;
            context = Context::main;
            {
                Incoming incoming(*this);
                const Acting acting_now(*this, owner_of(*this, *d));
                call_gimme(d->fn, d->caller, d->obj, d->sym, d->atoms.data(), long(d->atoms.size()));
            }
            context = saved;
        }
        done_with(deferred[i]);
    }
    deferred.clear();
}

namespace {
// A delay as the scheduler takes it: NaN and negative delays are 0; an
// infinite one never comes.
bool delay_time(double ms, double now, double& at) {
    if (std::isnan(ms) || ms < 0) ms = 0;
    if (std::isinf(ms)) return false;
    at = now + ms;
    return std::isfinite(at);
}

uint64_t owner_serial_of(void* obj) {
    HostObject* ho = host_impl().find_object(obj);
    return ho && ho->x == obj ? ho->serial : 0;
}

// A call's record with its atoms copied in.
Event* call_event(Host::Impl& h, void* obj, const t_callback& fn, t_symbol* s, long argc,
                         const t_atom* argv) {
    Event* ev = h.new_event(Event::call);
    ev->owner_serial = owner_serial_of(obj);
    ev->obj = obj;
    ev->fn = fn.fn;
    ev->caller = reinterpret_cast<GimmeCaller>(fn.caller);
    ev->sym = s;
    if (argc > 0 && argv) ev->atoms.assign(argv, argv + argc);
    return ev;
}
}  // namespace

}  // namespace orvane

using namespace orvane;

t_clock* host_clock_new(void* obj, const t_callback& fn) {
    Host::Impl& h = host_impl();
    t_clock_rec* c = h.clock_pool.make();
    c->is_clock = true;
    c->obj = obj;
    c->fn = fn.fn;
    c->caller = reinterpret_cast<PlainCaller>(fn.caller);
    c->live = true;
    HostObject* ho = h.find_object(obj);
    if (ho && ho->x == obj) {
        c->owner = ho;
        ho->clocks.push_back(c);
    }
    return reinterpret_cast<t_clock*>(c);
}

void clock_fdelay(t_clock* clk, double ms) {
    Host::Impl& h = host_impl();
    if (!h.live_clock(clk)) {
        h.host_complaint("clock_delay: not a clock");
        return;
    }
    auto* c = reinterpret_cast<t_clock_rec*>(clk);
    double at;
    if (!delay_time(ms, h.now, at) || !c->fn) {
        h.unschedule(c);
        return;
    }
    h.schedule(c, at);
}

void clock_delay(t_clock* c, long ms) { clock_fdelay(c, double(ms)); }

void clock_unset(t_clock* clk) {
    Host::Impl& h = host_impl();
    if (!h.live_clock(clk)) return;
    h.unschedule(reinterpret_cast<t_clock_rec*>(clk));
}

void host_schedule_delay(void* obj, const t_callback& fn, long delay, t_symbol* s, long argc, t_atom* argv) {
    Host::Impl& h = host_impl();
    double at;
    if (!fn.fn || !delay_time(double(delay), h.now, at)) return;
    h.schedule(call_event(h, obj, fn, s, argc, argv), at);
}

void host_defer(void* obj, const t_callback& fn, t_symbol* s, long argc, t_atom* argv) {
    Host::Impl& h = host_impl();
    if (!fn.fn) return;
    if (argc < 0 || !argv) argc = 0;
    if (h.context == Context::main) {
        call_gimme(fn.fn, reinterpret_cast<GimmeCaller>(fn.caller), obj, s, argv, argc);
        return;
    }
    h.deferred.push_back(call_event(h, obj, fn, s, argc, argv));
}

long lockout_set(long n) {
    Host::Impl& h = host_impl();
    long previous = h.lockout;
    h.lockout = n;
    return previous;
}
