// Helpers of the app tests: a scratch working folder, and running the
// `orvane` command as a separate process.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

struct CommandResult {
    int status = -1;   // exit code; -1 when it did not exit normally
    std::string out, err;
    long long peak_bytes = 0;   // the most memory it held at once (resident)
};

// Runs <build>/app/orvane with `args` (no shell), stdout and stderr to files in the
// working folder.  A `file_size_limit` above 0 bounds the files the command
// writes (a write past it fails, as on a full disk); a `memory_limit` above 0
// bounds its address space (an allocation past it fails).
inline CommandResult run_orvane(const std::vector<std::string>& args, long long file_size_limit = 0,
                                long long memory_limit = 0) {
    const std::string exe = std::string(ORVANE_BINARY_DIR) + "/app/orvane";
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string out = "orvane.stdout", err = "orvane.stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CommandResult r;
    pid_t pid;
    // The child inherits the limit, and the signal ignored, so that a write
    // past the limit fails instead of ending the process.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    void (*saved_signal)(int) = SIG_DFL;
    if (file_size_limit > 0) {
        rlimit lim = saved;
        lim.rlim_cur = rlim_t(file_size_limit);
        setrlimit(RLIMIT_FSIZE, &lim);
        saved_signal = std::signal(SIGXFSZ, SIG_IGN);
    }
    rlimit saved_memory{};
    getrlimit(RLIMIT_AS, &saved_memory);
    if (memory_limit > 0) {
        rlimit lim = saved_memory;
        lim.rlim_cur = rlim_t(memory_limit);
        setrlimit(RLIMIT_AS, &lim);
    }
    const int spawned = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
    if (file_size_limit > 0) {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, saved_signal);
    }
    if (memory_limit > 0) setrlimit(RLIMIT_AS, &saved_memory);
    if (spawned == 0) {
        int st = 0;
        rusage use{};
        wait4(pid, &st, 0, &use);
        if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
        r.peak_bytes = (long long)use.ru_maxrss * 1024;
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = read_text(out);
    r.err = read_text(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

}  // namespace orvane::test
