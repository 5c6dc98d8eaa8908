// String-list resources: the help texts some classes take by resource number.
// The texts are the project's own; a class finds them through assist_string.
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host_impl.h"
#include "window_impl.h"

namespace orvane {

namespace {
// Items numbered by channel, for the classes whose inlets or outlets are one
// per channel.
void add_channel_items(std::vector<std::string>& items, const char* format, int count) {
    char text[ASSIST_TEXT_SIZE];
    for (int k = 1; k <= count; ++k) {
        snprintf(text, sizeof text, format, k);
        items.push_back(text);
    }
}

// Resource number -> items, item 1 first.  Texts may hold one %s, filled with
// the argument a class passes.
const std::map<long, std::vector<std::string>>& string_lists() {
    static const std::map<long, std::vector<std::string>> lists = [] {
        std::map<long, std::vector<std::string>> l;
        // rect12: inlets x and y, then its twelve outlets from left to right.
        l[30195] = {"x", "y", "lsp11(back)", "lsp12(middle)", "lsp1(front)", "lsp2(front)", "lsp3(front)",
                    "lsp4(front)", "lsp5(front)", "lsp6(middle)", "lsp7(back)", "lsp8(back)", "lsp9(back)",
                    "lsp10(back)"};
        // The signal bus, given the bus name: linksend~'s inlets, one per
        // channel; linkrecv's inlet, then its outlets, one per channel.
        std::vector<std::string>& send = l[3258];
        add_channel_items(send, "(signal) channel %d into bus %%s", 256);
        std::vector<std::string>& recv = l[3278];
        recv.push_back("(signal) any signal: sets the rate the bus is read at");
        add_channel_items(recv, "(signal) channel %d of bus %%s", 256);
        return l;
    }();
    return lists;
}
}  // namespace

}  // namespace orvane

using namespace orvane;

void rescopy(long type, short id) {
    // The host's resources are built in; copying one is a no-op, but asking for
    // one the host does not have is worth a line.
    if (type == four_char('S', 'T', 'R', '#') && !string_lists().count(id))
        host_impl().host_complaint("rescopy: no string list " + std::to_string(id));
    if (type == four_char('p', 'l', 't', 't') && !has_builtin_palette(id))
        host_impl().host_complaint("rescopy: no palette " + std::to_string(id));
}

void assist_string(long resid, long msg, long arg, short firstin, short firstout, char* dst, ...) {
    if (!dst) return;
    auto it = string_lists().find(resid);
    if (it == string_lists().end()) return;
    long item = (msg == ASSIST_INLET ? firstin : firstout) + arg;
    if (item < 1 || size_t(item) > it->second.size()) return;
    va_list ap;
    va_start(ap, dst);
    vsnprintf(dst, ASSIST_TEXT_SIZE, it->second[size_t(item - 1)].c_str(), ap);
    va_end(ap);
}
