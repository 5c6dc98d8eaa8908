#include "orvane/harness.h"

#include <algorithm>
#include <cstdio>

namespace orvane {

namespace {
bool g_in_perform = false;
}

TestHost::TestHost() : Host(&Host::get()) {
    follows_messages = false;   // until a test asks for the record
    set_observer(this);
}

TestHost& TestHost::get() {
    // Never destroyed, as the host it observes.
    static TestHost* host = new TestHost();
    return *host;
}

bool TestHost::in_perform() { return g_in_perform; }

void TestHost::set_input(t_object* x, int inlet, std::vector<float> samples) {
    if (!alive(x) || !inlet_is_signal(x, inlet)) {
        std::fprintf(stderr, "set_input: no such signal inlet\n");
        return;
    }
    Feed& f = feeds_[{x, inlet}];
    f.samples = std::move(samples);
    f.pos = 0;
    follows_performs = true;
}

void TestHost::clear_inputs() {
    // The feeds stay, silent, where the chain adds them.
    for (auto& [key, f] : feeds_) {
        f.samples.clear();
        f.pos = 0;
    }
}

void TestHost::capture(t_object* x, int outlet) {
    if (!alive(x) || outlet < 0 || outlet >= outlet_count(x)) {
        std::fprintf(stderr, "capture: no such outlet\n");
        return;
    }
    captures_[{x, outlet}].clear();
}

const std::vector<float>& TestHost::captured(const t_object* x, int outlet) const {
    static const std::vector<float> none;
    auto it = captures_.find({x, outlet});
    return it == captures_.end() ? none : it->second;
}

void TestHost::clear_captures() {
    captures_.clear();
    gone_.clear();
}

void TestHost::set_message_recording(bool on) { follows_messages = on; }
const std::vector<OutletMessage>& TestHost::messages() const { return messages_; }
std::vector<OutletMessage> TestHost::messages_from(const t_object* x, int outlet) const {
    std::vector<OutletMessage> v;
    for (const OutletMessage& m : messages_)
        if (m.from == x && (outlet < 0 || m.outlet == outlet)) v.push_back(m);
    return v;
}
void TestHost::clear_messages() { messages_.clear(); }

// A fed inlet counts as one more signal into it when the chain is built, as
// a cord would.
int TestHost::program_signals(const t_object* x, int inlet) {
    return feeds_.count({x, inlet}) ? 1 : 0;
}

void TestHost::object_built(const BuiltObject& o) {
    if (!building_) {
        built_.clear();
        building_ = true;
    }
    Built& b = built_[o.x];
    b.n = o.n;
    b.inlets.assign(o.inlets.begin(), o.inlets.end());
    b.outlets.assign(o.outlets.begin(), o.outlets.end());
    b.performs.assign(o.performs.begin(), o.performs.end());
}

const TestHost::Built* TestHost::built(const t_object* x) const {
    auto it = built_.find(x);
    return it == built_.end() ? nullptr : &it->second;
}

// The vectors come in the order of the signal inlets (outlets): inlet k is
// the how-manieth of them.
float* TestHost::inlet_vector(const t_object* x, int k) const {
    const Built* b = built(x);
    if (!b || !inlet_is_signal(x, k)) return nullptr;
    size_t at = 0;
    for (int j = 0; j < k; ++j) at += inlet_is_signal(x, j) ? 1 : 0;
    return at < b->inlets.size() ? b->inlets[at] : nullptr;
}

float* TestHost::outlet_vector(const t_object* x, int k) const {
    const Built* b = built(x);
    if (!b || !outlet_is_signal(x, k)) return nullptr;
    size_t at = 0;
    for (int j = 0; j < k; ++j) at += outlet_is_signal(x, j) ? 1 : 0;
    return at < b->outlets.size() ? b->outlets[at] : nullptr;
}

std::function<void()> TestHost::perform_of(t_object* x) {
    const Built* b = built(x);
    std::vector<Perform> performs = b ? b->performs : std::vector<Perform>{};
    return [performs] {
        ChainFloatMode flush;   // as the chain runs them
        for (const Perform& p : performs) p.routine(p.w);
    };
}

// Each feed's samples for this vector, and room to keep its inlet's vector
// while the object runs: made here, before the chain runs, which then
// allocates nothing.
void TestHost::vector_starts() {
    building_ = false;
    for (auto& [key, f] : feeds_) {
        const Built* b = built(key.first);
        f.vec = inlet_vector(key.first, key.second);
        const size_t n = b && f.vec ? size_t(b->n) : 0;
        f.block.resize(n);
        f.saved.resize(n);
        for (float& v : f.block) v = f.pos < f.samples.size() ? f.samples[f.pos++] : 0.f;
    }
    g_in_perform = true;
}

// The feeds of x join its inlets after what the cords bring, as the chain
// sums cords; each inlet's vector is given back as it was once x has run, so
// that where it is an outlet's vector the outlet's other readers never see
// the feed.
void TestHost::perform_starts(t_object* x) {
    for (auto it = feeds_.lower_bound({x, 0}); it != feeds_.end() && it->first.first == x; ++it) {
        Feed& f = it->second;
        if (!f.vec) continue;
        for (size_t i = 0; i < f.block.size(); ++i) {
            f.saved[i] = f.vec[i];
            f.vec[i] = (0.f + f.vec[i]) + f.block[i];
        }
    }
}

void TestHost::perform_done(t_object* x) {
    for (auto it = feeds_.lower_bound({x, 0}); it != feeds_.end() && it->first.first == x; ++it) {
        Feed& f = it->second;
        if (f.vec) std::copy(f.saved.begin(), f.saved.end(), f.vec);
    }
}

void TestHost::vector_done() {
    g_in_perform = false;
    for (auto& [key, data] : captures_) {
        const float* v = outlet_vector(key.first, key.second);
        if (v) data.insert(data.end(), v, v + built(key.first)->n);
    }
}

void TestHost::outlet_message(t_object* from, int outlet, t_symbol* selector, long argc, const t_atom* argv) {
    OutletMessage m;
    m.time = now();
    m.from = from;
    m.outlet = outlet;
    m.selector = selector && selector->s_name ? selector->s_name : "";
    m.atoms.assign(argv, argv + argc);
    messages_.push_back(std::move(m));
}

void TestHost::object_freed(const t_object* x) {
    built_.erase(x);
    for (auto it = feeds_.lower_bound({x, 0}); it != feeds_.end() && it->first.first == x;) it = feeds_.erase(it);
    for (auto it = captures_.lower_bound({x, 0}); it != captures_.end() && it->first.first == x;)
        gone_.push_back(captures_.extract(it++));
}

void TestHost::host_reset() {
    feeds_.clear();
    built_.clear();
    follows_performs = false;
    clear_captures();
    messages_.clear();
}

}  // namespace orvane
