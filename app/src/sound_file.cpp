#include "orvane/app/sound_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace orvane::app {

namespace {

SNDFILE* sf(void* f) { return static_cast<SNDFILE*>(f); }

std::string plural(int64_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

SoundReader::~SoundReader() { close(); }

namespace {

// The sound library's reason for a file it cannot open, in the words of a
// patch author where its own are about its insides.
std::string open_failure() {
    const std::string said = sf_strerror(nullptr);
    // The library checks the rate after reading the header: 0, or a number
    // that does not fit its signed rate, fails that check.
    if (said.find("SF_INFO struct incomplete") != std::string::npos) return "its header gives no valid sample rate";
    return said;
}

// Whether opening `name` could wait: a FIFO waits for a writer, a device for
// its driver.  Absent names, regular files and folders open at once.
bool open_could_wait(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

std::string lower_extension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot + 1);
    for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// The formats the sound library tells by their name alone: headerless .au,
// .snd, .vox, .vox6, .vox8 and .gsm files.
bool told_by_name(const std::string& path) {
    const std::string e = lower_extension(path);
    return e == "au" || e == "snd" || e == "vox" || e == "vox6" || e == "vox8" || e == "gsm";
}

// What the sound library opens by name beside a file whose data it does not
// recognise, looking for a Sound Designer II resource fork: NAME/..namedfork/
// rsrc, ._NAME and .AppleDouble/NAME in the file's folder (in the current
// folder, with nothing before them, for a file given by its descriptor).
std::vector<std::string> resource_forks(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return {path + "/..namedfork/rsrc", dir + "._" + name, dir + ".AppleDouble/" + name};
}

}  // namespace

bool SoundReader::open(const std::string& path, int max_channels, std::string* why) {
    close();
    error_.clear();
    read_ = 0;
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    // Only a regular file is read: opening a FIFO would wait for a writer for
    // ever, and a folder or a device is no sound file.  The descriptor that
    // was checked is the one the library reads, so that the name cannot be
    // swapped for something else in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return fail(folder ? "it is a folder" : "it is not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SF_INFO info{};
    SNDFILE* f = nullptr;
    int fd_kept = fd;
    // The library reads the checked file through its name in /proc, where the
    // resource forks it looks for beside an unrecognised file cannot exist.
    // Without /proc it reads the descriptor, and looks for them in the
    // current folder.
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    struct stat now;
    if (::stat(own.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
        f = sf_open(own.c_str(), SFM_READ, &info);
        if (f) {
            ::close(fd);
            fd_kept = -1;
        }
    } else {
        for (const std::string& name : resource_forks(""))
            if (open_could_wait(name)) {
                ::close(fd);
                return fail("the sound library would open " + name +
                            " in the current folder, which is not a regular file");
            }
        f = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    }
    if (!f && sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT) {
        // Some files are told only by their name (headerless .vox, .gsm and
        // .au files, Sound Designer II with its resource fork beside it): the
        // library opens those by name, if the name still leads to the file
        // that was checked and nothing it looks for beside it would wait.
        std::string waits;
        bool fork = false;
        for (const std::string& name : resource_forks(path)) {
            if (waits.empty() && open_could_wait(name)) waits = name;
            fork = fork || (::stat(name.c_str(), &now) == 0 && S_ISREG(now.st_mode));
        }
        const bool by_name = fork || told_by_name(path);
        if (by_name && !waits.empty()) {
            ::close(fd);
            return fail("the sound library would open " + waits + " beside it, which is not a regular file");
        }
        if (by_name && ::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
            info = SF_INFO{};
            f = sf_open(path.c_str(), SFM_READ, &info);
            ::close(fd);
            fd_kept = -1;
        }
    }
    if (!f) {
        const std::string reason = open_failure();
        if (fd_kept >= 0) ::close(fd_kept);
        return fail(reason);
    }
    auto refuse = [&](std::string text) {
        sf_close(f);
        if (fd_kept >= 0) ::close(fd_kept);
        return fail(std::move(text));
    };
    if (info.channels < 1) return refuse("the file holds no channels");
    if (info.channels > max_channels)
        return refuse("it has " + std::to_string(info.channels) + " channels (at most " +
                      std::to_string(max_channels) + ")");
    file_ = f;
    fd_ = fd_kept;
    channels_ = info.channels;
    samplerate_ = info.samplerate;
    // The library gives the largest count for a length it cannot tell.
    claimed_ = info.frames >= 0 && info.frames != SF_COUNT_MAX ? int64_t(info.frames) : -1;
    return true;
}

void SoundReader::close() {
    if (file_) sf_close(sf(file_));
    file_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int64_t SoundReader::read(float* interleaved, int64_t frames) {
    if (!file_ || frames <= 0) return 0;
    sf_count_t got = sf_readf_float(sf(file_), interleaved, frames);
    if (got < 0 || got > frames) got = 0;
    read_ += got;
    if (got < frames && sf_error(sf(file_)) != SF_ERR_NO_ERROR) {
        error_ = sf_strerror(sf(file_));
        close();
    }
    return got;
}

bool read_sound_file(const std::string& path, SoundData* out, std::string* why, int64_t max_samples,
                     int max_channels) {
    SoundReader r;
    std::string reason;
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (!r.open(path, max_channels, &reason)) return fail(reason);
    const int64_t nch = r.channels();
    const int64_t max_frames = max_samples / nch;
    const std::string too_long = "longer than " + plural(max_frames, "frame") + " of " +
                                 plural(nch, "channel") + " (at most " + std::to_string(max_samples) +
                                 " samples)";
    if (r.frames_claimed() > max_frames)
        return fail("its header gives " + std::to_string(r.frames_claimed()) + " frames, " + too_long);
    SoundData d;
    d.channels = int(nch);
    d.samplerate = r.samplerate();
    try {
        // The claim is checked, and only reserved: pages that the file does
        // not fill are never touched.
        if (r.frames_claimed() > 0) d.samples.reserve(size_t(r.frames_claimed() * nch));
        constexpr int64_t chunk = 65536;
        while (true) {
            // One frame past the bound tells a file that is too long.
            const int64_t want = std::min(chunk, max_frames + 1 - d.frames);
            if (want <= 0) break;
            d.samples.resize(size_t((d.frames + want) * nch));
            const int64_t got = r.read(d.samples.data() + d.frames * nch, want);
            d.frames += got;
            d.samples.resize(size_t(d.frames * nch));
            if (got == 0) break;
        }
        if (d.samples.capacity() > 2 * d.samples.size() + size_t(chunk * nch)) d.samples.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
    if (d.frames > max_frames) return fail(too_long);
    if (!r.error().empty())
        return fail("the file is damaged after frame " + std::to_string(d.frames) + ": " + r.error());
    *out = std::move(d);
    return true;
}

// ---------------------------------------------------------------------------
// Writing

SoundWriter::~SoundWriter() { close(); }

bool SoundWriter::open(const std::string& path, int channels, double samplerate, std::string* why) {
    discard();
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (path.empty()) return fail("no file name");
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = int(samplerate + 0.5);
    info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    if (!sf_format_check(&info))
        return fail("a WAV file cannot have " + std::to_string(channels) + " channels at " +
                    std::to_string(info.samplerate) + " Hz");
    if (!new_.create(path, ".orvane-recording-", why)) return false;
    // The library does not own the descriptor: the new file closes it after
    // the file is complete, so that it can be flushed first.
    SNDFILE* f = sf_open_fd(new_.fd(), SFM_WRITE, &info, SF_FALSE);
    if (!f) {
        const std::string e = sf_strerror(nullptr);
        new_.discard();
        return fail(e);
    }
    // A WAV header counts its data in 32 bits; past 4 GB the file becomes
    // RF64, below it stays a plain WAV file.
    sf_command(f, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    file_ = f;
    channels_ = channels;
    written_ = 0;
    failed_ = false;
    return true;
}

bool SoundWriter::write(const float* interleaved, int64_t frames, std::string* why) {
    if (!file_ || failed_) {
        if (why) *why = file_ ? "an earlier write failed" : "the file is not open";
        return false;
    }
    if (frames <= 0) return true;
    errno = 0;
    const sf_count_t put = sf_writef_float(sf(file_), interleaved, frames);
    if (put > 0) written_ += put;
    if (put != frames) {
        failed_ = true;
        if (why) *why = errno ? std::strerror(errno) : sf_strerror(sf(file_));
        return false;
    }
    return true;
}

bool SoundWriter::close(std::string* why) {
    if (!file_) return true;
    std::string reason;
    if (failed_) reason = "the recording is incomplete";
    errno = 0;
    if (sf_close(sf(file_)) != 0 && reason.empty())
        reason = errno ? std::strerror(errno) : "the file could not be completed";
    file_ = nullptr;
    if (!reason.empty()) {
        new_.discard();
        if (why) *why = reason;
        return false;
    }
    return new_.commit(why);
}

void SoundWriter::discard() {
    if (!file_) return;
    sf_close(sf(file_));
    file_ = nullptr;
    new_.discard();
}

}  // namespace orvane::app
