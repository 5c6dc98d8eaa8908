#include "orvane/app/sound_file.h"

#include <sndfile.h>

namespace orvane::app {

bool read_sound_file(const std::string& path, SoundData* out, std::string* why) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        if (why) *why = sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.frames < 0) {
        sf_close(f);
        if (why) *why = "the file holds no channels";
        return false;
    }
    SoundData d;
    d.channels = info.channels;
    d.samplerate = info.samplerate;
    d.samples.resize(size_t(info.frames) * size_t(info.channels));
    // Some formats report an estimate: keep what was actually read.
    sf_count_t got = info.frames > 0 ? sf_readf_float(f, d.samples.data(), info.frames) : 0;
    sf_close(f);
    if (got < 0) got = 0;
    d.frames = got;
    d.samples.resize(size_t(got) * size_t(info.channels));
    *out = std::move(d);
    return true;
}

SoundWriter::~SoundWriter() { close(); }

bool SoundWriter::open(const std::string& path, int channels, double samplerate, std::string* why) {
    close();
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = int(samplerate + 0.5);
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (!sf_format_check(&info)) {
        if (why) *why = "a WAV file cannot have " + std::to_string(channels) + " channels at " +
                        std::to_string(info.samplerate) + " Hz";
        return false;
    }
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        if (why) *why = sf_strerror(nullptr);
        return false;
    }
    file_ = f;
    channels_ = channels;
    written_ = 0;
    return true;
}

bool SoundWriter::write(const float* interleaved, int64_t frames, std::string* why) {
    if (!file_ || frames <= 0) return file_ != nullptr;
    // A WAV header counts its data in 32 bits: past that the file would be
    // unreadable, so it ends there, complete.
    const int64_t limit = (int64_t(0xFFFFFFFF) - 1024) / (4 * int64_t(channels_));
    if (written_ + frames > limit) {
        const int64_t room = limit - written_;
        if (room > 0) write(interleaved, room, why);
        if (why) *why = "a WAV file holds at most " + std::to_string(limit) + " frames of " +
                        std::to_string(channels_) + " channels";
        return false;
    }
    sf_count_t put = sf_writef_float(static_cast<SNDFILE*>(file_), interleaved, frames);
    if (put > 0) written_ += put;
    if (put != frames) {
        if (why) *why = sf_strerror(static_cast<SNDFILE*>(file_));
        return false;
    }
    return true;
}

void SoundWriter::close() {
    if (file_) sf_close(static_cast<SNDFILE*>(file_));
    file_ = nullptr;
}

}  // namespace orvane::app
