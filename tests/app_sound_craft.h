// Sound files made by the tests themselves: honest ones in any format the
// sound library writes, and crafted ones whose headers lie (channel counts,
// lengths), byte by byte.  Also the process's resident memory, to tell that a
// file's claims were not believed.
#pragma once

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app_test_support.h"

namespace orvane::test {

// A recognisable signal: channel c of frame i.
inline float craft_sample(int64_t i, int c) { return float(0.5 * std::sin(0.05 * double(i) * (c + 1))); }

// Writes `frames` frames of craft_sample through the sound library; false when
// the format cannot be written.
inline bool write_sound(const std::string& path, int format, int channels, int64_t frames, int sr = 44100) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sr;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<float> v(size_t(frames * channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) v[size_t(i * channels + c)] = craft_sample(i, c);
    const bool ok = sf_writef_float(f, v.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

inline void put_le(std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// The header of a 32-bit float WAV file whose data chunk claims `data_bytes`.
inline std::string wav_header(int channels, int sr, uint32_t data_bytes) {
    std::string h = "RIFF";
    put_le(h, 4 + 26 + 8 + uint64_t(data_bytes), 4);
    h += "WAVEfmt ";
    put_le(h, 18, 4);
    put_le(h, 3, 2);   // IEEE float
    put_le(h, uint64_t(channels), 2);
    put_le(h, uint64_t(sr), 4);
    put_le(h, uint64_t(sr) * 4 * uint64_t(channels), 4);
    put_le(h, 4 * uint64_t(channels), 2);
    put_le(h, 32, 2);
    put_le(h, 0, 2);
    h += "data";
    put_le(h, data_bytes, 4);
    return h;
}

// A float WAV file of `frames` frames of silence that takes no room on disk:
// the data is a hole, so a file far larger than memory is made at once.
inline bool write_sparse_wav(const std::string& path, int channels, int64_t frames) {
    const uint64_t data = uint64_t(frames) * 4 * uint64_t(channels);
    if (data > 0xFFFFFFF0ull) return false;
    const std::string h = wav_header(channels, 44100, uint32_t(data));
    write_text(path, h);
    return ::truncate(path.c_str(), off_t(h.size() + data)) == 0;
}

// A FLAC file whose stream header gives `frames` as its length, whatever it
// holds: its 36-bit sample count rewritten.
inline bool write_lying_flac(const std::string& path, int channels, int64_t real_frames, uint64_t frames) {
    if (!write_sound(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, channels, real_frames)) return false;
    std::string b = read_text(path);
    // "fLaC", a 4-byte block header, then the stream info: the count is the
    // low 4 bits of byte 13 and bytes 14 to 17.
    if (b.size() < 42 || b.compare(0, 4, "fLaC") != 0) return false;
    const size_t at = 8 + 13;
    b[at] = char((b[at] & 0xF0) | ((frames >> 32) & 0x0F));
    for (int k = 0; k < 4; ++k) b[at + 1 + size_t(k)] = char((frames >> (24 - 8 * k)) & 0xFF);
    write_text(path, b);
    return true;
}

// Resident memory of this process, from the kernel.
inline int64_t resident_bytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return int64_t(resident) * int64_t(sysconf(_SC_PAGESIZE));
}

}  // namespace orvane::test
