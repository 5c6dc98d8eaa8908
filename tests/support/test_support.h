// Helpers shared by the test programs: a host with the build's plug-ins on its
// path, and short ways to create objects and read what they said.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/embed.h"

namespace orvane::test {

// The host, reset, with the build's plug-in folder on its path, at 44.1 kHz
// and vectors of 64.
Host& fresh_host();

// Creates an object from patch-style argument text ("1 2.5 foo"); fails the
// test when the host refuses.
t_object* make(const std::string& class_name, const std::string& args = "");

std::vector<std::string> posts();            // the classes' post lines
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
    Host* host = nullptr;
};

}  // namespace orvane::test
