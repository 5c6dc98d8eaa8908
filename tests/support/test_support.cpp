#include "test_support.h"

#include <cmath>

namespace orvane::test {

Host& fresh_host() {
    Host& h = Host::get();
    h.reset();
    h.clear_plugin_dirs();
    h.add_plugin_dir(ORVANE_PLUGIN_DIR);
    h.set_samplerate(44100);
    h.set_vectorsize(64);
    return h;
}

t_object* make(const std::string& class_name, const std::string& args) {
    std::string why;
    t_object* x = Host::get().create(class_name, parse_atoms(args), &why);
    EXPECT_NE(x, nullptr) << "creating " << class_name << " " << args << ": " << why;
    return x;
}

std::vector<std::string> posts() { return Host::get().console_texts(Channel::post); }
std::vector<std::string> errors() { return Host::get().console_texts(Channel::error); }
std::vector<std::string> host_complaints() { return Host::get().console_texts(Channel::host); }

std::vector<double> numbers(const OutletMessage& m) {
    std::vector<double> v;
    for (const t_atom& a : m.atoms) v.push_back(atom_is_number(a) ? atom_number(a) : NAN);
    return v;
}

}  // namespace orvane::test
