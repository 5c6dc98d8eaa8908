/*
 * Holds the state the host classes share with the program around them, and enters those classes
 * with the Host. The program sets the print output, the sound folder and the abandon flag; the
 * classes' calls here read them back. Failures travel the other way: an object is noted in a list,
 * which the program then takes. No lock guards this state, so calls that touch it must not overlap
 * between threads.
 */
#include "orvane/app/host_classes.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "classes.h"
#include "orvane/embed.h"

namespace orvane::app {

namespace {
// A static inside a function is built at the first call, so the accessors work even while other
// files' globals are still being initialised.
std::function<void(const std::string&)>& print_output() {
    static std::function<void(const std::string&)> out;
    return out;
}
std::string& sound_folder() {
    static std::string folder;
    return folder;
}
std::vector<const void*>& file_failures() {
    static std::vector<const void*> v;
    return v;
}
bool& abandoned() {
    static bool on = false;
    return on;
}
}  // namespace

void set_recordings_abandoned(bool on) { abandoned() = on; }
bool recordings_abandoned() { return abandoned(); }

void note_file_failure(const void* x) {
    auto& v = file_failures();
    // An object that fails repeatedly is listed once until the list is taken.
    if (std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
}

std::vector<const void*> take_file_failures() { return std::exchange(file_failures(), {}); }

void outlet_message_box(void* out, long argc, t_atom* argv) {
    // The order of the tests matters: argv[0] is read only once argc is known to be positive, and
    // a leading symbol wins over the count, so foo 1 2 goes out as selector foo with two atoms,
    // not as a list.
    if (argc <= 0) outlet_bang(out);
    else if (argv[0].a_type == A_SYM) outlet_anything(out, argv[0].a_w.w_sym, argc - 1, argv + 1);
    else if (argc > 1) outlet_list(out, nullptr, argc, argv);
    else if (argv[0].a_type == A_LONG) outlet_int(out, argv[0].a_w.w_long);
    else outlet_float(out, argv[0].a_w.w_float);
}

void print_line(const std::string& line) {
    if (print_output()) {
        print_output()(line);
    } else {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
}

void set_print_output(std::function<void(const std::string&)> out) { print_output() = std::move(out); }

void set_sound_folder(const std::string& folder) { sound_folder() = folder; }

std::string resolve_sound_path(const std::string& name) {
    // With the folder snd, a.wav becomes snd/a.wav and /tmp/a.wav stays. Without the check for an
    // empty folder, a.wav would turn into /a.wav.
    if (name.empty() || name[0] == '/' || sound_folder().empty()) return name;
    return sound_folder() + "/" + name;
}

void register_host_classes() {
    static bool done = false;
    if (done) return;
    done = true;
    Host& h = Host::get();
    h.add_host_class("impulse~", impulse_main);
    h.add_host_class("noise~", noise_main);
    h.add_host_class("sine~", sine_main);
    h.add_host_class("sig~", sig_main);
    // The file players' refills and the recorders' flushes keep their files
    // right: the events limit never drops them.
    h.add_host_class("readsf~", readsf_main, true);
    h.add_host_class("writesf~", writesf_main, true);
    h.add_host_class("print", print_main);
    h.add_host_class("pack", pack_main);
    h.add_host_class("buffer~", buffer_main);
    h.add_host_class("route", route_main);
    h.add_host_class("msg", msg_main);
}

}  // namespace orvane::app
