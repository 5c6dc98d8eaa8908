// The named signal bus in one chain: creation, the sender list in the name's
// slot, the mix of several senders into all-channel and one-channel readers,
// senders made and freed while DSP runs, disabled objects and help texts.
#include <random>
#include <string>
#include <vector>

#include "../utilities/link_bus.h"
#include "orvane/app/host_classes.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// The head of the name's sender list, read from the symbol's slot under BUS_TAG. The other senders
// follow through x_next, so tests can walk the list without going through a reader.
const t_linksend* head_of(const char* name) {
    return static_cast<const t_linksend*>(slot_block_of(gensym(name), BUS_TAG));
}

// A constant per sender and channel, exact in sums: sender s, channel k.
float level(int s, int k) { return float(1 << s) + float(k) * 0.25f; }

// Registers the host's own classes after the base set-up and before a test makes its first object;
// the test with the taken name needs buffer~ from there.
class Bus : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        app::register_host_classes();
    }
    // Makes a sender and feeds each of its channels a constant, level(s, k), for `vectors`
    // vectors. At 64 samples a vector the default gives 4096 samples per channel, more than the
    // tests here run. nchan must agree with the channel count in args, since nothing here compares
    // them.
    t_object* sender(const std::string& args, int s, int nchan, long vectors = 64) {
        t_object* x = make("linksend~", args);
        for (int k = 0; k < nchan; ++k)
            host->set_input(x, k, std::vector<float>(size_t(vectors * host->vectorsize()), level(s, k)));
        return x;
    }
};

// A bad channel count or channel number does not stop creation: the object takes the default and
// reports it. Each case compares the whole error list, so a missing, extra or reordered message
// fails too.
TEST_F(Bus, CreationArguments) {
    struct Case {
        const char* cls;
        const char* args;
        int inlets;
        int outlets;
        std::vector<std::string> errors;
    };
    const std::string count = "multiplex : Number of loudspeakers : argument non valide (set to default : 4)";
    const std::string missing = "multiplex : You have to specify the number of loudspeakers (set to default : 4)";
    const std::string id = "linkrecv: loudspeakers : argument non valide (set to default : 1)";
    // Counts from 1 to 256 are accepted, and 2.5 is refused rather than cut to 2. For a reader, a
    // third argument picks one channel and leaves a single outlet whatever the count: "a 8 2" has
    // one outlet, "a 2" has two.
    const Case cases[] = {
        {"linksend~", "a", 4, 0, {missing}},
        {"linksend~", "a 2.5", 4, 0, {count}},
        {"linksend~", "a 0", 4, 0, {count}},
        {"linksend~", "a -3", 4, 0, {count}},
        {"linksend~", "a 257", 4, 0, {count}},
        {"linksend~", "a 256", 256, 0, {}},
        {"linksend~", "a 3", 3, 0, {}},
        {"linksend~", "", 4, 0, {"get name error (no arg)", missing}},
        {"linksend~", "5 2", 2, 0, {"get name error (type)"}},
        {"linkrecv", "a 2", 1, 2, {}},
        {"linkrecv", "a 2.5", 1, 4, {count}},
        {"linkrecv", "a 8 2", 1, 1, {}},
        {"linkrecv", "a x 2", 1, 1, {count}},
        {"linkrecv", "a 2 0", 1, 1, {id}},
        {"linkrecv", "a 2 x", 1, 1, {id}},
        {"linkrecv", "a 2 -2147483648", 1, 1, {id}},
        {"linkrecv", "a 2 1 9", 1, 1, {"linkrecv: extra arguments ignored"}},
        {"linkrecv", "3. 2", 1, 2, {"get name error (type)"}},
    };
    for (const Case& c : cases) {
        // Drops the messages of the case before, so that the lists compared below belong to this
        // object alone.
        host->clear_console();
        t_object* x = make(c.cls, c.args);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(host->inlet_count(x), c.inlets) << c.cls << " " << c.args;
        EXPECT_EQ(host->outlet_count(x), c.outlets) << c.cls << " " << c.args;
        EXPECT_EQ(errors(), c.errors) << c.cls << " " << c.args;
        EXPECT_TRUE(posts().empty());   // no banner, no version line
        host->free(x);
    }
    // A reader needs both a name and a count: with fewer arguments creation itself fails and
    // returns null, where a sender falls back to defaults.
    for (const char* args : {"", "a"}) {
        host->clear_console();
        EXPECT_EQ(host->create("linkrecv", atoms(args)), nullptr);
        EXPECT_EQ(errors(), std::vector<std::string>{"you have to specify name/channels"});
    }
    EXPECT_TRUE(host_complaints().empty());
}

TEST_F(Bus, TheLatestSenderHeadsTheListAndFreeingLeavesATaggedList) {
    // With 0 the older sender goes, which is the tail of the list; with 1 the newer one goes,
    // which is the head, so the slot must move on to the next sender. Either way one sender stays,
    // as a tagged head with nothing after it.
    for (int gone : {0, 1}) {
        t_object* first = make("linksend~", "list 1");
        t_object* second = make("linksend~", "list 1");
        const t_linksend* head = head_of("list");
        ASSERT_EQ(head, reinterpret_cast<const t_linksend*>(second));
        EXPECT_EQ(head->x_next, reinterpret_cast<const t_linksend*>(first));
        EXPECT_EQ(head->x_tag, int32_t(BUS_TAG));
        EXPECT_EQ(head->x_next->x_next, nullptr);
        t_object* stays = gone == 0 ? second : first;
        host->free(gone == 0 ? first : second);
        head = head_of("list");
        ASSERT_EQ(head, reinterpret_cast<const t_linksend*>(stays));
        EXPECT_EQ(head->x_tag, int32_t(BUS_TAG));
        EXPECT_EQ(head->x_next, nullptr);
        host->free(stays);
        // The last sender to leave must empty the slot, or the name would still point at freed
        // memory. The second round also relies on this, as it starts its list from nothing.
        EXPECT_EQ(gensym("list")->s_thing, nullptr);
    }
}

TEST_F(Bus, ReadersMixEverySenderOfTheVector) {
    sender("mix 2", 0, 2);
    sender("mix 2", 1, 2);
    sender("mix 3", 2, 3);
    // At level 8 this sender would stand out in any sum it leaked into.
    sender("other 2", 3, 2);   // another name
    t_object* all = make("linkrecv", "mix 2");
    t_object* second = make("linkrecv", "mix 2 2");
    // The count may exceed what any sender has: two of the senders lack channel 3 and simply add
    // nothing to it.
    t_object* third = make("linkrecv", "mix 9 3");
    host->capture(all, 0);
    host->capture(all, 1);
    host->capture(second, 0);
    host->capture(third, 0);
    host->dsp_start();
    host->run_vectors(3);
    // By level(), channel 1 of the bus gives 1 + 2 + 4 = 7 and channel 2 gives 1.25 + 2.25 + 4.25
    // = 7.75.
    const float ch0 = level(0, 0) + level(1, 0) + level(2, 0);
    const float ch1 = level(0, 1) + level(1, 1) + level(2, 1);
    for (float v : host->captured(all, 0)) ASSERT_EQ(v, ch0);
    for (float v : host->captured(all, 1)) ASSERT_EQ(v, ch1);
    for (float v : host->captured(second, 0)) ASSERT_EQ(v, ch1);
    for (float v : host->captured(third, 0)) ASSERT_EQ(v, level(2, 2));   // only the three-channel sender
    EXPECT_TRUE(errors().empty());
}

// Constant inputs would hide a reader that lags one sender by a vector; random ones show it. The
// values are whole numbers up to 1000 in size, so their sums are exact in float and can be
// compared for equality.
TEST_F(Bus, EachVectorReadsTheSameVectorOfEverySender) {
    t_object* a = make("linksend~", "now 1");
    t_object* b = make("linksend~", "now 1");
    t_object* r = make("linkrecv", "now 1");
    std::vector<float> x(64 * 20), y(64 * 20);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> d(-1000, 1000);
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = float(d(rng));
        y[i] = float(d(rng));
    }
    host->set_input(a, 0, x);
    host->set_input(b, 0, y);
    host->capture(r, 0);
    host->dsp_start();
    host->run_vectors(20);
    const std::vector<float>& out = host->captured(r, 0);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], x[i] + y[i]) << i;
}

// Senders made and freed between vectors: from the next vector on a new one
// counts and a freed one is gone (never read after its free: ASan watches).
TEST_F(Bus, SendersComeAndGoWhileDspRuns) {
    t_object* r = make("linkrecv", "busy 1");
    host->capture(r, 0);
    host->dsp_start();
    std::mt19937 rng(7);
    // The test's own model of the bus: each sender alive now, with the constant it sends.
    std::vector<std::pair<t_object*, float>> live;
    std::vector<float> expected;
    for (int v = 0; v < 300; ++v) {
        // 0 makes a sender, 1 frees a random one, 2 and 3 change nothing. An empty list forces a
        // new sender, so every vector has at least one to read.
        const int action = int(rng() % 4);
        if (action == 0 || live.empty()) {
            const float value = float(1 + rng() % 100);
            t_object* s = make("linksend~", "busy 1");
            // Long enough for the whole run of 300 vectors, whenever the sender is made.
            host->set_input(s, 0, std::vector<float>(64 * 400, value));
            live.emplace_back(s, value);
        } else if (action == 1) {
            const size_t k = rng() % live.size();
            host->free(live[k].first);
            live.erase(live.begin() + long(k));
        }
        float sum = 0;
        for (const auto& [s, value] : live) sum += value;
        // Recorded after the change and before the vector runs, so the change must count in this
        // very vector. Sums of whole numbers this small are exact in float whatever order the
        // senders are added in.
        expected.push_back(sum);
        host->run_vectors(1);
    }
    const std::vector<float>& out = host->captured(r, 0);
    ASSERT_EQ(out.size(), expected.size() * 64);
    for (size_t v = 0; v < expected.size(); ++v)
        for (size_t i = 0; i < 64; ++i) ASSERT_EQ(out[v * 64 + i], expected[v]) << v;
}

// A disabled reader writes nothing: the host silences its outlets once, so it
// never repeats its last vector.
TEST_F(Bus, DisabledSendersGiveSilenceAndDisabledReadersWriteNothing) {
    // The levels are 1 and 2, so the three vectors should read 3 (both senders), 2 (this one
    // disabled) and 0 (readers disabled).
    t_object* a = sender("off 1", 0, 1);
    sender("off 1", 1, 1);
    t_object* r = make("linkrecv", "off 1");
    t_object* one = make("linkrecv", "off 1 1");
    host->capture(r, 0);
    host->capture(one, 0);
    host->dsp_start();
    host->run_vectors(1);
    host->set_disabled(a, true);
    host->run_vectors(1);
    host->set_disabled(r, true);
    host->set_disabled(one, true);
    // Both senders run again in the third vector, so a reader that still worked would give 3 and
    // one that repeated itself 2; only an untouched outlet gives 0.
    host->set_disabled(a, false);
    host->run_vectors(1);
    for (t_object* x : {r, one}) {
        const std::vector<float>& y = host->captured(x, 0);
        for (size_t i = 0; i < 64; ++i) ASSERT_EQ(y[i], level(0, 0) + level(1, 0));
        for (size_t i = 64; i < 128; ++i) ASSERT_EQ(y[i], level(1, 0)) << i;
        for (size_t i = 128; i < 192; ++i) ASSERT_EQ(y[i], 0.f) << i;   // the third vector: nothing written
    }
}

TEST_F(Bus, AVectorAsLongAsTheBufferWrapsEveryTime) {
    t_object* s = sender("wrap 2", 0, 2);
    host->dsp_start();
    host->run_vectors(3);
    const auto* x = reinterpret_cast<const t_linksend*>(s);
    // One vector fills the buffer exactly. The write position rests at the end, 64, after each
    // vector and goes back to the start only at the next write, so after three vectors it is
    // neither 0 nor 192.
    EXPECT_EQ(x->x_bufsize, 64);
    EXPECT_EQ(x->x_written[0], 64);
    EXPECT_EQ(x->x_written[1], 64);
    EXPECT_EQ(x->x_buffers[1][63], level(0, 1));
    EXPECT_EQ(x->x_prepared, 0);
    EXPECT_EQ(x->x_sr, 44100);
}

// A sender refused its name still runs, and its buffers follow the vector
// size so that no vector outgrows them.
TEST_F(Bus, ASenderOutsideTheListSizesItsOwnBuffers) {
    // The buffer holds the symbol's slot first, so the sender of the same name cannot enter a list
    // there.
    make("buffer~", "taken");
    t_object* s = make("linksend~", "taken 1");
    host->set_input(s, 0, std::vector<float>(100000, 1.f));
    host->dsp_start();
    host->run_vectors(2);
    // The vector grows from 64 to 1024 samples with DSP already started; the sender's buffer has
    // to grow with it before the next vector is written.
    host->set_vectorsize(1024);
    host->run_vectors(2);
    EXPECT_EQ(reinterpret_cast<const t_linksend*>(s)->x_bufsize, 1024);
    // A tag of 0 marks a sender that is in no list.
    EXPECT_EQ(reinterpret_cast<const t_linksend*>(s)->x_tag, 0);
}

// Every sender sends 1, so the reader's sample counts the senders it mixed: 1024 of the 1025 made.
TEST_F(Bus, AFullConnectionTableLeavesTheLastSendersOut) {
    t_object* r = make("linkrecv", "crowd 1");
    for (int i = 0; i < 1025; ++i) host->set_input(make("linksend~", "crowd 1"), 0, std::vector<float>(64, 1.f));
    host->capture(r, 0);
    host->dsp_start();
    host->run_vectors(1);
    EXPECT_EQ(host->captured(r, 0)[0], 1024.f);
}

TEST_F(Bus, HelpTextsNameTheBusAndTheChannel) {
    t_object* s = make("linksend~", "hall 2");
    t_object* r = make("linkrecv", "hall 2");
    // The channel number, 3, lies above the count, 2, and is kept as given: the help text of the
    // only outlet names channel 3, not the outlet's own position.
    t_object* one = make("linkrecv", "hall 2 3");
    EXPECT_EQ(host->assist(s, false, 0), "(signal) channel 1 into bus hall");
    EXPECT_EQ(host->assist(s, false, 1), "(signal) channel 2 into bus hall");
    EXPECT_EQ(host->assist(r, false, 0), "(signal) any signal: sets the rate the bus is read at");
    EXPECT_EQ(host->assist(r, true, 1), "(signal) channel 2 of bus hall");
    EXPECT_EQ(host->assist(one, true, 0), "(signal) channel 3 of bus hall");
    EXPECT_TRUE(host_complaints().empty());   // rescopy found both lists
}

}  // namespace
