// Sound files for the host classes and the `orvane` command, through libsndfile.
//
// A sound file is outside input: its header may claim any channel count and
// any length.  Nothing is allocated from a claim until it has been checked,
// and a file whose length is unknown (some Ogg and MP3 streams) is read in
// chunks until it ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvane/app/new_file.h"

namespace orvane::app {

// Files with more channels than this are refused: a sound file with more
// channels than that is almost certainly not meant for a patch.
constexpr int MAX_SOUND_CHANNELS = 64;

// What a whole-file read may hold: 2^25 samples (128 MB), far beyond an
// impulse response.
constexpr int64_t MAX_SOUND_SAMPLES = int64_t(1) << 25;

// Streams the frames of a file, any format libsndfile reads.
class SoundReader {
public:
    SoundReader() = default;
    ~SoundReader();
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    // False with the reason for a file that does not open, is not a regular
    // file (a folder, a FIFO: refused without waiting), has no channels, or
    // more than `max_channels`.
    bool open(const std::string& path, int max_channels, std::string* why);
    void close();
    int channels() const { return channels_; }
    double samplerate() const { return samplerate_; }
    // The length the file's header gives; -1 when the library does not know it.
    int64_t frames_claimed() const { return claimed_; }
    // Reads up to `frames` interleaved frames; 0 at the end of the file.  A
    // failure to decode ends the file too, with `error()` saying why.
    int64_t read(float* interleaved, int64_t frames);
    int64_t frames_read() const { return read_; }
    const std::string& error() const { return error_; }

private:
    void* file_ = nullptr;   // SNDFILE*
    int fd_ = -1;            // the file's descriptor, when the library reads through it
    int channels_ = 0;
    double samplerate_ = 0;
    int64_t claimed_ = -1;
    int64_t read_ = 0;
    std::string error_;
};

// A whole sound file in memory: interleaved 32-bit float frames.
struct SoundData {
    int channels = 0;
    double samplerate = 0;
    int64_t frames = 0;
    std::vector<float> samples;   // frames * channels
};

// Reads a whole file of at most `max_channels` channels and `max_samples`
// samples (frames times channels).  A header claiming more is refused before
// anything is decoded.  False with the reason in `why`.
bool read_sound_file(const std::string& path, SoundData* out, std::string* why,
                     int64_t max_samples = MAX_SOUND_SAMPLES, int max_channels = MAX_SOUND_CHANNELS);

// Writes an N-channel 32-bit float WAV file, block by block, into a new file
// beside the target; `close` completes it and puts it in place of the target,
// `discard` removes it and leaves the target as it was.  A recording that
// outgrows a WAV file (4 GB) becomes an RF64 file.
class SoundWriter {
public:
    SoundWriter() = default;
    ~SoundWriter();   // closes
    SoundWriter(const SoundWriter&) = delete;
    SoundWriter& operator=(const SoundWriter&) = delete;

    bool open(const std::string& path, int channels, double samplerate, std::string* why);
    // Appends `frames` interleaved frames; false (with the reason) when the file
    // took fewer.
    bool write(const float* interleaved, int64_t frames, std::string* why);
    // Completes the file and renames it over the target; false with the reason
    // when it cannot (the new file is removed then).
    bool close(std::string* why = nullptr);
    void discard();
    bool is_open() const { return file_ != nullptr; }
    int channels() const { return channels_; }
    int64_t frames_written() const { return written_; }

private:
    void* file_ = nullptr;   // SNDFILE*
    NewFile new_;            // written beside the target, renamed into place
    int channels_ = 0;
    int64_t written_ = 0;
    bool failed_ = false;    // a write failed: the file can't be completed
};

}  // namespace orvane::app
