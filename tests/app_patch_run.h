// A fixture of the app tests: runs patch text in the host with the host
// classes, keeping what print objects printed and every console line.
#pragma once

#include <string>
#include <vector>

#include "orvane/app/host_classes.h"
#include "orvane/app/patch.h"
#include "orvane/app/runner.h"
#include "test_support.h"

namespace orvane::test {

class PatchRunFixture : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        app::register_host_classes();
        app::set_print_output([this](const std::string& l) { printed.push_back(l); });
        host->set_console_listener([this](const ConsoleLine& l) { console.push_back(l); });
    }
    void TearDown() override {
        app::set_print_output(nullptr);
        host->set_console_listener(nullptr);
        HostTest::TearDown();
    }
    bool run(const std::string& text, app::Problem* pr) {
        app::Patch p;
        if (!app::parse_patch(text, "p.patch", &p, pr)) return false;
        return app::run_patch(p, {}, pr);
    }
    std::vector<std::string> lines(Channel ch) const {
        std::vector<std::string> v;
        for (const ConsoleLine& l : console)
            if (l.channel == ch) v.push_back(l.text);
        return v;
    }
    std::vector<std::string> printed;
    std::vector<ConsoleLine> console;
};

}  // namespace orvane::test
