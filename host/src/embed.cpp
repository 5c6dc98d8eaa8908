// The embedding interface: what host programs call.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "calls.h"
#include "host_impl.h"

namespace orvane {

namespace fs = std::filesystem;

// Lets a host program find and load classes, make and free objects, wire them, send them messages
// and drive their clock, mostly by checking arguments and then changing the shared state behind
// impl_. Object pointers from the caller are matched against live records first, so a stale one is
// refused or gives an empty answer. Messages are funnelled through send_message into deliver, and
// cords made here are what send_from later walks. Changes to the signal graph or its timing set
// dirty, while run_vectors alternates due events with DSP ticks.
void Host::add_plugin_dir(const std::string& dir) { impl_->plugin_dirs.push_back(dir); }
void Host::clear_plugin_dirs() { impl_->plugin_dirs.clear(); }
const std::vector<std::string>& Host::plugin_dirs() const { return impl_->plugin_dirs; }

// The error_code form of the iterator makes an unreadable or absent directory end its own scan
// quietly instead of throwing. Names found in several directories, or also registered as host
// classes, come out once: unique drops only neighbours, so the sort has to come first.
std::vector<std::string> Host::available_classes() const {
    std::vector<std::string> names;
    for (const std::string& dir : impl_->plugin_dirs) {
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".so") names.push_back(it->path().stem().string());
    }
    for (const auto& [name, entry] : impl_->host_classes) names.push_back(name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool Host::load_class(const std::string& name, std::string* why) { return impl_->load(name, why) != nullptr; }
bool Host::class_loaded(const std::string& name) const { return impl_->classes.count(name) != 0; }
// Returns a copy, empty both for a class that is not loaded and for one whose loading posted
// nothing.
std::vector<ConsoleLine> Host::load_console(const std::string& name) const {
    auto it = impl_->classes.find(name);
    return it == impl_->classes.end() ? std::vector<ConsoleLine>{} : it->second->load_lines;
}
// A second registration under the same name replaces the first.
void Host::add_host_class(const std::string& name, void (*class_main)(), bool clocks_kept) {
    impl_->host_classes[name] = {class_main, clocks_kept};
}

t_object* Host::create(const std::string& class_name, const std::vector<t_atom>& args, std::string* why) {
    return impl_->create(class_name, args, why);
}

// False for an unknown pointer and for an object already being freed, so a free routine that calls
// back in here can't start a second free of the same object.
bool Host::free(t_object* x) {
    HostObject* ho = impl_->find_object(x);
    if (!ho || ho->x != x || ho->freeing) return false;
    impl_->free_object(ho);
    return true;
}

// Takes the last record afresh each round, because freeing one object may make others go too and a
// kept iterator could dangle. The loop ends only because free_object takes the record out of
// objects.
void Host::free_all() {
    while (!impl_->objects.empty()) impl_->free_object(std::prev(impl_->objects.end())->second.get());
}

bool Host::alive(const void* x) const {
    HostObject* ho = impl_->find_object(x);
    return ho && ho->x == x && !ho->freeing;
}

std::vector<t_object*> Host::objects() const {
    std::vector<t_object*> v;
    for (auto& [serial, ho] : impl_->objects)
        if (!ho->freeing) v.push_back(ho->x);
    return v;
}

namespace {
// The lookup the calls below share: null unless x is the object pointer of its record and is not
// being freed. Callers need no separate null or liveness test.
inline __attribute__((always_inline)) HostObject* known(const Host::Impl& h, const t_object* x) {
    HostObject* ho = h.find_object(x);
    return ho && ho->x == x && !ho->freeing ? ho : nullptr;
}
}  // namespace

std::string Host::class_name(const t_object* x) const {
    HostObject* ho = known(*impl_, x);
    return ho ? ho->cls->name : std::string();
}
// An unknown object also gives 0, so this can't tell it from an object without inlets; alive can.
int Host::inlet_count(const t_object* x) const {
    HostObject* ho = known(*impl_, x);
    return ho ? int(ho->inlets.size()) : 0;
}
int Host::outlet_count(const t_object* x) const {
    HostObject* ho = known(*impl_, x);
    return ho ? int(ho->outlets.size()) : 0;
}
bool Host::inlet_is_signal(const t_object* x, int k) const {
    HostObject* ho = known(*impl_, x);
    return ho && k >= 0 && size_t(k) < ho->inlets.size() && ho->inlets[size_t(k)]->signal;
}
bool Host::outlet_is_signal(const t_object* x, int k) const {
    HostObject* ho = known(*impl_, x);
    return ho && k >= 0 && size_t(k) < ho->outlets.size() && ho->outlets[size_t(k)]->signal;
}

std::string Host::assist(t_object* x, bool outlet, int k) {
    HostObject* ho = known(*impl_, x);
    if (!ho) return {};
    const MethodEntry* m = ho->cls->find("assist");
    if (!m) return {};
    // A heap buffer of exactly the promised size, so an overrun is caught.
    std::unique_ptr<char[]> buf(new char[ASSIST_TEXT_SIZE]());
    // The buffer starts zeroed, so a method that writes nothing yields an empty string, and
    // strnlen keeps the read inside the buffer when no terminator was written.
    call_if<void*, long, long, char*>(m->routine, x, nullptr, outlet ? ASSIST_OUTLET : ASSIST_INLET, long(k), buf.get());
    return std::string(buf.get(), strnlen(buf.get(), ASSIST_TEXT_SIZE));
}

// Methods reserved for the host are left out, since call_method refuses them as messages.
std::vector<std::string> Host::selectors(const t_object* x) const {
    std::vector<std::string> v;
    HostObject* ho = known(*impl_, x);
    if (!ho) return v;
    for (const auto& [name, m] : ho->cls->methods)
        if (!m.cant()) v.push_back(name);
    std::sort(v.begin(), v.end());
    return v;
}

void Host::set_disabled(t_object* x, bool disabled) {
    HostObject* ho = known(*impl_, x);
    if (!ho || !ho->dsp_setup) return;
    // Read before the flag is overwritten: only the step from enabled to disabled clears the
    // buffers, so disabling twice does not wipe what was written in between.
    const bool was = ho->px()->z_disabled != 0;
    ho->px()->z_disabled = disabled ? 1 : 0;
    // Its outlets go silent once: an object that writes nothing while
    // disabled must not repeat its last vector.  What it writes still counts.
    if (disabled && !was)
        for (Outlet* o : ho->outlets)
            if (o->signal) std::fill(o->buffer.begin(), o->buffer.end(), 0.f);
}

// Every check comes before the first change, so a refused cord leaves both objects as they were. A
// refusal reaches the caller through why, if given, and is posted on the console as well.
bool Host::connect(t_object* from, int outlet, t_object* to, int inlet, std::string* why) {
    auto fail = [&](const std::string& text) {
        if (why) *why = text;
        impl_->host_complaint("connect: " + text);
        return false;
    };
    HostObject* a = known(*impl_, from);
    HostObject* b = known(*impl_, to);
    if (!a || !b) return fail("no such object");
    if (outlet < 0 || size_t(outlet) >= a->outlets.size())
        return fail(a->cls->name + " has no outlet " + std::to_string(outlet));
    if (inlet < 0 || size_t(inlet) >= b->inlets.size())
        return fail(b->cls->name + " has no inlet " + std::to_string(inlet));
    Outlet* o = a->outlets[size_t(outlet)];
    Inlet* in = b->inlets[size_t(inlet)];
    // Only this direction is refused; a message outlet may feed a signal inlet.
    if (o->signal && !in->signal)
        return fail(a->cls->name + " outlet " + std::to_string(outlet) + " is a signal outlet and " +
                    b->cls->name + " inlet " + std::to_string(inlet) + " takes no signal");
    // A cord o -> in is in both lists: the shorter is searched, so that an
    // outlet fanned out to many inlets, or an inlet many outlets feed, loads
    // in time linear in its cords.
    const bool connected = o->cords.size() <= in->from.size()
                               ? std::any_of(o->cords.begin(), o->cords.end(), [in](const Cord& c) { return c.to == in; })
                               : std::find(in->from.begin(), in->from.end(), o) != in->from.end();
    // A double cord would make send_from deliver each message twice to the same inlet.
    if (connected) return fail("these two are already connected");
    // The cord and its back reference are added together; disconnect counts on finding both.
    o->cords.push_back(Cord{o, in});
    in->from.push_back(o);
    // Message cords need no rebuild, as send_from reads the cord list at each send.
    if (o->signal) impl_->dirty = true;
    return true;
}

// Unlike connect, it fails without a complaint.
bool Host::disconnect(t_object* from, int outlet, t_object* to, int inlet) {
    HostObject* a = known(*impl_, from);
    HostObject* b = known(*impl_, to);
    if (!a || !b || outlet < 0 || size_t(outlet) >= a->outlets.size() || inlet < 0 ||
        size_t(inlet) >= b->inlets.size())
        return false;
    Outlet* o = a->outlets[size_t(outlet)];
    Inlet* in = b->inlets[size_t(inlet)];
    auto it = std::find_if(o->cords.begin(), o->cords.end(), [&](const Cord& c) { return c.to == in; });
    if (it == o->cords.end()) return false;
    // Erasing keeps the other cords in order, which is the order send_from serves them in.
    o->cords.erase(it);
    // The find result is erased unchecked: connect put o in this list along with the cord, and
    // erasing the end iterator would be undefined.
    in->from.erase(std::find(in->from.begin(), in->from.end(), o));
    if (o->signal) impl_->dirty = true;
    return true;
}

namespace {
// A message from the host program into an inlet.  The handlers read a copy:
// the caller's list may change under them.
inline __attribute__((always_inline)) bool send_message(Host::Impl& h, t_object* to, int inlet, t_symbol* selector, const t_atom* av, size_t ac) {
    HostObject* ho = known(h, to);
    if (!ho) {
        h.host_complaint("send: no such object");
        return false;
    }
    if (inlet < 0 || size_t(inlet) >= ho->inlets.size()) {
        h.host_complaint("send: " + ho->cls->name + " has no inlet " + std::to_string(inlet));
        return false;
    }
    // The context and the scratch room are given back however the delivery
    // ends (a thrown out-of-memory included).
    struct MainContext {
        Host::Impl& h;
        Context saved;
        // The old context is saved rather than assumed, because a send may be made from inside
        // another handler or event.
        explicit MainContext(Host::Impl& h_) : h(h_), saved(h_.context) { h.context = Context::main; }
        ~MainContext() { h.context = saved; }
        MainContext(const MainContext&) = delete;
        MainContext& operator=(const MainContext&) = delete;
    } main_context(h);
    // Locals are destroyed in reverse order: the scratch room is given back first, then Incoming
    // ends while the context is still main, and the old context returns last.
    Host::Impl::Incoming incoming(h);
    const ScratchStack::Scope room(h.scratch);
    t_atom* copy = h.scratch.take<t_atom>(ac);
    std::copy(av, av + ac, copy);
    // This first delivery is not counted against the limits; count_delivery is asked only in
    // send_from, for what the receiver passes on.
    h.deliver(ho->inlets[size_t(inlet)], selector, copy, long(ac));
    return true;
}
}  // namespace

bool Host::send(t_object* to, int inlet, const std::string& selector, const std::vector<t_atom>& atoms) {
    return send_message(*impl_, to, inlet, gensym(selector.c_str()), atoms.data(), atoms.size());
}

// The atoms choose the selector: none gives bang, the symbol foo followed by 1 2 gives foo with
// two atoms, a lone 3 gives int, and 3 4 gives list.
bool Host::send_atoms(t_object* to, int inlet, const std::vector<t_atom>& atoms) {
    if (atoms.empty()) return send(to, inlet, "bang");
    // A leading symbol is the selector; the rest go as they are, uncopied.
    if (atoms[0].a_type == A_SYM)
        return send_message(*impl_, to, inlet, gensym(atoms[0].a_w.w_sym->s_name), atoms.data() + 1, atoms.size() - 1);
    if (atoms.size() == 1) return send(to, inlet, atoms[0].a_type == A_LONG ? "int" : "float", atoms);
    return send(to, inlet, "list", atoms);
}

bool Host::send_bang(t_object* to, int inlet) { return send(to, inlet, "bang"); }
bool Host::send_int(t_object* to, int inlet, int32_t v) { return send(to, inlet, "int", {make_long(v)}); }
bool Host::send_float(t_object* to, int inlet, float v) { return send(to, inlet, "float", {make_float(v)}); }
bool Host::send_list(t_object* to, int inlet, const std::vector<t_atom>& atoms) {
    return send(to, inlet, "list", atoms);
}

void Host::set_samplerate(double sr) {
    // Written as !(sr > 0) so that NaN, for which every ordered comparison is false, is refused
    // too.
    if (!(sr > 0) || !std::isfinite(sr) || sr > 1e7) {
        impl_->host_complaint("sample rate refused: " + std::to_string(sr));
        return;
    }
    // Time restarts from the present vector before the rate changes, since run_vectors derives
    // tick_time from the base. After 100 vectors of 64 at 48000 the time is 133.33 ms; at 96000
    // the next is then 134 ms, where an old base of zero would throw it back to 67.33 ms.
    impl_->base_time = impl_->tick_time;
    impl_->base_ticks = impl_->tick_count;
    impl_->sr = sr;
    impl_->dirty = true;
}
double Host::samplerate() const { return impl_->sr; }

void Host::set_vectorsize(int n) {
    if (n < 1 || n > 16384) {
        impl_->host_complaint("vector size refused: " + std::to_string(n));
        return;
    }
    // Same rebasing as for the sample rate: vectors already run must keep the length they had.
    impl_->base_time = impl_->tick_time;
    impl_->base_ticks = impl_->tick_count;
    impl_->vs = n;
    impl_->dirty = true;
}
int Host::vectorsize() const { return impl_->vs; }

namespace {
void send_dspstate(Host::Impl& h, long on) {
    // By serial: a routine may free objects, whose records then go.
    std::vector<uint64_t> serials;
    for (auto& [serial, ho] : h.objects) serials.push_back(serial);
    for (uint64_t serial : serials) {
        HostObject* ho = h.find_serial(serial);
        // An earlier routine in this round may have freed this object.
        if (!ho) continue;
        // Only a dspstate reserved for the host is called; an ordinary message of that name is
        // not.
        if (const MethodEntry* m = ho->cls->find("dspstate"); m && m->cant())
            call_if<long>(m->routine, ho->x, on);
    }
}
}  // namespace

void Host::dsp_start() {
    if (impl_->dsp_on) return;
    // Set before the routines run, so one that asks already sees DSP as on, and a nested dsp_start
    // returns at once.
    impl_->dsp_on = true;
    impl_->dirty = true;
    send_dspstate(*impl_, 1);
}
void Host::dsp_stop() {
    if (!impl_->dsp_on) return;
    impl_->dsp_on = false;
    send_dspstate(*impl_, 0);
}
bool Host::dsp_running() const { return impl_->dsp_on; }

int Host::add_chain(int up, int down) {
    if (up < 1 || up > 16 || down < 1 || down > 16) {
        impl_->host_complaint("add_chain: the ratio " + std::to_string(up) + "/" + std::to_string(down) +
                              " is refused (1 to 16 each)");
        return 0;
    }
    Impl::ExtraChain e;
    e.up = up;
    e.down = down;
    e.chain = std::make_unique<Chain>();
    impl_->extra_chains.push_back(std::move(e));
    impl_->dirty = true;
    // The size after the push is the number of the new chain, counted from 1, which leaves 0 free
    // to mean refusal.
    return int(impl_->extra_chains.size());
}

bool Host::set_chain(t_object* x, int chain) {
    HostObject* ho = known(*impl_, x);
    // Equal to the size is valid, since chains count from 1; 0 is accepted as well.
    if (!ho || chain < 0 || size_t(chain) > impl_->extra_chains.size()) {
        impl_->host_complaint("set_chain: no such object or chain");
        return false;
    }
    ho->chain = chain;
    impl_->dirty = true;
    return true;
}

void Host::run_vectors(long n) {
    Impl& h = *impl_;
    for (long i = 0; i < n; ++i) {
        // Events due by the start of a vector run before it is computed, so their effects are
        // heard in that vector.
        h.run_events_until(h.tick_time);
        h.now = h.tick_time;
        if (h.dsp_on) h.tick();
        ++h.tick_count;
        // Computed from the base instead of adding one vector length each time, so rounding errors
        // don't pile up over a long run.
        h.tick_time = h.base_time + double(h.tick_count - h.base_ticks) * double(h.vs) * 1000.0 / h.sr;
    }
    // What is due before the next vector runs now, so that between two calls
    // the host stands at the start of the next vector.
    h.run_events_until(h.tick_time);
}

void Host::advance(double ms) {
    Impl& h = *impl_;
    if (!(ms >= 0) || !std::isfinite(ms)) return;
    double target = h.now + ms;
    if (h.dsp_on) {
        double per = double(h.vs) * 1000.0 / h.sr;
        // With DSP on, time moves in whole vectors, rounded up: 10 ms at 1.333 ms per vector is
        // 7.5, so 8 run and the clock ends near 10.67 ms. The small subtraction stops a quotient a
        // hair above a whole number from costing an extra vector.
        long n = long(std::ceil(ms / per - 1e-9));
        run_vectors(n);
        return;
    }
    h.run_events_until(target);
    h.now = target;
    // Without DSP the vectors still count, so that a later DSP start keeps time.
    h.base_time = target;
    // With the base moved to target and the present count, the next vector starts exactly there,
    // not on the old grid.
    h.base_ticks = h.tick_count;
    h.tick_time = target;
}

double Host::now() const { return impl_->now; }
long long Host::ticks() const { return impl_->tick_count; }

void Host::at(double ms, std::function<void()> fn) {
    Event* ev = impl_->new_event(Event::main_fn);
    ev->main = std::move(fn);
    // A time already past is moved up to now, and NaN or an infinity also means now.
    impl_->schedule(ev, std::isfinite(ms) ? std::max(ms, impl_->now) : impl_->now);
}

const std::vector<ConsoleLine>& Host::console() const { return impl_->console; }
std::vector<std::string> Host::console_texts(Channel ch) const {
    std::vector<std::string> v;
    for (const ConsoleLine& l : impl_->console)
        if (l.channel == ch) v.push_back(l.text);
    return v;
}
void Host::clear_console() { impl_->console.clear(); }
void Host::set_console_listener(std::function<void(const ConsoleLine&)> fn) { impl_->console_listener = std::move(fn); }
// Null ends the observing. Only the pointer is stored, so the observer must stay alive until it is
// replaced.
void Host::set_observer(Observer* observer) { impl_->observer = observer; }

void Host::reset() {
    Impl& h = *impl_;
    // DSP stops while the objects still exist, so their dspstate routines get the 0.
    dsp_stop();
    free_all();
    // Events and console are cleared after the objects are freed, so whatever the freeing
    // scheduled or posted goes too.
    h.clear_events();
    h.console.clear();
    h.now = h.tick_time = h.base_time = 0;
    h.tick_count = h.base_ticks = 0;
    h.chain = Chain();
    h.extra_chains.clear();
    h.running = nullptr;
    h.dirty = true;
    h.context = Context::main;
    h.lockout = 0;
    // Told last, when the clock, chains and console are already back at their starting state.
    if (h.observer) h.observer->host_reset();
}

}  // namespace orvane
