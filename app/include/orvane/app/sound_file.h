// Sound files for the host classes and the `orvane` command, through libsndfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::app {

// A whole sound file in memory: interleaved 32-bit float frames.
struct SoundData {
    int channels = 0;
    double samplerate = 0;
    int64_t frames = 0;
    std::vector<float> samples;   // frames * channels
};

// Reads any format libsndfile knows.  False with the reason in `why`.
bool read_sound_file(const std::string& path, SoundData* out, std::string* why);

// Writes an N-channel 32-bit float WAV file, block by block.  The header is
// completed when the writer is closed (or destroyed).
class SoundWriter {
public:
    SoundWriter() = default;
    ~SoundWriter();
    SoundWriter(const SoundWriter&) = delete;
    SoundWriter& operator=(const SoundWriter&) = delete;

    bool open(const std::string& path, int channels, double samplerate, std::string* why);
    // Appends `frames` interleaved frames; false (with the reason) when the file
    // took fewer.
    bool write(const float* interleaved, int64_t frames, std::string* why);
    void close();
    bool is_open() const { return file_ != nullptr; }
    int channels() const { return channels_; }
    int64_t frames_written() const { return written_; }

private:
    void* file_ = nullptr;   // SNDFILE*
    int channels_ = 0;
    int64_t written_ = 0;
};

}  // namespace orvane::app
