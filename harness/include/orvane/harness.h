// The host as the tests and the benchmarks drive it: everything a host
// program sees (embed.h), plus samples fed into signal inlets, what signal
// outlets produce, and the messages that leave outlets.  Built on the host's
// embedding interface as its observer; the host itself keeps none of it.
#pragma once

#include <map>
#include <string>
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
    // added to whatever cords bring.  Neither call rebuilds the chain, except
    // a first feed into an inlet whose one cord comes from an outlet that
    // also feeds another inlet of the same object.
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

private:
    TestHost();

    void vector_starts() override;
    void vector_done() override;
    void outlet_message(t_object* from, int outlet, t_symbol* selector, long argc, const t_atom* argv) override;
    void object_freed(const t_object* x) override;
    void host_reset() override;

    struct Feed {
        std::vector<float> samples;
        size_t pos = 0;
        bool silent = false;   // spent, and its block holds zeros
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
