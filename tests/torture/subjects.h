// The classes a whole-build suite covers, found when the tests run: every
// plug-in in the build's plug-in folder, in folders inside it and in folders
// beside it named "plugins..." (second builds of one class name), then every
// host class.  Nothing here knows any one class.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orvane::torture {

struct Subject {
    std::string dir;     // plug-in folder; empty for a host class
    std::string name;    // class name
    std::string label;   // test name
};

std::vector<Subject> subjects();
void PrintTo(const Subject& s, std::ostream* os);

}  // namespace orvane::torture
