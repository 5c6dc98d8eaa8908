// Helpers of the app tests: a scratch working folder, and running the
// `orvane` command as a separate process (as another user, with a closed
// stdout, under a file-size limit, with a deadline).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orvane::test {

// A fresh folder that is the working folder while the object lives.
class ScratchDir {
public:
    ScratchDir() {
        char name[] = "/tmp/orvane-app-test-XXXXXX";
        if (mkdtemp(name)) path_ = name;
        std::error_code ec;
        old_ = std::filesystem::current_path(ec);
        std::filesystem::current_path(path_, ec);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::filesystem::path old_;
};

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Everything under the working folder as one text per entry: its kind, its
// mode, and its contents or where it links, so that "nothing changed" and
// "nothing left behind" are one comparison.
inline std::map<std::string, std::string> folder_state() {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> state;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(".", ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().lexically_normal().string();
        struct stat st;
        if (lstat(name.c_str(), &st) != 0) continue;
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                           std::to_string(st.st_gid);
        if (S_ISLNK(st.st_mode)) what += " -> " + fs::read_symlink(name, ec).string();
        else if (S_ISREG(st.st_mode)) what += " " + read_text(name);
        state[name] = what;
    }
    return state;
}

// The new files of the command (recordings, snapshots) under the working
// folder: none is left once it has ended.
inline std::vector<std::string> unfinished_files() {
    std::vector<std::string> v;
    for (const auto& [name, what] : folder_state())
        if (std::filesystem::path(name).filename().string().rfind(".orvane-", 0) == 0) v.push_back(name);
    return v;
}

struct CommandResult {
    int status = -1;   // exit code; -1 when it did not exit normally
    int signal = 0;    // the signal that ended it, if one did
    bool hung = false; // still running at the deadline (then killed)
    std::string out, err;
    long long peak_bytes = 0;   // the most memory it held at once (resident)
};

// How to start the command: its arguments, and what differs from a plain
// run (stdin from /dev/null, stdout and stderr to files in the working
// folder, the signals at their defaults whatever the test runner set).
struct Launch {
    std::vector<std::string> args;
    long long file_size_limit = 0;   // above 0: bounds the files it writes (RLIMIT_FSIZE)
    long long memory_limit = 0;      // above 0: bounds its address space (RLIMIT_AS)
    std::string in = "/dev/null";    // standard input
    int in_fd = -1;                  // standard input from this descriptor instead
    int out_fd = -1;                 // standard output to this descriptor instead of a file
    // (Pipes for in_fd and out_fd are best made close-on-exec: the command
    // then holds no other end of them.)
    bool closed_stdout = false;      // standard output closed from the start
    bool as_nobody = false;          // run as the user `nobody` (see nobody_can_run)
};

// Whether a test may run the command as another user: only root can switch,
// only to a user that is not root, and only where that user can reach the
// command and the plug-ins (a checkout in root's home is out of reach).
inline bool nobody_can_run(uid_t* uid = nullptr, gid_t* gid = nullptr) {
    if (geteuid() != 0) return false;
    const passwd* p = getpwnam("nobody");
    if (!p || p->pw_uid == 0) return false;
    const uid_t u = p->pw_uid;
    const gid_t g = p->pw_gid;
    static int reachable = -1;
    if (reachable < 0) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string exe = std::string(ORVANE_BINARY_DIR) + "/app/orvane";
            if (setgroups(0, nullptr) != 0 || setgid(g) != 0 || setuid(u) != 0) _exit(1);
            _exit(access(exe.c_str(), X_OK) == 0 && access(ORVANE_PLUGIN_DIR, R_OK | X_OK) == 0 &&
                          access("/tmp", W_OK | X_OK) == 0
                      ? 0
                      : 1);
        }
        int st = 0;
        reachable = pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }
    if (uid) *uid = u;
    if (gid) *gid = g;
    return reachable == 1;
}

// Starts <build>/app/orvane (no shell); stdout and stderr go to files that
// finish_orvane reads.  -1 when it cannot start.
inline pid_t start_orvane(const Launch& l) {
    const std::string exe = std::string(ORVANE_BINARY_DIR) + "/app/orvane";
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : l.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    uid_t uid = 0;
    gid_t gid = 0;
    if (l.as_nobody && !nobody_can_run(&uid, &gid)) return -1;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The child: only calls that are safe after fork, then exec.
    const int in = l.in_fd >= 0 ? l.in_fd : open(l.in.c_str(), O_RDONLY);
    const int out = l.out_fd >= 0 ? l.out_fd : open("orvane.stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("orvane.stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (l.closed_stdout) close(1);
    for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    for (const auto& [resource, limit] :
         {std::pair{RLIMIT_FSIZE, l.file_size_limit}, std::pair{RLIMIT_AS, l.memory_limit}}) {
        if (limit <= 0) continue;
        rlimit lim{};
        getrlimit(resource, &lim);
        lim.rlim_cur = rlim_t(limit);
        if (setrlimit(resource, &lim) != 0) _exit(127);
    }
    if (l.as_nobody && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(127);
    execv(exe.c_str(), argv.data());
    _exit(127);
}

// Waits for the command (at most `deadline_s` seconds when above 0, then
// kills it) and collects its streams.
inline CommandResult finish_orvane(pid_t pid, double deadline_s = 0) {
    CommandResult r;
    if (pid > 0) {
        int st = 0;
        rusage use{};
        if (deadline_s <= 0) {
            wait4(pid, &st, 0, &use);
        } else {
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadline_s);
            while (wait4(pid, &st, WNOHANG, &use) == 0) {
                if (std::chrono::steady_clock::now() > until) {
                    r.hung = true;
                    kill(pid, SIGKILL);
                    wait4(pid, &st, 0, &use);
                    break;
                }
                usleep(2000);
            }
        }
        if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
        if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
        r.peak_bytes = (long long)use.ru_maxrss * 1024;
    }
    r.out = read_text("orvane.stdout");
    r.err = read_text("orvane.stderr");
    std::remove("orvane.stdout");
    std::remove("orvane.stderr");
    return r;
}

// Runs <build>/app/orvane with `args` (no shell), stdout and stderr to files in the
// working folder.  A `file_size_limit` above 0 bounds the files the command
// writes: a write past it fails, as on a full disk (the command itself keeps
// the signal the system sends then from ending it); a `memory_limit` above 0
// bounds its address space (an allocation past it fails).
inline CommandResult run_orvane(const std::vector<std::string>& args, long long file_size_limit = 0,
                                long long memory_limit = 0) {
    Launch l;
    l.args = args;
    l.file_size_limit = file_size_limit;
    l.memory_limit = memory_limit;
    return finish_orvane(start_orvane(l));
}

}  // namespace orvane::test
