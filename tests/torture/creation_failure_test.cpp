// Every class's creation with each of its allocations made to fail in turn:
// its record, the host allocator's blocks and the class's own malloc, calloc
// and realloc calls, which the host counts.  A creation that gives up must
// release what it made and leave the host nothing to read (the sanitizer
// build sees a use after free and, at exit, what leaked); one that goes on
// with less must run and be freed like any other.  Nothing here knows any one
// class: the plug-ins and host classes are found as the torture suite finds
// them.  (The host classes' own C++ allocations are not counted; their records
// are.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "orvane/alloc_counter.h"
#include "orvane/app/host_classes.h"
#include "orvane/harness.h"
#include "subjects.h"

namespace orvane::torture {
namespace {

// Creation arguments every class is tried with: none, counts, delays in ms,
// a name with channel counts.
std::vector<std::vector<t_atom>> argument_rows() {
    return {{},
            {make_long(1)},
            {make_long(2)},
            {make_long(8)},
            {make_float(20.f)},
            {make_float(500.f)},
            {make_long(64), make_long(2)},
            {make_sym("sweep"), make_long(2)},
            {make_sym("sweep"), make_long(2), make_long(1)}};
}

// An object made, run while DSP runs, and freed; what the host said.
std::vector<std::string> make_run_free(TestHost& h, const std::string& name, const std::vector<t_atom>& args,
                                       long long fail_at, long long* taken) {
    h.clear_console();
    const long long before = class_allocations();
    fail_class_allocation(fail_at);
    t_object* x = h.create(name, args);
    fail_class_allocation(0);
    if (taken) *taken = class_allocations() - before;
    if (x) {
        h.dsp_start();
        h.run_vectors(2);
        h.free(x);
        h.run_vectors(1);
        h.dsp_stop();
    }
    return h.console_texts(Channel::host);
}

class CreationFailure : public ::testing::TestWithParam<Subject> {
protected:
    void SetUp() override {
        // Host classes that write files write them into a folder of the test's own.
        folder = std::filesystem::temp_directory_path() / ("orvane-creation-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        TestHost& h = TestHost::get();
        h.reset();
        h.clear_plugin_dirs();
        if (!GetParam().dir.empty()) h.add_plugin_dir(GetParam().dir);
        app::register_host_classes();
        h.set_samplerate(44100);
        h.set_vectorsize(64);
    }
    void TearDown() override {
        fail_class_allocation(0);
        TestHost::get().reset();
        std::filesystem::current_path(previous);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path folder, previous;
};

TEST_P(CreationFailure, EachAllocationOfACreationCanFail) {
    TestHost& h = TestHost::get();
    const std::string& name = GetParam().name;
    std::string why;
    ASSERT_TRUE(h.load_class(name, &why)) << why;   // what loading takes is not the creation's
    for (const std::vector<t_atom>& args : argument_rows()) {
        long long taken = 0;
        // Whatever the host says when nothing fails, it may say again; nothing else.
        const std::vector<std::string> usual = make_run_free(h, name, args, 0, &taken);
        for (long long k = 1; k <= taken; ++k) {
            for (const std::string& line : make_run_free(h, name, args, k, nullptr))
                EXPECT_NE(std::find(usual.begin(), usual.end(), line), usual.end())
                    << name << " " << atoms_to_text(args) << ", allocation " << k << " of " << taken
                    << " failing: " << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Class, CreationFailure, ::testing::ValuesIn(subjects()),
                         [](const ::testing::TestParamInfo<Subject>& info) { return info.param.label; });

}  // namespace
}  // namespace orvane::torture
