// Every patch in examples/ runs as it stands, posts no host complaint, and the
// sound files it writes hold finite samples.  The examples are listed when
// the tests run, so a new example is covered without a change here.
#include <cmath>
#include <filesystem>

#include "app_test_support.h"
#include "orvane/app/host_classes.h"
#include "orvane/app/patch.h"
#include "orvane/app/runner.h"
#include "orvane/app/sound_file.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::app;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> example_files() {
    std::vector<std::string> v;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ORVANE_EXAMPLES_DIR, ec))
        if (e.path().extension() == ".patch") v.push_back(e.path().string());
    std::sort(v.begin(), v.end());
    return v;
}

std::string label(const ::testing::TestParamInfo<std::string>& info) {
    std::string s;
    for (char c : fs::path(info.param).stem().string()) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return s;
}

}  // namespace

class Example : public orvane::test::HostTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Example, RunsCleanly) {
    orvane::test::ScratchDir dir;   // the files the example writes land here
    register_host_classes();
    set_print_output([](const std::string&) {});
    std::vector<std::string> complaints;
    host->set_console_listener([&](const ConsoleLine& l) {
        if (l.channel == Channel::host) complaints.push_back(l.text);
    });
    Patch p;
    Problem pr;
    ASSERT_TRUE(read_patch_file(GetParam(), &p, &pr)) << pr.text();
    ASSERT_TRUE(run_patch(p, {}, &pr)) << pr.text();
    host->set_console_listener(nullptr);
    set_print_output(nullptr);
    EXPECT_TRUE(complaints.empty()) << complaints.front();
    for (const auto& e : fs::directory_iterator(dir.path())) {
        if (e.path().extension() == ".png") {   // a window's snapshot
            EXPECT_EQ(orvane::test::read_text(e.path().string()).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8))
                << e.path();
            continue;
        }
        SoundData d;
        std::string why;
        ASSERT_TRUE(read_sound_file(e.path().string(), &d, &why)) << e.path() << ": " << why;
        EXPECT_GT(d.frames, 0) << e.path();
        for (float s : d.samples) ASSERT_TRUE(std::isfinite(s)) << e.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, Example, ::testing::ValuesIn(example_files()), label);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Example);
