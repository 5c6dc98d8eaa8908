// Helpers shared by the test programs: a host with the build's plug-ins on its
// path, and short ways to create objects and read what they said.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "orvane/harness.h"

namespace orvane::test {

// The host, reset, with the build's plug-in folder on its path, at 44.1 kHz
// and vectors of 64, recording outlet messages.
TestHost& fresh_host();

// Creates an object from patch-style argument text ("1 2.5 foo"); fails the
// test when the host refuses.
t_object* make(const std::string& class_name, const std::string& args = "");

// The post lines a class wrote when this process loaded it (it is loaded now
// if need be), the suite's version line left out: that line comes once per
// process, with whichever class announces first.
std::vector<std::string> load_posts(const std::string& class_name);

// Runs `check` in a new process of this test program, so that it starts from
// a host that has loaded nothing; `check` returns "" on success, else what
// went wrong.  Fails the calling test when the check fails.
void run_check_in_new_process(const std::function<std::string()>& check);
#define ORVANE_EXPECT_IN_NEW_PROCESS(...)                                                    \
    do {                                                                                     \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                      \
        EXPECT_EXIT(::orvane::test::run_check_in_new_process(__VA_ARGS__), ::testing::ExitedWithCode(0), \
                    "");                                                                     \
    } while (0)

std::vector<std::string> posts();            // the classes' post lines
// The post lines since the host was reset, less those the classes' entries
// wrote when they loaded (which only the first case of a process sees).
std::vector<std::string> posts_after_load();
std::vector<std::string> errors();           // the classes' error lines
std::vector<std::string> host_complaints();  // the host's own lines

// Lists of atoms from patch text.
inline std::vector<t_atom> atoms(const std::string& text) { return parse_atoms(text); }

// Floats of a message's atoms (longs widened); symbols give NaN.
std::vector<double> numbers(const OutletMessage& m);

// A fixture that starts every test with a fresh host.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override { host = &fresh_host(); }
    void TearDown() override { host->reset(); }
    TestHost* host = nullptr;
};

}  // namespace orvane::test
