// spkweight through the host: the stored list, the weighted list it sends,
// lists of the wrong length, atoms of the wrong type.
#include <string>
#include <vector>

#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Drives one spkweight object through the test host and checks what leaves its outlet 0. Each test
// starts with a newly made object; a four-number list into inlet 0 is stored silently, and a
// two-number list into inlet 1 makes the object send the weighted result. The tests read those
// results back through sent(), oldest first, so the order of sends matters.
class Spkweight : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        x = make("spkweight");
        // Drops what creation posted, such as the class banner, so that a test can expect an empty
        // console.
        host->clear_console();
    }
    std::vector<std::vector<double>> sent() const {
        std::vector<std::vector<double>> v;
        for (const OutletMessage& m : host->messages_from(x, 0)) {
            EXPECT_EQ(m.selector, "list");
            for (const t_atom& a : m.atoms) EXPECT_EQ(a.a_type, A_FLOAT);
            v.push_back(numbers(m));
        }
        return v;
    }
    t_object* x = nullptr;
};

TEST_F(Spkweight, UnitFactorsRightAfterCreationSendTheStartingList) {
    host->send_list(x, 1, atoms("1 1"));
    // The atoms hold 32-bit floats, so 3.2f is widened; the double 3.2 would not compare equal.
    EXPECT_EQ(sent(), (std::vector<std::vector<double>>{{0, double(3.2f), 1, 1}}));
}

TEST_F(Spkweight, TheFirstTakesTheFirstFactorAndTheRestTheSecond) {
    host->send_list(x, 0, atoms("1 2 3 4"));
    EXPECT_TRUE(sent().empty());
    host->send_list(x, 1, atoms("0.5 2"));
    host->send_list(x, 1, atoms("3. -0.1"));
    // The second result starts from the stored 1 2 3 4, not from the weighted 0.5 4 6 8: 1 * 3 =
    // 3, then 2, 3 and 4 times -0.1, multiplied as floats.
    EXPECT_EQ(sent(), (std::vector<std::vector<double>>{
                          {0.5, 4, 6, 8}, {3, double(2.f * -0.1f), double(3.f * -0.1f), double(4.f * -0.1f)}}));
}

TEST_F(Spkweight, ListsOfTheWrongLengthAreIgnoredWithoutAWord) {
    host->send_list(x, 0, atoms("1 2 3"));
    host->send_list(x, 0, atoms("1 2 3 4 5"));
    host->send_list(x, 1, atoms("2"));
    host->send_list(x, 1, atoms("2 2 2"));
    host->send_bang(x, 0);
    host->send_bang(x, 1);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(host->console().empty());
    host->send_list(x, 1, atoms("1 2"));
    // The starting list 0 3.2 1 1 survived the rejected ones.
    EXPECT_EQ(sent(), (std::vector<std::vector<double>>{{0, double(3.2f * 2.f), 2, 2}}));
}

TEST_F(Spkweight, AnAtomOfAnotherTypeCountsAsZeroWithAComplaint) {
    host->send_list(x, 0, atoms("1 two 3 4"));
    host->send_list(x, 1, atoms("2 half"));
    const std::string complaint = "spkweight:wrong  type of argument (int or float)";
    EXPECT_EQ(errors(), (std::vector<std::string>{complaint, complaint}));
    // The stored list became 1 0 3 4 and the factors 2 0, so only 1 * 2 is left.
    EXPECT_EQ(sent(), (std::vector<std::vector<double>>{{2, 0, 0, 0}}));
}

TEST_F(Spkweight, AssistTextsAndBanner) {
    EXPECT_EQ(host->assist(x, false, 0), "list (a b c d)");
    EXPECT_EQ(host->assist(x, false, 1), "list (e f)");
    EXPECT_EQ(host->assist(x, true, 0), "list (a*e b*f c*f d*f)");
    EXPECT_EQ(host->assist(x, true, 1), "");
    fresh_host();
    make("spkweight");
    EXPECT_TRUE(host->console().empty()) << "the banner is posted once, when the class loads";
}

}  // namespace
