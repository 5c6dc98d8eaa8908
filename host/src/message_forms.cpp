// The messages an object's class takes, from the class registry, for programs
// that describe classes to a patch author.
#include <algorithm>

#include "host_impl.h"

namespace orvane {

// Builds one form per message selector in the object's class, matching each against the object's
// present inlets; an unknown object, or one being freed, gives an empty list.
std::vector<MessageForm> message_forms(const t_object* x) {
    std::vector<MessageForm> forms;
    const HostObject* ho = host_impl().find_object(x);
    if (!ho || ho->x != x || ho->freeing) return forms;
    for (const auto& [selector, m] : ho->cls->methods) {
        if (m.cant()) continue;
        MessageForm f;
        f.selector = selector;
        f.types = m.types;
        for (size_t k = 0; k < ho->inlets.size(); ++k) {
            const Inlet& in = *ho->inlets[k];
            // Uses the same words host_addinx registers, so an int_in inlet numbered 2 matches
            // "in2". If two inlets match, the rightmost is kept.
            const bool number = (in.kind == InletKind::int_in && selector == "in" + std::to_string(in.number)) ||
                                (in.kind == InletKind::float_in && selector == "ft" + std::to_string(in.number));
            if (number) f.number_inlet = int(k);
            if (in.kind == InletKind::typed && in.type == selector) f.typed_inlets.push_back(int(k));
        }
        forms.push_back(std::move(f));
    }
    // The method map has no set order. Ordinary selectors come first, alphabetically, then the
    // number-inlet ones from left to right.
    std::sort(forms.begin(), forms.end(), [](const MessageForm& a, const MessageForm& b) {
        if ((a.number_inlet >= 0) != (b.number_inlet >= 0)) return b.number_inlet >= 0;
        return a.number_inlet >= 0 ? a.number_inlet < b.number_inlet : a.selector < b.selector;
    });
    return forms;
}

}  // namespace orvane
