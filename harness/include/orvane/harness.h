// The host as the tests and the benchmarks drive it: everything a host
// program sees (embed.h), plus samples fed into signal inlets, what signal
// outlets produce, and the messages that leave outlets.  Built on the host's
// embedding interface as its observer; the host itself keeps none of it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvane/embed.h"

namespace orvane {

struct OutletMessage {
    double time;              // logical ms
    t_object* from;
    int outlet;               // counted from 0 at the left
    std::string selector;     // "bang", "int", "float", "list" or the message's word
    std::vector<t_atom> atoms;
};

class TestHost : public Host, private Host::Observer {
public:
    // The one host, observed.
    static TestHost& get();

    // Samples fed into a signal inlet from the next vector on (then zeros),
    // added to whatever cords bring, by the object alone: the outlet a cord
    // comes from keeps its own vector for its other readers.  Neither call
    // rebuilds the chain.  (An outlet wired into two inlets of one object
    // gives both the same vector: a feed into one of them reaches both.)
    void set_input(t_object* x, int inlet, std::vector<float> samples);
    // Every feed goes on with zeros.
    void clear_inputs();

    // Records everything a signal outlet produces from the next vector on.
    void capture(t_object* x, int outlet);
    // What was recorded; empty for an outlet not captured.  A reference
    // stays valid until the captures are cleared or the host reset.
    const std::vector<float>& captured(const t_object* x, int outlet) const;
    void clear_captures();

    // Outlet messages with their time, recorded while recording is on: off
    // until asked for.
    void set_message_recording(bool on);
    const std::vector<OutletMessage>& messages() const;
    std::vector<OutletMessage> messages_from(const t_object* x, int outlet = -1) const;
    void clear_messages();

    // True while the signal chains run a vector (for allocation counters).
    static bool in_perform();

    // The perform routines the object added at the last build of its chain,
    // as one call: its cost without the host's, for benchmarks, in the
    // floating-point mode the chain runs in.  Run a vector first: the chain
    // is built as it runs.  Valid until the next build.
    std::function<void()> perform_of(t_object* x);

private:
    TestHost();

    int program_signals(const t_object* x, int inlet) override;
    void object_built(const BuiltObject& object) override;
    void vector_starts() override;
    void perform_starts(t_object* x) override;
    void perform_done(t_object* x) override;
    void vector_done() override;
    void outlet_message(t_object* from, int outlet, t_symbol* selector, long argc, const t_atom* argv) override;
    void object_freed(const t_object* x) override;
    void host_reset() override;

    // What the last build gave each object.
    struct Built {
        long n = 0;
        std::vector<float*> inlets, outlets;
        std::vector<Perform> performs;
    };
    std::unordered_map<const t_object*, Built> built_;
    bool building_ = false;   // object_built heard since the last vector
    const Built* built(const t_object* x) const;
    // The vector of inlet or outlet k (counted among all, from 0 at the
    // left) of a built object; null where it has none.
    float* inlet_vector(const t_object* x, int k) const;
    float* outlet_vector(const t_object* x, int k) const;

    struct Feed {
        std::vector<float> samples;
        size_t pos = 0;
        std::vector<float> block;   // this vector's samples
        std::vector<float> saved;   // the inlet's vector while the object runs
        float* vec = nullptr;       // that vector, once found
    };
    using Key = std::pair<const t_object*, int>;
    std::map<Key, Feed> feeds_;
    std::map<Key, std::vector<float>> captures_;
    // Captures of objects freed since: kept, so that references to them stay
    // valid, but no longer found.
    std::vector<std::map<Key, std::vector<float>>::node_type> gone_;
    std::vector<OutletMessage> messages_;
};

}  // namespace orvane
