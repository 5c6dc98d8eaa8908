/*
 * Builds the list of test subjects by scanning folders for .so files and then asking the host for
 * its own classes. plugin_folders() fixes the folder order, test_label() turns names into test
 * names, and subjects() joins the two and makes labels unique. The host's folder list is emptied
 * for the last step and then put back.
 */
#include "subjects.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "orvane/app/host_classes.h"
#include "orvane/harness.h"

namespace orvane::torture {

namespace fs = std::filesystem;

namespace {

// Keeps only letters, digits and underscores, which googletest accepts in test names: "a.b~"
// becomes "a_b_sig".
std::string test_label(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (std::isalnum(static_cast<unsigned char>(c))) out += c;
        else if (c == '~') out += "_sig";
        else out += '_';
    }
    return out;
}

std::vector<std::string> plugin_folders() {
    std::vector<std::string> dirs{ORVANE_PLUGIN_DIR};
    std::error_code ec;
    const fs::path main(ORVANE_PLUGIN_DIR);
    std::vector<std::string> more;
    for (const auto& e : fs::directory_iterator(main, ec))
        if (e.is_directory()) more.push_back(e.path().string());
    for (const auto& e : fs::directory_iterator(main.parent_path(), ec))
        if (e.is_directory() && e.path() != main &&
            e.path().filename().string().rfind("plugins", 0) == 0)
            more.push_back(e.path().string());
    // Directory iteration has no fixed order, so the rest is sorted. The main folder stays in
    // front, where subjects() expects the one without a label prefix.
    std::sort(more.begin(), more.end());
    dirs.insert(dirs.end(), more.begin(), more.end());
    return dirs;
}

}  // namespace

std::vector<Subject> subjects() {
    std::vector<Subject> v;
    std::vector<std::string> labels;
    // Different names can give one label: "a.b" and "a-b" both give "a_b", so the second becomes
    // "a_b_".
    auto add = [&](const std::string& dir, const std::string& name, std::string label) {
        while (std::find(labels.begin(), labels.end(), label) != labels.end()) label += "_";
        labels.push_back(label);
        v.push_back(Subject{dir, name, label});
    };
    const std::vector<std::string> dirs = plugin_folders();
    for (const std::string& dir : dirs) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".so") names.push_back(e.path().stem().string());
        std::sort(names.begin(), names.end());
        const std::string prefix =
            dir == dirs.front() ? "" : test_label(fs::path(dir).filename().string()) + "__";
        for (const std::string& n : names) add(dir, n, prefix + test_label(n));
    }
    TestHost& h = TestHost::get();
    app::register_host_classes();
    const std::vector<std::string> saved = h.plugin_dirs();
    // With no plug-in folders set, the classes listed are the host's own; saved must be copied
    // before this.
    h.clear_plugin_dirs();
    for (const std::string& n : h.available_classes()) add("", n, "host_" + test_label(n));
    for (const std::string& d : saved) h.add_plugin_dir(d);
    return v;
}

void PrintTo(const Subject& s, std::ostream* os) {
    *os << s.name << (s.dir.empty() ? " (host class)" : " in " + fs::path(s.dir).filename().string());
}

}  // namespace orvane::torture
