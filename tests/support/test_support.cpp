/*
 * Prepares the shared TestHost for a test and reads back what its console and messages hold.
 * Functions that need the host fetch the one instance through TestHost::get(), so what
 * fresh_host() sets also holds for make() and the console readers after it.
 */
#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace orvane::test {

TestHost& fresh_host() {
    TestHost& h = TestHost::get();
    h.reset();
    h.clear_plugin_dirs();
    h.add_plugin_dir(ORVANE_PLUGIN_DIR);
    h.set_samplerate(44100);
    h.set_vectorsize(64);
    h.set_message_recording(true);
    return h;
}

t_object* make(const std::string& class_name, const std::string& args) {
    std::string why;
    t_object* x = TestHost::get().create(class_name, parse_atoms(args), &why);
    // A refusal does not stop the test here, so the caller still gets the null pointer.
    EXPECT_NE(x, nullptr) << "creating " << class_name << " " << args << ": " << why;
    return x;
}

namespace {
const char kVersionLine[] = "Orvane~: version 3.4.1 for Max/MSP - TAVIRO";
}  // namespace

std::vector<std::string> load_posts(const std::string& class_name) {
    TestHost& h = TestHost::get();
    std::string why;
    EXPECT_TRUE(h.load_class(class_name, &why)) << class_name << ": " << why;
    std::vector<std::string> lines;
    for (const ConsoleLine& l : h.load_console(class_name))
        if (l.channel == Channel::post && l.text != kVersionLine) lines.push_back(l.text);
    return lines;
}

void run_check_in_new_process(const std::function<std::string()>& check) {
    const std::string failure = check();
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        // _Exit runs no destructors or atexit handlers and need not flush stdio, so the message is
        // flushed by hand.
        std::fflush(stderr);
        std::_Exit(1);
    }
    std::_Exit(0);
}

std::vector<std::string> posts() { return TestHost::get().console_texts(Channel::post); }
std::vector<std::string> posts_after_load() {
    TestHost& h = TestHost::get();
    std::set<std::string> load;
    for (const std::string& cls : h.available_classes())
        for (const ConsoleLine& l : h.load_console(cls)) load.insert(l.text);
    std::vector<std::string> lines;
    // Lines are matched by text alone, whichever class or channel wrote them at load.
    for (const std::string& l : posts())
        if (!load.count(l)) lines.push_back(l);
    return lines;
}

std::vector<std::string> errors() { return TestHost::get().console_texts(Channel::error); }
std::vector<std::string> host_complaints() { return TestHost::get().console_texts(Channel::host); }

std::vector<double> numbers(const OutletMessage& m) {
    std::vector<double> v;
    // NaN holds the symbol's place: atoms 1, foo, 2 give three values, so indexes still match the
    // message.
    for (const t_atom& a : m.atoms) v.push_back(atom_is_number(a) ? atom_number(a) : NAN);
    return v;
}

}  // namespace orvane::test
