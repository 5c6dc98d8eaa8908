// Sound files as outside input: readsf~ streams any length in bounded memory
// and plays it sample for sample; buffer~ holds a whole file within its bound,
// checked before decoding; files whose headers lie are refused with a line
// that names them, or played for what they hold.
#include <cmath>
#include <functional>

#include "app_sound_craft.h"
#include "app_test_support.h"
#include "orvane/app/host_classes.h"
#include "orvane/app/sound_file.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::app;
using orvane::test::craft_sample;
using orvane::test::resident_bytes;
using orvane::test::ScratchDir;

namespace {

// Far below what believing any of the files' claims would take.
constexpr int64_t kMemorySlack = int64_t(64) << 20;

class SoundFiles : public orvane::test::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        register_host_classes();
    }
    // Plays a readsf~ of `file` for `vectors` vectors; every outlet's signal.
    std::vector<std::vector<float>> play(t_object* r, long vectors) {
        const int n = host->outlet_count(r);
        for (int c = 0; c < n; ++c) host->capture(r, c);
        host->dsp_start();
        host->run_vectors(vectors);
        std::vector<std::vector<float>> out;
        for (int c = 0; c < n; ++c) out.push_back(host->captured(r, c));
        return out;
    }
    std::string last_error() const {
        const std::vector<std::string> e = test::errors();
        return e.empty() ? std::string() : e.back();
    }
    ScratchDir dir;
};

struct Hostile {
    const char* label;
    std::function<bool(const std::string&)> make;
    const char* buffer_refusal;   // part of buffer~'s complaint; null: it loads the file
    const char* reader_refusal;   // part of readsf~'s complaint; null: it plays the file
    int64_t frames;               // what the file really holds (-1: not checked)
};

class HostileFile : public SoundFiles, public ::testing::WithParamInterface<Hostile> {};

// Neither class believes a header: memory stays flat, a refusal names the
// file, and what is played is what the file holds, then silence.
TEST_P(HostileFile, IsRefusedOrPlayedInBoundedMemory) {
    const Hostile& h = GetParam();
    const std::string file = "hostile.snd";
    ASSERT_TRUE(h.make(file));
    const int64_t before = resident_bytes();

    t_object* b = orvane::test::make("buffer~", "held");
    host->clear_console();
    host->send(b, 0, "read", {make_sym(file)});
    const t_buffer* buf = reinterpret_cast<const t_buffer*>(b);
    if (h.buffer_refusal != nullptr) {
        EXPECT_EQ(last_error().rfind("buffer~: can't read hostile.snd: ", 0), 0u) << last_error();
        EXPECT_NE(last_error().find(h.buffer_refusal), std::string::npos) << last_error();
        EXPECT_EQ(buf->b_frames, 0);
    } else {
        EXPECT_EQ(last_error(), "");
        EXPECT_GT(buf->b_frames, 0);
        if (h.frames >= 0) {
            EXPECT_EQ(buf->b_frames, h.frames);
        }
    }

    host->clear_console();
    t_object* r = host->create("readsf~", {make_sym(file)});
    if (h.reader_refusal != nullptr) {
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(last_error().rfind("readsf~: can't read hostile.snd: ", 0), 0u) << last_error();
        EXPECT_NE(last_error().find(h.reader_refusal), std::string::npos) << last_error();
    } else {
        ASSERT_NE(r, nullptr) << last_error();
        const std::vector<std::vector<float>> out = play(r, 400);
        // What buffer~ holds, readsf~ plays (both decode the same file).
        for (int c = 0; c < host->outlet_count(r) && !h.buffer_refusal; ++c)
            for (long i = 0; i < 400 * 64; ++i)
                ASSERT_EQ(out[size_t(c)][size_t(i)],
                          i < buf->b_frames ? buf->b_samples[i * buf->b_nchans + c] : 0.f)
                    << c << " " << i;
        if (h.frames >= 0 && h.frames < 400 * 64) {
            for (const std::vector<float>& v : out)
                for (size_t i = size_t(h.frames); i < v.size(); ++i) ASSERT_EQ(v[i], 0.f) << i;
        }
    }
    EXPECT_LT(resident_bytes() - before, kMemorySlack);
}

bool flac_claiming(const std::string& f, uint64_t frames) {
    return orvane::test::write_lying_flac(f, 1, 1000, frames);
}

// An Ogg stream cut inside its last page: the library cannot tell its length.
bool cut_ogg(const std::string& f) {
    if (!orvane::test::write_sound(f, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 5 * 44100)) return false;
    const std::string b = orvane::test::read_text(f);
    orvane::test::write_text(f, b.substr(0, b.size() - 300));
    SoundReader r;
    return r.open(f, 64, nullptr) && r.frames_claimed() == -1;
}

bool wide_wav(const std::string& f) {
    std::string b = orvane::test::wav_header(1024, 44100, 1024 * 4 * 100);
    b.append(1024 * 4 * 100, '\0');
    orvane::test::write_text(f, b);
    return true;
}

INSTANTIATE_TEST_SUITE_P(
    Crafted, HostileFile,
    ::testing::Values(
        Hostile{"FlacClaiming2To36Frames", [](const std::string& f) { return flac_claiming(f, (1ull << 36) - 1); },
                "its header gives 68719476735 frames, longer than 33554432 frames of 1 channel", nullptr, 1000},
        Hostile{"FlacClaiming2To28Frames", [](const std::string& f) { return flac_claiming(f, 1ull << 28); },
                "its header gives 268435456 frames", nullptr, 1000},
        Hostile{"OggOfUnknownLength", cut_ogg, nullptr, nullptr, -1},
        Hostile{"WavOf1024Channels", wide_wav, "it has 1024 channels (at most 64)",
                "it has 1024 channels (at most 64)", -1},
        // Twelve minutes of eight channels, 1 GB, in a file that takes no room.
        Hostile{"LongSparseWav", [](const std::string& f) { return orvane::test::write_sparse_wav(f, 8, 32000000); },
                "its header gives 32000000 frames, longer than 4194304 frames of 8 channels", nullptr, -1},
        Hostile{"NotASoundFile",
                [](const std::string& f) { orvane::test::write_text(f, std::string("RIFF\x10\0\0\0WAVEjunk", 16)); return true; },
                "", "", -1}),
    [](const ::testing::TestParamInfo<Hostile>& param_info) { return std::string(param_info.param.label); });

// The ring readsf~ streams through is refilled between vectors: the file is
// played sample for sample at any vector size and rate, a disabled reader
// holds its place, and the file ends in silence.
struct Streaming {
    int vs;
    double sr;
};

class ReadsfStreams : public SoundFiles, public ::testing::WithParamInterface<Streaming> {};

TEST_P(ReadsfStreams, SampleForSample) {
    const int64_t frames = 3 * 44100 + 17;
    ASSERT_TRUE(orvane::test::write_sound("long.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3, frames));
    host->set_vectorsize(GetParam().vs);
    host->set_samplerate(GetParam().sr);
    t_object* r = orvane::test::make("readsf~", "long.wav");
    ASSERT_NE(r, nullptr);
    for (int c = 0; c < 3; ++c) host->capture(r, c);
    host->dsp_start();
    const long n = GetParam().vs;
    const long total = long(frames / n) + 4;
    const long off_at = total / 3, on_at = off_at + 5;   // five vectors disabled
    for (long k = 0; k < total; ++k) {
        if (k == off_at) host->set_disabled(r, true);
        if (k == on_at) host->set_disabled(r, false);
        host->run_vectors(1);
    }
    for (int c = 0; c < 3; ++c) {
        const std::vector<float>& v = host->captured(r, c);
        ASSERT_EQ(v.size(), size_t(total * n));
        int64_t pos = 0;
        for (long i = 0; i < total * n; ++i) {
            const bool off = i >= off_at * n && i < on_at * n;
            const float want = off || pos >= frames ? 0.f : craft_sample(pos, c);
            ASSERT_EQ(v[size_t(i)], want) << "channel " << c << " sample " << i;
            if (!off) ++pos;
        }
    }
    EXPECT_TRUE(test::errors().empty()) << test::errors().front();
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadsfStreams,
                         ::testing::Values(Streaming{16, 44100}, Streaming{64, 44100}, Streaming{4096, 44100},
                                           Streaming{64, 1000}, Streaming{256, 384000}));

// The whole-file reader keeps exactly what a file holds, in any format the
// library writes, and refuses a file one frame past its bound.
TEST_F(SoundFiles, WholeFileReadsEveryFormatAndKeepsItsBound) {
    const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
                           SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                           SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, SF_FORMAT_CAF | SF_FORMAT_FLOAT};
    for (int format : formats) {
        ASSERT_TRUE(orvane::test::write_sound("f.snd", format, 2, 20000)) << std::hex << format;
        SoundData d;
        std::string why;
        ASSERT_TRUE(read_sound_file("f.snd", &d, &why)) << std::hex << format << ": " << why;
        EXPECT_EQ(d.channels, 2);
        EXPECT_EQ(d.samples.size(), size_t(d.frames * 2));
        if ((format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG) {
            EXPECT_EQ(d.frames, 20000) << std::hex << format;
        }
    }
    ASSERT_TRUE(orvane::test::write_sound("f.snd", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 1000));
    SoundData d;
    std::string why;
    EXPECT_TRUE(read_sound_file("f.snd", &d, &why, 2000));
    EXPECT_FALSE(read_sound_file("f.snd", &d, &why, 1999));
    EXPECT_EQ(why, "its header gives 1000 frames, longer than 999 frames of 2 channels (at most 1999 samples)");
}

}  // namespace
