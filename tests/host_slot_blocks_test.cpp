// Blocks registered in symbol slots: only a block of the right tag is ever
// found there, whatever else a slot holds (a flag, an object, another kind of
// block), and a freed object's record never stays in a slot.  Then the bus,
// which keeps its sender list in its name's slot, under names that other
// users hold.
#include <cmath>
#include <string>
#include <vector>

#include "orvane/app/host_classes.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr long kTag = four_char('t', 'e', 's', 't');
constexpr long kOther = four_char('o', 't', 'h', 'r');

class SlotBlocks : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        app::register_host_classes();
    }
};

TEST_F(SlotBlocks, OnlyABlockOfTheTagIsFound) {
    int a = 0, b = 0;
    t_symbol* s = gensym("slot blocks: plain");
    EXPECT_EQ(slot_block_of(s, kTag), nullptr);
    EXPECT_EQ(slot_block_register(s, &a, kTag), 1);
    EXPECT_EQ(s->s_thing, &a);
    EXPECT_EQ(slot_block_of(s, kTag), &a);
    EXPECT_EQ(slot_block_of(s, kOther), nullptr);
    EXPECT_EQ(symbol_slot_object(s, "sig~"), nullptr);
    // Another block of the same kind takes its place; one of another kind can't.
    EXPECT_EQ(slot_block_register(s, &b, kTag), 1);
    EXPECT_EQ(slot_block_of(s, kTag), &b);
    EXPECT_EQ(slot_block_register(s, &a, kOther), 0);
    EXPECT_EQ(slot_block_of(s, kTag), &b);
    // Emptying takes the right tag.
    EXPECT_EQ(slot_block_register(s, nullptr, kOther), 0);
    EXPECT_EQ(slot_block_register(s, nullptr, kTag), 1);
    EXPECT_EQ(s->s_thing, nullptr);
    EXPECT_EQ(slot_block_of(s, kTag), nullptr);
    EXPECT_EQ(slot_block_register(s, nullptr, kTag), 0);
    EXPECT_EQ(slot_block_register(nullptr, &a, kTag), 0);
    EXPECT_EQ(slot_block_of(nullptr, kTag), nullptr);
}

TEST_F(SlotBlocks, FlagsAndObjectsAreNeverBlocks) {
    int a = 0;
    t_symbol* flagged = gensym("slot blocks: flag");
    flagged->s_thing = reinterpret_cast<void*>(intptr_t(100));
    EXPECT_EQ(slot_block_register(flagged, &a, kTag), 0);
    EXPECT_EQ(slot_block_of(flagged, kTag), nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(flagged->s_thing), 100);

    t_object* buf = make("buffer~", "slot_blocks_buffer");
    t_symbol* named = gensym("slot_blocks_buffer");
    EXPECT_EQ(slot_block_register(named, &a, kTag), 0);
    EXPECT_EQ(slot_block_of(named, kTag), nullptr);
    EXPECT_EQ(symbol_slot_object(named, "buffer~"), buf);

    // A block whose slot was written over by someone else is no longer found,
    // even when the flag is later taken away again.
    t_symbol* s = gensym("slot blocks: overwritten");
    ASSERT_EQ(slot_block_register(s, &a, kTag), 1);
    s->s_thing = reinterpret_cast<void*>(intptr_t(100));
    EXPECT_EQ(slot_block_of(s, kTag), nullptr);
    EXPECT_EQ(slot_block_register(s, nullptr, kTag), 0);
    s->s_thing = buf;
    EXPECT_EQ(slot_block_of(s, kTag), nullptr);
    s->s_thing = &a;   // the same address back is not the registration back
    EXPECT_EQ(slot_block_of(s, kTag), nullptr);
    s->s_thing = nullptr;
    EXPECT_EQ(slot_block_register(s, &a, kTag), 1);
    EXPECT_EQ(slot_block_of(s, kTag), &a);
}

TEST_F(SlotBlocks, AFreedObjectsRecordLeavesItsSlot) {
    t_object* x = make("sig~", "1");
    t_symbol* s = gensym("slot blocks: record");
    ASSERT_EQ(slot_block_register(s, x, kTag), 1);
    host->free(x);
    EXPECT_EQ(s->s_thing, nullptr);
    EXPECT_EQ(slot_block_of(s, kTag), nullptr);
    // Another object at the same address is not the old block.
    t_object* y = make("sig~", "2");
    s->s_thing = y;
    EXPECT_EQ(slot_block_of(s, kTag), nullptr);
    s->s_thing = nullptr;
}

// ---------------------------------------------------------------------------
// The bus under names other users hold: nothing is read as a sender, no
// sender links, the other user keeps its slot, and readers stay silent.

struct Busy {
    const char* name;
    bool buffer_first;   // a buffer~ of that name exists before the bus objects
};
void PrintTo(const Busy& b, std::ostream* os) { *os << b.name << (b.buffer_first ? " (buffer~ first)" : ""); }

class BusNames : public SlotBlocks, public ::testing::WithParamInterface<Busy> {};

TEST_P(BusNames, ASlotHeldByAnotherUserNeitherCrashesNorMixes) {
    const Busy& b = GetParam();
    t_symbol* s = gensym(b.name);
    void* before = nullptr;
    if (std::string(b.name) == "print_orvane") {
        make("rect8~");   // any class that posts the version line sets the flag
        ASSERT_EQ(reinterpret_cast<intptr_t>(s->s_thing), 100);
    }
    t_object* buf = b.buffer_first ? make("buffer~", std::string(b.name) + " 1 256") : nullptr;
    before = s->s_thing;
    host->clear_console();
    t_object* send = make("linksend~", std::string(b.name) + " 1");
    t_object* recv = make("linkrecv", std::string(b.name) + " 1");
    EXPECT_EQ(errors(), std::vector<std::string>{"linksend~: " + std::string(b.name) + ": symbol in use"});
    EXPECT_EQ(s->s_thing, before);
    host->set_input(send, 0, std::vector<float>(64 * 8, 1.f));
    host->capture(recv, 0);
    host->dsp_start();
    host->run_vectors(8);
    for (float v : host->captured(recv, 0)) ASSERT_EQ(v, 0.f);
    // The buffer is still a buffer to its readers.
    if (buf) {
        EXPECT_EQ(symbol_slot_object(s, "buffer~"), buf);
        t_object* fir = make("fastfir~");
        host->clear_console();
        host->send(fir, 1, "set", atoms(b.name));
        EXPECT_TRUE(errors().empty());
    }
    host->free(send);
    host->free(recv);
    host->run_vectors(2);
    EXPECT_EQ(s->s_thing, before);
    EXPECT_TRUE(host_complaints().empty());
}

INSTANTIATE_TEST_SUITE_P(Names, BusNames,
                         ::testing::Values(Busy{"print_orvane", false}, Busy{"shared_name", true}));

// The other way round: a bus holds the name first.  No buffer~ of that name
// is made, the convolver finds no buffer there, and the bus goes on mixing.
TEST_F(SlotBlocks, ABusNameIsNoBuffer) {
    t_object* send = make("linksend~", "held 1");
    t_object* recv = make("linkrecv", "held 1");
    host->clear_console();
    EXPECT_EQ(host->create("buffer~", atoms("held 1 100")), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"buffer~: held: name in use"});
    t_object* fir = make("fastfir~");
    host->send(fir, 1, "set", atoms("held"));
    EXPECT_EQ(errors().back(), "fastfir~: no buffer held.\n");
    host->set_input(send, 0, std::vector<float>(64 * 4, 0.5f));
    host->capture(recv, 0);
    host->dsp_start();
    host->run_vectors(4);
    for (float v : host->captured(recv, 0)) ASSERT_EQ(v, 0.5f);
}

// A bus that took the slot before the version line's flag did: once the flag
// is written over it, the senders are lost to the readers but nothing breaks.
TEST_F(SlotBlocks, AFlagWrittenOverABusEndsTheBus) {
    t_symbol* s = gensym("late_flag");
    t_object* send = make("linksend~", "late_flag 1");
    t_object* recv = make("linkrecv", "late_flag 1");
    host->set_input(send, 0, std::vector<float>(64 * 8, 0.5f));
    host->capture(recv, 0);
    host->dsp_start();
    host->run_vectors(2);
    s->s_thing = reinterpret_cast<void*>(intptr_t(100));
    host->run_vectors(2);
    const std::vector<float>& y = host->captured(recv, 0);
    for (size_t i = 0; i < 128; ++i) ASSERT_EQ(y[i], 0.5f);
    for (size_t i = 128; i < 256; ++i) ASSERT_EQ(y[i], 0.f);
    host->free(send);
    EXPECT_EQ(reinterpret_cast<intptr_t>(s->s_thing), 100);
    s->s_thing = nullptr;
}

}  // namespace
