#include "orvane/app/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace orvane::app {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The unfinished new files, for a signal handler to remove.  Only the main
// thread changes the list, one atomic store at a time, so that a handler
// interrupting it always walks whole entries.

struct Unfinished {
    int folder = -1;        // the folder that holds it, open
    char* name = nullptr;   // its name there, owned
    std::atomic<Unfinished*> next{nullptr};
    Unfinished* prev = nullptr;
};

namespace {

std::atomic<Unfinished*> g_unfinished{nullptr};
static_assert(std::atomic<Unfinished*>::is_always_lock_free, "the signal handler reads the list");

Unfinished* list_unfinished(int folder, const std::string& name) {
    auto* u = new Unfinished;
    u->folder = folder;
    u->name = new char[name.size() + 1];
    std::memcpy(u->name, name.c_str(), name.size() + 1);
    Unfinished* head = g_unfinished.load();
    u->next.store(head);
    if (head) head->prev = u;
    g_unfinished.store(u);
    return u;
}

void unlist(Unfinished* u) {
    Unfinished* next = u->next.load();
    if (u->prev) u->prev->next.store(next);
    else g_unfinished.store(next);
    if (next) next->prev = u->prev;
    delete[] u->name;
    delete u;
}

// Async-signal-safe: unlinkat and raise only.  Each file is removed from the
// folder it was made in, wherever that folder has been moved since.  The
// handler was reset to the default action as it ran (SA_RESETHAND) and does
// not block its own signal (SA_NODEFER), so the raise ends the program as the
// signal would have.
extern "C" void remove_unfinished_and_end(int sig) {
    const int saved = errno;
    for (Unfinished* u = g_unfinished.load(); u; u = u->next.load()) ::unlinkat(u->folder, u->name, 0);
    errno = saved;
    ::raise(sig);
}

std::string error_text(int e) { return std::strerror(e); }

// The folder of a name as written: "." for a bare name.
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The last name of a path.
std::string name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes a new file named `prefix` and six random characters in the folder
// `dir`, as mkostemp does in a folder given by name (mode 0600, open for
// writing); its name in `name`.  -1 with errno when none can be made.
int make_unique_file(int dir, const char* prefix, std::string* name) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t counter = 0;
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    uint64_t state = uint64_t(t.tv_nsec) ^ (uint64_t(t.tv_sec) << 30) ^ (uint64_t(::getpid()) << 16) ^ ++counter;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string n = prefix;
        for (int k = 0; k < 6; ++k) {
            // splitmix64: any distinct states give unrelated names.
            state += 0x9E3779B97F4A7C15ull;
            uint64_t z = state;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            n += letters[z % (sizeof letters - 1)];
        }
        const int fd = ::openat(dir, n.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            if (fd >= 0) *name = std::move(n);
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// The mode a new file gets from the process's umask.
mode_t creation_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A link in a shared folder (sticky and writable by all) is followed only
// when it belongs to the runner or to the folder's owner, as the system's
// own rule for such folders has it.
bool may_follow(const std::string& link, const struct stat& st) {
    struct stat folder;
    if (::stat(folder_of(link).c_str(), &folder) != 0) return true;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || st.st_uid == ::geteuid() || st.st_uid == folder.st_uid;
}

}  // namespace

bool final_place(const std::string& path, std::string* place, std::string* why) {
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    std::string at = path;
    for (int links = 0;; ++links) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT) break;   // not there yet: the new file makes it
            return fail(error_text(errno));
        }
        if (!S_ISLNK(st.st_mode)) break;
        if (links == 40) return fail(error_text(ELOOP));   // as the system counts
        if (!may_follow(at, st))
            return fail(error_text(EACCES) + " (a link of another user in a shared folder is not followed)");
        char target[PATH_MAX + 1];
        const ssize_t n = ::readlink(at.c_str(), target, sizeof target);
        if (n < 0) return fail(error_text(errno));
        if (n == 0 || size_t(n) >= sizeof target) return fail(error_text(ENAMETOOLONG));
        std::string next(target, size_t(n));
        if (next[0] != '/') {
            const size_t slash = at.rfind('/');
            if (slash != std::string::npos) next = at.substr(0, slash + 1) + next;
        }
        at = std::move(next);
    }
    *place = at;
    return true;
}

std::string not_a_regular_file(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    return S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
}

std::string file_identity(const std::string& path) {
    std::string place;
    if (!final_place(path, &place, nullptr)) place = path;
    struct stat st;
    if (::stat(place.c_str(), &st) == 0)
        return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(place, ec), ec);
    if (ec) p = fs::path(place).lexically_normal();
    return "path " + p.string();
}

// ---------------------------------------------------------------------------
// New files

NewFile::~NewFile() { discard(); }

bool NewFile::create(const std::string& path, const char* prefix, std::string* why) {
    discard();
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (path.empty()) return fail("no file name");
    std::string place;
    if (!final_place(path, &place, why)) return false;
    if (std::string kind = not_a_regular_file(place); !kind.empty()) return fail(kind);
    const std::string folder = folder_of(place);
    struct stat target;
    if (::stat(place.c_str(), &target) == 0) {
        // The runner replaces only a file it could write in place.
        if (::faccessat(AT_FDCWD, place.c_str(), W_OK, AT_EACCESS) != 0) return fail(error_text(errno));
        // In a sticky folder only the file's owner, the folder's owner (and
        // root) may replace a file: the rename at the end would fail.
        struct stat f;
        const uid_t me = ::geteuid();
        if (me != 0 && ::stat(folder.c_str(), &f) == 0 && (f.st_mode & S_ISVTX) && target.st_uid != me &&
            f.st_uid != me)
            return fail(error_text(EPERM) + " (another user's file in a sticky folder)");
    }
    // The folder is held open from here on: the new file is made, renamed and
    // removed in it, wherever it is moved meanwhile.
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail(error_text(errno));
    std::string temp;
    const int fd = make_unique_file(dir, prefix, &temp);
    if (fd < 0) {
        const int e = errno;
        ::close(dir);
        return fail(error_text(e));
    }
    ::fchmod(fd, creation_mode());
    fd_ = fd;
    dir_ = dir;
    place_ = place;
    name_ = name_of(place);
    temp_ = temp;
    listed_ = list_unfinished(dir_, temp_);
    return true;
}

bool NewFile::commit(std::string* why) {
    if (fd_ < 0) {
        if (why) *why = "the file is not open";
        return false;
    }
    // The file it replaces keeps its mode, and its owner and group as far as
    // the runner may give them (owner first: a change of owner clears the
    // set-id bits).  The place was no link when the file was made; one put
    // there since is replaced, and lends nothing.
    struct stat old, mine;
    if (::fstatat(dir_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode) &&
        ::fstat(fd_, &mine) == 0) {
        if ((old.st_uid != mine.st_uid || old.st_gid != mine.st_gid) && ::fchown(fd_, old.st_uid, old.st_gid) != 0)
            (void)!::fchown(fd_, uid_t(-1), old.st_gid);
        ::fchmod(fd_, old.st_mode & 07777);
    }
    std::string reason;
    if (::fsync(fd_) != 0) reason = error_text(errno);
    if (::close(fd_) != 0 && reason.empty()) reason = error_text(errno);
    fd_ = -1;
    // The file goes where it was asked for: a folder moved away or replaced
    // while the file was written no longer is that place.
    struct stat held, named;
    const std::string folder = folder_of(place_);
    if (reason.empty() && (::fstat(dir_, &held) != 0 || ::stat(folder.c_str(), &named) != 0 ||
                           held.st_dev != named.st_dev || held.st_ino != named.st_ino))
        reason = "its folder " + folder + " was moved or replaced while it was written";
    if (reason.empty() && ::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) reason = error_text(errno);
    if (!reason.empty()) ::unlinkat(dir_, temp_.c_str(), 0);
    forget();
    if (!reason.empty() && why) *why = reason;
    return reason.empty();
}

void NewFile::discard() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlinkat(dir_, temp_.c_str(), 0);
    forget();
}

// Off the list before the folder is closed: the signal handler never meets a
// closed folder.
void NewFile::forget() {
    if (listed_) unlist(listed_);
    listed_ = nullptr;
    temp_.clear();
    if (dir_ >= 0) ::close(dir_);
    dir_ = -1;
}

void remove_unfinished_files_on_signals() {
    const int ending[] = {SIGINT, SIGTERM, SIGHUP};
    for (int sig : ending) {
        struct sigaction old {};
        // A signal ignored when the program started (nohup, a background
        // job) stays ignored.
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = remove_unfinished_and_end;
        sigemptyset(&sa.sa_mask);
        for (int other : ending)
            if (other != sig) sigaddset(&sa.sa_mask, other);
        sa.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(sig, &sa, nullptr);
    }
}

}  // namespace orvane::app
