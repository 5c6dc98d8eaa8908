// Blocks registered in symbol slots: only a block of the right tag is ever
// found there, whatever else a slot holds (a flag, an object, another kind of
// block), and a freed object's record never stays in a slot.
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

}  // namespace
