// The version line's flag and the process-wide registry kept in symbol slots.
#include <cstdint>
#include <string>
#include <vector>

#include "orvane/common.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

void* slot(const char* name) { return gensym(name)->s_thing; }
void* as_slot(intptr_t v) { return reinterpret_cast<void*>(v); }

// A slot that holds something other than the flag counts as "not posted yet":
// one more version line, and the flag is set again.
TEST(VersionFlag, ASlotHoldingAnotherValuePostsOneMoreLine) {
    fresh_host();
    static int some_object;
    for (intptr_t other : {intptr_t(0), intptr_t(7), intptr_t(101), reinterpret_cast<intptr_t>(&some_object)}) {
        TestHost::get().clear_console();
        gensym("print_orvane")->s_thing = as_slot(other);
        print_orvane();
        print_orvane();
        EXPECT_EQ(posts(), std::vector<std::string>{"Orvane~: version 3.4.1 for Max/MSP - TAVIRO"}) << other;
        EXPECT_EQ(slot("print_orvane"), as_slot(100));
    }
}

// The registry starts once per process, so its whole life is checked in a
// process that has not started it.
TEST(Registry, StartsOnceAndKeepsTheLatestStoredHead) {
    ORVANE_EXPECT_IN_NEW_PROCESS([] {
        fresh_host();
        int first = 0, second = 0, later = 0;
        std::string failures;
        auto check = [&](bool ok, const char* what) {
            if (!ok) failures += std::string(what) + "\n";
        };
        check(slot("create_orvane_list") == nullptr && slot("store_orvane") == nullptr, "fresh slots are empty");

        create_orvane_list(&first);
        check(posts() == std::vector<std::string>{"create orvane list"}, "the start posts its line");
        check(slot("create_orvane_list") == as_slot(100), "the start sets its flag");
        check(slot("store_orvane") == &first, "the start stores the head");
        check(_TETE == &first && _QUEUE == &first, "the starting plug-in keeps both ends");

        create_orvane_list(&second);   // already started: nothing changes
        check(posts().size() == 1, "a second start posts nothing");
        check(slot("store_orvane") == &first, "a second start stores nothing");
        check(_TETE == &first && _QUEUE == &first, "a second start leaves both ends");

        store_orvane(&later);
        check(slot("store_orvane") == &later, "store replaces the head");
        check(get_orvane() == gensym("store_orvane"), "get returns the symbol itself");
        check(get_orvane()->s_thing == &later, "whose slot holds the latest head");
        check(_TETE == &first, "store leaves the ends alone");
        return failures;
    });
}

}  // namespace
