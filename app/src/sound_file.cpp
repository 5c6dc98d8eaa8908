#include "orvane/app/sound_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

namespace orvane::app {

namespace fs = std::filesystem;

namespace {

SNDFILE* sf(void* f) { return static_cast<SNDFILE*>(f); }

std::string plural(int64_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

SoundReader::~SoundReader() { close(); }

bool SoundReader::open(const std::string& path, int max_channels, std::string* why) {
    close();
    error_.clear();
    read_ = 0;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        if (why) *why = sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1) {
        sf_close(f);
        if (why) *why = "the file holds no channels";
        return false;
    }
    if (info.channels > max_channels) {
        sf_close(f);
        if (why) *why = "it has " + std::to_string(info.channels) + " channels (at most " +
                        std::to_string(max_channels) + ")";
        return false;
    }
    file_ = f;
    channels_ = info.channels;
    samplerate_ = info.samplerate;
    // The library gives the largest count for a length it cannot tell.
    claimed_ = info.frames >= 0 && info.frames != SF_COUNT_MAX ? int64_t(info.frames) : -1;
    return true;
}

void SoundReader::close() {
    if (file_) sf_close(sf(file_));
    file_ = nullptr;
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

namespace {

struct PathInfo {
    bool exists = false;
    bool regular = false;
    bool folder = false;
};

PathInfo path_info(const std::string& path) {
    PathInfo p;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        p.exists = true;
        p.regular = S_ISREG(st.st_mode);
        p.folder = S_ISDIR(st.st_mode);
    }
    return p;
}

// The path a new file is renamed to: an existing file through its symbolic
// links, so that a link keeps pointing at the recording.
std::string final_place(const std::string& path) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    return ec ? path : real.string();
}

mode_t creation_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool same_sound_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    auto place = [](const std::string& p) {
        std::error_code ec;
        fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
        return ec ? fs::path(p).lexically_normal() : r;
    };
    return place(a) == place(b);
}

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
    const PathInfo target = path_info(path);
    if (target.folder) return fail("it is a folder");
    if (target.exists && !target.regular) return fail("it is not a regular file");
    const std::string place = final_place(path);
    const fs::path folder = fs::path(place).parent_path();
    std::string temp = (folder.empty() ? std::string(".") : folder.string()) + "/.orvane-recording-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail(std::strerror(errno));
    ::fchmod(fd, creation_mode());
    // The library does not own the descriptor: it is closed here after the
    // file is complete, so that it can be flushed first.
    SNDFILE* f = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!f) {
        const std::string e = sf_strerror(nullptr);
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(e);
    }
    // A WAV header counts its data in 32 bits; past 4 GB the file becomes
    // RF64, below it stays a plain WAV file.
    sf_command(f, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    file_ = f;
    fd_ = fd;
    target_ = place;
    temp_ = temp;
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
    if (reason.empty() && ::fsync(fd_) != 0) reason = std::strerror(errno);
    if (::close(fd_) != 0 && reason.empty()) reason = std::strerror(errno);
    fd_ = -1;
    if (reason.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0) reason = std::strerror(errno);
    if (!reason.empty()) {
        ::unlink(temp_.c_str());
        if (why) *why = reason;
        return false;
    }
    return true;
}

void SoundWriter::discard() {
    if (!file_) return;
    sf_close(sf(file_));
    file_ = nullptr;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
}

}  // namespace orvane::app
