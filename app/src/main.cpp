// The `orvane` command: runs patch files, lists the classes on the plug-in
// path, and describes a class's inlets and outlets.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "orvane/app/host_classes.h"
#include "orvane/app/new_file.h"
#include "orvane/app/patch.h"
#include "orvane/app/runner.h"
#include "orvane/embed.h"

namespace {

using namespace orvane;
using namespace orvane::app;

const char* const USAGE =
    "usage: orvane run PATCH [--sr HZ] [--vs N] [--seconds S] [--plugins DIR]...\n"
    "       orvane classes [--plugins DIR]...\n"
    "       orvane describe CLASS [ARG...] [--plugins DIR]...\n"
    "       orvane --help\n"
    "exit status: 0 done; 1 the patch cannot run, a sound file it writes could not be\n"
    "completed, a snapshot could not be made, the class cannot be created, standard output\n"
    "could not be written, or memory ran out; 2 a usage error\n";

int usage_error(const std::string& why) {
    std::fprintf(stderr, "orvane: %s\n%s", shown_text(why).c_str(), USAGE);
    return 2;
}

// The build's plug-in folder: <build>/plugins, beside the command's folder
// <build>/app; the folder the build was configured with is the fallback.
std::string default_plugin_dir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto build = exe.parent_path().parent_path() / "plugins";
        if (std::filesystem::is_directory(build, ec)) return build.string();
    }
    return ORVANE_DEFAULT_PLUGIN_DIR;
}

// Console lines and the progress line share stderr: a console line first
// clears the progress line, which the next update redraws.
class Terminal {
public:
    Terminal() : tty_(isatty(STDERR_FILENO) == 1), start_(clock::now()) {}

    // A line of text onto stdout, shown as shown_text shows it: a patch's
    // bytes never reach the terminal as control sequences.
    void line(std::FILE* to, const std::string& text) {
        clear();
        const std::string t = shown_text(text);
        std::fwrite(t.data(), 1, t.size(), to);
        std::fputc('\n', to);
    }

    // A console line onto stderr, after where it came from.
    void console(const ConsoleLine& line, const std::string& where) {
        clear();
        const std::string t = shown_lines(where, line.text);
        std::fwrite(t.data(), 1, t.size(), stderr);
    }

    void progress(double done, double total) {
        if (!tty_) return;
        const auto now = clock::now();
        if (now - start_ < std::chrono::seconds(1)) return;
        if (shown_ && now - last_ < std::chrono::milliseconds(100) && done < total) return;
        last_ = now;
        shown_ = true;
        std::fprintf(stderr, "\r\033[Korvane: %.1f s of %g s rendered (%d%%)", done, total,
                     total > 0 ? int(100 * done / total) : 100);
        std::fflush(stderr);
    }

    void clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

private:
    using clock = std::chrono::steady_clock;
    bool tty_;
    bool shown_ = false;
    clock::time_point start_, last_;
};

// What `print` objects receive goes to stdout until stdout takes no more: a
// reader that went away (`orvane run P | head -2`) stops the printing only,
// said once, and the render and the recordings go on.  Any other failure to
// write it (a full disk) is said the same way, and fails the run at the end.
class PrintOutput {
public:
    explicit PrintOutput(Terminal& term) : term_(term) {}

    void line(const std::string& text) {
        if (error_) return;
        errno = 0;
        term_.line(stdout, text);
        if (std::ferror(stdout)) stop(errno);
    }

    void finish() {
        errno = 0;
        if (!error_ && std::fflush(stdout) != 0) stop(errno);
    }

    bool failed() const { return error_ != 0 && error_ != EPIPE; }

private:
    void stop(int e) {
        error_ = e ? e : EIO;
        term_.clear();
        if (error_ == EPIPE)
            std::fputs("orvane: standard output was closed: printing stops, the run goes on\n", stderr);
        else
            std::fprintf(stderr, "orvane: cannot write to standard output: %s: printing stops, the run goes on\n",
                         std::strerror(error_));
    }

    Terminal& term_;
    int error_ = 0;
};

// What `classes`, `describe` and `--help` print on stdout, line by line.  The
// first write that fails stops the printing, and the command then fails with
// the reason (a full disk, a closed stdout), as a run does; a reader that
// went away (`orvane classes | head -3`) took what it wanted.
class Listing {
public:
    void line(const std::string& text) {
        if (error_) return;
        errno = 0;
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        if (std::ferror(stdout)) error_ = errno ? errno : EIO;
    }
    void text(const std::string& lines) {
        if (error_) return;
        errno = 0;
        std::fwrite(lines.data(), 1, lines.size(), stdout);
        if (std::ferror(stdout)) error_ = errno ? errno : EIO;
    }
    // The command's status once everything is written.
    int done(int status) {
        errno = 0;
        if (!error_ && std::fflush(stdout) != 0) error_ = errno ? errno : EIO;
        if (!error_ || error_ == EPIPE) return status;
        std::fprintf(stderr, "orvane: cannot write to standard output: %s\n", std::strerror(error_));
        return status == 0 ? 1 : status;
    }

private:
    int error_ = 0;
};

struct Options {
    std::vector<std::string> words;     // everything that is not an option
    std::vector<std::string> plugins;
    std::string sr, vs, seconds;        // as given (never empty); empty when not given
};

bool read_options(int argc, char** argv, bool settings, Options* o, std::string* why) {
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        std::string* value = nullptr;
        if (a == "--plugins") {
            o->plugins.emplace_back();
            value = &o->plugins.back();
        } else if (settings && a == "--sr") {
            value = &o->sr;
        } else if (settings && a == "--vs") {
            value = &o->vs;
        } else if (settings && a == "--seconds") {
            value = &o->seconds;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            *why = "unknown option " + a;
            return false;
        } else {
            o->words.push_back(a);
            continue;
        }
        // An empty value (an unset shell variable) is as good as none.
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            *why = a + " needs a value";
            return false;
        }
        *value = argv[++i];
    }
    // A folder that is not there is a typing error, not an empty folder.
    for (const std::string& d : o->plugins) {
        std::error_code ec;
        if (!std::filesystem::is_directory(d, ec)) {
            *why = "--plugins " + d + ": " +
                   (std::filesystem::exists(d, ec) ? "not a folder" : "no such folder");
            return false;
        }
    }
    return true;
}

void print_problem(const Problem& problem) {
    std::fprintf(stderr, "orvane: %s\n", shown_text(problem.text()).c_str());
}

void set_up_host(const Options& o) {
    Host& h = Host::get();
    h.clear_plugin_dirs();
    for (const std::string& d : o.plugins) h.add_plugin_dir(d);
    h.add_plugin_dir(default_plugin_dir());
    register_host_classes();
}

int cmd_run(int argc, char** argv) {
    Options o;
    std::string why;
    if (!read_options(argc, argv, true, &o, &why)) return usage_error(why);
    if (o.words.size() != 1) return usage_error("run needs one patch file");
    // The options are checked first: a bad option is the command line's fault,
    // whatever the patch holds.
    double sr = 0, seconds = 0;
    int vs = 0;
    if ((!o.sr.empty() && !parse_samplerate(o.sr, &sr, &why)) ||
        (!o.vs.empty() && !parse_vectorsize(o.vs, &vs, &why)) ||
        (!o.seconds.empty() && !parse_seconds(o.seconds, &seconds, &why)))
        return usage_error(why);
    Patch patch;
    Problem problem;
    if (!read_patch_file(o.words[0], &patch, &problem)) {
        print_problem(problem);
        return 1;
    }
    if (!o.sr.empty()) patch.sr = sr;
    if (!o.vs.empty()) patch.vs = vs;
    if (!o.seconds.empty()) patch.seconds = seconds;

    set_up_host(o);
    Terminal term;
    PrintOutput out(term);
    set_print_output([&out](const std::string& line) { out.line(line); });
    RunHooks hooks;
    hooks.progress = [&term](double done, double total) { term.progress(done, total); };
    hooks.console = [&term](const ConsoleLine& l, const std::string& where) { term.console(l, where); };
    const bool ok = run_patch(patch, hooks, &problem);
    term.clear();
    out.finish();
    if (!ok) {
        print_problem(problem);
        return 1;
    }
    return out.failed() ? 1 : 0;
}

int cmd_classes(int argc, char** argv) {
    Options o;
    std::string why;
    if (!read_options(argc, argv, false, &o, &why)) return usage_error(why);
    if (!o.words.empty()) return usage_error("classes takes no arguments");
    set_up_host(o);
    // Only what loads as a class: a file named `*.so` may be no plug-in at
    // all (a folder, another library).
    Host& h = Host::get();
    Listing out;
    for (const std::string& c : h.available_classes())
        if (h.load_class(c)) out.line(c);
    return out.done(0);
}

// The argument types of a message as the class registered them.
std::string argument_types(const std::vector<short>& types) {
    std::string s;
    for (short t : types) {
        const char* name = t == A_LONG      ? "int"
                           : t == A_FLOAT   ? "float"
                           : t == A_SYM     ? "symbol"
                           : t == A_DEFLONG ? "[int]"
                           : t == A_DEFFLOAT ? "[float]"
                           : t == A_DEFSYM  ? "[symbol]"
                           : t == A_GIMME   ? "any atoms"
                                            : "?";
        s += (s.empty() ? "" : " ") + std::string(name);
    }
    return s;
}

// One line per message the class takes, from the host's registry:
// "message freq (float float)", "message int on inlet 3".
void print_messages(const t_object* x, Listing& out) {
    for (const MessageForm& m : message_forms(x)) {
        std::string line = "message ";
        const std::string args = argument_types(m.types);
        if (m.number_inlet >= 0) {
            line += (m.selector[0] == 'i' ? "int" : "float") + std::string(" on inlet ") +
                    std::to_string(m.number_inlet);
        } else {
            line += shown_text(m.selector);
            if (!args.empty()) line += " (" + args + ")";
        }
        for (size_t k = 0; k < m.typed_inlets.size(); ++k)
            line += (k == 0 ? ", and anything into inlet " : ", ") + std::to_string(m.typed_inlets[k]);
        out.line(line);
    }
}

int cmd_describe(int argc, char** argv) {
    Options o;
    std::string why;
    if (!read_options(argc, argv, false, &o, &why)) return usage_error(why);
    if (o.words.empty()) return usage_error("describe needs a class name");
    std::vector<t_atom> args;
    std::string args_text;
    for (size_t i = 1; i < o.words.size(); ++i) {
        t_atom a;
        if (!parse_patch_atom(o.words[i], &a, &why)) return usage_error(why);
        args.push_back(a);
        args_text += " " + o.words[i];
    }
    set_up_host(o);
    Host& h = Host::get();
    // Only the object is made: no DSP runs, so no file is written.
    h.clear_console();
    t_object* x = h.create(o.words[0], args, &why);
    std::vector<ConsoleLine> posted = h.console();
    if (!x) {
        const size_t k = creation_complaint(posted);
        if (k != std::string::npos) {
            why = without_final_newlines(posted[k].text);
            posted.erase(posted.begin() + long(k));
        }
        for (const ConsoleLine& l : posted) std::fputs(shown_lines("", l.text).c_str(), stderr);
        std::fprintf(stderr, "orvane: cannot create `%s`%s%s\n", shown_text(o.words[0] + args_text).c_str(),
                     why.empty() ? "" : ": ", shown_text(why).c_str());
        return 1;
    }
    Listing out;
    auto line = [&](const char* what, int k, bool signal, const std::string& text) {
        std::string s = std::string(what) + " " + std::to_string(k) + ":";
        if (signal) s += " [signal]";
        if (!text.empty()) s += " " + shown_text(text);
        out.line(s);
    };
    for (int k = 0; k < h.inlet_count(x); ++k)
        line("inlet", k, h.inlet_is_signal(x, k), h.assist(x, false, k));
    for (int k = 0; k < h.outlet_count(x); ++k)
        line("outlet", k, h.outlet_is_signal(x, k), h.assist(x, true, k));
    print_messages(x, out);
    for (const ConsoleLine& l : posted) out.text(shown_lines("", l.text));
    h.reset();
    return out.done(0);
}

}  // namespace

namespace {

int run_command(int argc, char** argv) {
    if (argc < 2) return usage_error("no command");
    const std::string cmd = argv[1];
    // --help anywhere (but as the value of an option) asks for the usage.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h" || (i == 1 && a == "help")) {
            Listing out;
            out.text(USAGE);
            return out.done(0);
        }
        if (a == "--plugins" || a == "--sr" || a == "--vs" || a == "--seconds") ++i;
    }
    if (cmd == "run") return cmd_run(argc, argv);
    if (cmd == "classes") return cmd_classes(argc, argv);
    if (cmd == "describe") return cmd_describe(argc, argv);
    return usage_error("unknown command " + cmd);
}

}  // namespace

int main(int argc, char** argv) {
    // A standard stream closed when the program starts would let the next file
    // it opens (a recording) take its number, and what is printed would land in
    // that file.  /dev/null, opened for reading, holds the number instead:
    // writing to it fails as writing to a closed stream does.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDONLY) != fd) return 1;
    // A reader of stdout that goes away and a limit on the size of files show
    // as writes that fail (EPIPE, EFBIG), which the printing and the
    // recordings handle, rather than as signals that end the program at once.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // Ctrl-C, a kill or a closed terminal leave no unfinished recording.
    remove_unfinished_files_on_signals();
    // Running out of memory where no step of the command says so itself (the
    // patch reader and the run say where) ends the command, not the process
    // by a signal.
    try {
        return run_command(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("orvane: out of memory\n", stderr);
        return 1;
    }
}
