#include "orvane/harness.h"

#include <algorithm>
#include <cstdio>

namespace orvane {

namespace {
bool g_in_perform = false;
}

TestHost::TestHost() : Host(Host::get().impl()) {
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
    if (signal_input(x, inlet).empty()) return;   // the host said why
    Feed& f = feeds_[{x, inlet}];
    f.samples = std::move(samples);
    f.pos = 0;
    f.silent = false;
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

void TestHost::vector_starts() {
    for (auto& [key, f] : feeds_) {
        if (f.silent) continue;
        const std::span<float> block = signal_input(const_cast<t_object*>(key.first), key.second);
        const bool spent = f.pos >= f.samples.size();
        for (float& v : block) v = f.pos < f.samples.size() ? f.samples[f.pos++] : 0.f;
        f.silent = spent;
    }
    g_in_perform = true;
}

void TestHost::vector_done() {
    g_in_perform = false;
    for (auto& [key, data] : captures_) {
        const std::span<const float> v = outlet_signal(key.first, key.second);
        data.insert(data.end(), v.begin(), v.end());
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
    for (auto it = feeds_.lower_bound({x, 0}); it != feeds_.end() && it->first.first == x;) it = feeds_.erase(it);
    for (auto it = captures_.lower_bound({x, 0}); it != captures_.end() && it->first.first == x;)
        gone_.push_back(captures_.extract(it++));
}

void TestHost::host_reset() {
    feeds_.clear();
    clear_captures();
    messages_.clear();
}

}  // namespace orvane
