// The host's sample buffers: `buffer~` binds its name, holds interleaved
// samples, and is filled from numbers or a sound file; refusals leave it as
// it was.
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "orvane/app/host_classes.h"
#include "orvane/app/sound_file.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Starts each test from the common host setup with the host's own classes registered on top. The
// helpers reach a buffer through its name, as a reader of the samples would, so a test sees what
// is bound and not just what creation returned.
class Buffer : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        app::register_host_classes();
    }
    // Looks the name up as bound to a "buffer~" object. Most tests use the result unchecked, so
    // the name must be bound at that point.
    static const t_buffer* find(const char* name) {
        return reinterpret_cast<const t_buffer*>(symbol_slot_object(gensym(name), "buffer~"));
    }
    // Copies the whole store, frames times channels: 3 frames of 2 channels give 6 floats, and 0
    // frames give an empty vector.
    static std::vector<float> samples(const t_buffer* b) {
        return std::vector<float>(b->b_samples, b->b_samples + b->b_frames * b->b_nchans);
    }
};

TEST_F(Buffer, BindsItsNameAndStartsSilent) {
    t_object* x = make("buffer~", "buf_a 2 3");
    const t_buffer* b = find("buf_a");
    // An assertion and not an expectation, because the lines below read through b.
    ASSERT_EQ(b, reinterpret_cast<const t_buffer*>(x));
    EXPECT_EQ(b->b_nchans, 2);
    EXPECT_EQ(b->b_frames, 3);
    EXPECT_EQ(samples(b), std::vector<float>(6, 0.f));
    // With the name alone, the buffer gets one channel and no frames.
    make("buffer~", "buf_b");
    EXPECT_EQ(find("buf_b")->b_nchans, 1);
    EXPECT_EQ(find("buf_b")->b_frames, 0);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(host->assist(x, false, 0), "read FILE, set INDEX VALUE...");
    host->free(x);
    // Freeing the buffer empties the symbol's slot, which would otherwise point at a freed record.
    EXPECT_EQ(gensym("buf_a")->s_thing, nullptr);
}

TEST_F(Buffer, BadCreationArgumentsMakeNoObject) {
    struct Case {
        const char* args;
        const char* text;
    };
    // The frame limit shrinks with the channel count: 33554432 samples in all, so 2 channels allow
    // 33554432 / 2 = 16777216 frames and "b 2 16777217" is one too many. A number in first place
    // does not count as a name.
    const Case cases[] = {
        {"", "buffer~: needs a name"},
        {"3", "buffer~: needs a name"},
        {"b 0", "buffer~: the channel count must be a whole number from 1 to 64"},
        {"b 65", "buffer~: the channel count must be a whole number from 1 to 64"},
        {"b 2.5", "buffer~: the channel count must be a whole number from 1 to 64"},
        {"b x", "buffer~: the channel count must be a whole number from 1 to 64"},
        {"b 1 -1", "buffer~: the frame count must be a whole number from 0 to 33554432"},
        {"b 2 16777217", "buffer~: the frame count must be a whole number from 0 to 16777216"},
        {"b 1 1e30", "buffer~: the frame count must be a whole number from 0 to 33554432"},
    };
    for (const Case& c : cases) {
        host->clear_console();
        EXPECT_EQ(host->create("buffer~", atoms(c.args)), nullptr) << c.args;
        EXPECT_EQ(errors(), std::vector<std::string>{c.text}) << c.args;
    }
    // The rows that give a name all use "b", so this one check shows that none of the refusals
    // left it bound.
    EXPECT_EQ(gensym("b")->s_thing, nullptr);
}

TEST_F(Buffer, SetWritesInterleavedSamples) {
    t_object* x = make("buffer~", "buf 2 3");
    // The index counts samples, not frames. With 2 channels, index 1 is the second channel of
    // frame 0, and the three values fill samples 1 to 3.
    host->send(x, 0, "set", atoms("1 0.5 -2 3"));
    EXPECT_EQ(samples(find("buf")), (std::vector<float>{0, 0.5f, -2, 3, 0, 0}));
    // Only samples 4 and 5 are left of the six, so 7 and 8 are stored, and 9 and 10 are dropped
    // and counted in the message.
    host->send(x, 0, "set", atoms("4 7 8 9 10"));
    EXPECT_EQ(errors(), std::vector<std::string>{"buffer~: set: 2 values past the end ignored"});
    EXPECT_EQ(samples(find("buf")), (std::vector<float>{0, 0.5f, -2, 3, 7, 8}));
    struct Bad {
        std::vector<t_atom> atoms;
        const char* text;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The last valid index is 2 * 3 - 1 = 5. Some rows put a good value before the bad one, to
    // show whether a refused message is stored in part.
    const Bad bad[] = {
        {{}, "buffer~: set needs an index and values"},
        {atoms("2"), "buffer~: set needs an index and values"},
        {atoms("6 1"), "buffer~: set: the index must be a whole number from 0 to 5"},
        {atoms("-1 1"), "buffer~: set: the index must be a whole number from 0 to 5"},
        {atoms("1.5 1"), "buffer~: set: the index must be a whole number from 0 to 5"},
        {atoms("x 1"), "buffer~: set: the index must be a whole number from 0 to 5"},
        {atoms("0 1 y"), "buffer~: set: values must be finite numbers"},
        {{make_long(0), make_float(1.f), make_float(nan)}, "buffer~: set: values must be finite numbers"},
        {{make_long(0), make_float(std::numeric_limits<float>::infinity())}, "buffer~: set: values must be finite numbers"},
    };
    for (const Bad& b : bad) {
        host->clear_console();
        host->send(x, 0, "set", b.atoms);
        EXPECT_EQ(errors(), std::vector<std::string>{b.text});
    }
    // Sample 0 is still 0 although two refused messages offered it a 1 first: one bad value
    // refuses the whole message.
    EXPECT_EQ(samples(find("buf")), (std::vector<float>{0, 0.5f, -2, 3, 7, 8}));
    // With no frames there is no valid index to name, so this case has its own message.
    t_object* empty = make("buffer~", "nothing");
    host->clear_console();
    host->send(empty, 0, "set", atoms("0 1"));
    EXPECT_EQ(errors(), std::vector<std::string>{"buffer~: set: the buffer holds no samples"});
}

TEST_F(Buffer, ReadTakesTheFilesFramesAndChannels) {
    const std::string dir = std::string(ORVANE_BINARY_DIR) + "/host_buffer_test";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/three.wav";
    {
        // The inner block destroys the writer before the read below; the test makes no separate
        // call to finish the file.
        app::SoundWriter w;
        std::string why;
        ASSERT_TRUE(w.open(path, 3, 44100, &why)) << why;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Two frames of three channels. The NaN is the first channel of the second frame, and
        // comes back as 0 with one complaint.
        const std::vector<float> frames = {0.25f, -0.5f, 1.f, nan, 0.125f, 0.f};
        ASSERT_TRUE(w.write(frames.data(), 2, &why)) << why;
    }
    // Made with 1 channel and 10 frames, so that both must change to match the file's 3 and 2.
    t_object* x = make("buffer~", "file 1 10");
    host->send(x, 0, "read", {make_sym(path)});
    EXPECT_EQ(errors(), std::vector<std::string>{"buffer~: " + path + ": 1 samples that are not finite numbers read as 0"});
    const t_buffer* b = find("file");
    EXPECT_EQ(b->b_nchans, 3);
    EXPECT_EQ(b->b_frames, 2);
    EXPECT_EQ(samples(b), (std::vector<float>{0.25f, -0.5f, 1.f, 0.f, 0.125f, 0.f}));
    // A file that can't be read leaves the buffer as it was.
    host->clear_console();
    host->send(x, 0, "read", atoms((dir + "/missing.wav").c_str()));
    // Neither a missing argument nor a number is taken as a file name.
    host->send(x, 0, "read");
    host->send(x, 0, "read", atoms("3"));
    ASSERT_EQ(errors().size(), 3u);
    // rfind with position 0 tests for a prefix, which leaves the wording of the reason after the
    // colon open.
    EXPECT_EQ(errors()[0].rfind("buffer~: can't read " + dir + "/missing.wav: ", 0), 0u);
    EXPECT_EQ(errors()[1], "buffer~: read needs a file name");
    EXPECT_EQ(errors()[2], "buffer~: read needs a file name");
    EXPECT_EQ(find("file")->b_frames, 2);
}

// A name another user holds (a buffer~, a flag) makes no second buffer~: its
// samples would be filled where no reader looks.
TEST_F(Buffer, ANameInUseIsRefused) {
    t_object* first = make("buffer~", "twice");
    // The slot holds a bare number here, not a pointer to an object, and must still count as
    // taken.
    gensym("flagged")->s_thing = reinterpret_cast<void*>(intptr_t(100));
    for (const char* name : {"twice", "flagged"}) {
        host->clear_console();
        EXPECT_EQ(host->create("buffer~", atoms(std::string(name) + " 2 4")), nullptr) << name;
        EXPECT_EQ(errors(), std::vector<std::string>{"buffer~: " + std::string(name) + ": name in use"});
    }
    EXPECT_EQ(symbol_slot_object(gensym("twice"), "buffer~"), first);
    EXPECT_EQ(reinterpret_cast<intptr_t>(gensym("flagged")->s_thing), 100);
    // The test wrote this value itself, so it clears it itself; no object's free routine will do
    // so.
    gensym("flagged")->s_thing = nullptr;
    // A slot written over while the buffer lived keeps what it holds now.
    gensym("twice")->s_thing = reinterpret_cast<void*>(intptr_t(100));
    // Freeing clears the slot only while it still holds this buffer, unlike the plain case where
    // it ends up null.
    host->free(first);
    EXPECT_EQ(reinterpret_cast<intptr_t>(gensym("twice")->s_thing), 100);
    gensym("twice")->s_thing = nullptr;
}

}  // namespace
