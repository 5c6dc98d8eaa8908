// Creating objects: the contract of a creation routine that gives up, the
// allocations the host counts and can make fail, and the class names it
// refuses before looking for a plug-in.
#include <string>
#include <vector>

#include "orvane/alloc_counter.h"
#include "orvane/host.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// quitter MODE: 0 builds, 1 frees its record and gives up, 2 gives up and
// keeps its record (against the contract), 3 gives up when its own block
// can't be had.  Its free routine counts its calls.
struct t_quitter {
    t_object ob;
    char* block;
};
t_class* quitter_class;
int g_frees = 0;

void quitter_main() {
    setup(&quitter_class, +[](long mode) -> void* {
        auto* x = static_cast<t_quitter*>(newobject(quitter_class));
        if (!x) return nullptr;
        outlet_new(x, nullptr);
        if (mode == 2) return nullptr;
        x->block = t_getbytes(16);
        if (mode == 1 || (mode == 3 && !x->block)) {
            freeobject(x);
            return nullptr;
        }
        return x;
    }, +[](t_quitter* x) {
        ++g_frees;
        t_freebytes(x->block, 16);
    }, sizeof(t_quitter), nullptr, A_DEFLONG, 0);
}

class HostCreation : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        g_frees = 0;
        host->add_host_class("quitter", quitter_main);
        host->load_class("quitter");
    }
    void TearDown() override {
        torture::fail_class_allocation(0);
        HostTest::TearDown();
    }
};

struct GivingUp {
    long mode;
    long long failing;   // the allocation made to fail, 0: none
    long long taken;     // allocations asked for: the record, then the block
    bool made;
    int frees;           // calls of the free routine by the creation
    std::vector<std::string> complaints;
};
void PrintTo(const GivingUp& c, std::ostream* os) { *os << "mode " << c.mode << ", allocation " << c.failing << " failing"; }
class CreationContract : public HostCreation, public ::testing::WithParamInterface<GivingUp> {};

// A routine that gives up has released its record and the host reads it no
// more; one that keeps it has its free routine spared (the record is half
// built) and the host drops the rest, with a complaint.
TEST_P(CreationContract, AGivenUpRecordIsNeverReadAgain) {
    const GivingUp& c = GetParam();
    const long long before = torture::class_allocations();
    torture::fail_class_allocation(c.failing);
    std::string why;
    t_object* x = host->create("quitter", {make_long(int32_t(c.mode))}, &why);
    torture::fail_class_allocation(0);
    EXPECT_EQ(x != nullptr, c.made);
    EXPECT_EQ(why, c.made ? "" : "quitter: creation failed");
    EXPECT_EQ(torture::class_allocations() - before, c.taken);
    EXPECT_EQ(g_frees, c.frees);
    EXPECT_EQ(host_complaints(), c.complaints);
    EXPECT_EQ(host->objects().size(), c.made ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CreationContract,
    ::testing::Values(GivingUp{0, 0, 2, true, 0, {}}, GivingUp{1, 0, 2, false, 1, {}},
                      GivingUp{2, 0, 1, false, 0, {"quitter: creation gave up without freeing its object"}},
                      GivingUp{3, 1, 1, false, 0, {}},   // no record at all
                      GivingUp{3, 2, 2, false, 1, {}},   // no block: it frees its record
                      GivingUp{0, 2, 2, true, 0, {}}));  // no block, and it goes on without

// A failing allocation fails once: the next one is had again.
TEST_F(HostCreation, OneFailingAllocationFailsOnce) {
    torture::fail_class_allocation(1);
    EXPECT_EQ(t_getbytes(8), nullptr);
    char* p = t_getbytes(8);
    EXPECT_NE(p, nullptr);
    t_freebytes(p, 8);
}

// A plug-in's record and its own allocations are class allocations, however
// it takes them (the C library's calls, new, a std::vector), and the host's
// bookkeeping around them is not; each can be made to fail, and the plug-in
// then gives everything back (the sanitizer build sees a leak).
struct Way {
    const char* way;
    long long taken;   // the record, then its blocks
};
void PrintTo(const Way& c, std::ostream* os) { *os << c.way; }
class PluginAllocations : public HostCreation, public ::testing::WithParamInterface<Way> {};

TEST_P(PluginAllocations, AreCountedAndEachCanFail) {
    host->add_plugin_dir(ORVANE_PROBE_DIR);
    ASSERT_TRUE(host->load_class("alloc_probe"));
    const std::vector<t_atom> args{make_sym(GetParam().way)};
    const long long before = torture::class_allocations();
    t_object* x = host->create("alloc_probe", args);
    EXPECT_EQ(torture::class_allocations() - before, GetParam().taken);
    ASSERT_NE(x, nullptr);
    host->free(x);
    for (long long k = 1; k <= GetParam().taken; ++k) {
        torture::fail_class_allocation(k);
        EXPECT_EQ(host->create("alloc_probe", args), nullptr) << "allocation " << k;
        torture::fail_class_allocation(0);
    }
    EXPECT_TRUE(host->objects().empty());
    EXPECT_TRUE(host_complaints().empty()) << host_complaints().front();
}

INSTANTIATE_TEST_SUITE_P(Ways, PluginAllocations,
                         ::testing::Values(Way{"malloc", 2}, Way{"calloc", 2}, Way{"realloc", 3}, Way{"aligned", 2},
                                           Way{"new", 2}, Way{"vector", 3}));

// Names that can't be a plug-in's file name are refused before any lookup,
// with the reason; none of them throws or loads another plug-in.
TEST_F(HostCreation, ClassNamesThatAreNotPlainPrintableWordsAreRefused) {
    struct Case {
        std::string name, why;
    };
    const std::string printable = "visible ASCII characters and no '/'";
    const std::vector<Case> cases = {
        {std::string(300, 'a'), "a class name longer than 252 characters"},
        {std::string("rect8~.so\0x", 11), printable},
        {std::string("rect8~\0", 7), printable},
        {"rect8~ ", printable},
        {"rect\t8~", printable},
        {"caf\xC3\xA9", printable},
        {"../plugins/rect8~", printable},
        {"", "an empty class name"},
        {"..", "not a class name"},
        {std::string(252, 'b'), "no such class: " + std::string(252, 'b')},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(host->create(c.name, {}, &why), nullptr);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    EXPECT_FALSE(host->class_loaded("rect8~"));
    EXPECT_TRUE(host->objects().empty());
}

}  // namespace
