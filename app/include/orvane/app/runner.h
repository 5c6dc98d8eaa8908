// Running a patch in the host: its objects, cords and messages, then DSP for
// the patch's duration, as fast as the machine goes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/app/patch.h"

namespace orvane::app {

struct RunHooks {
    // Called every few vectors with the logical seconds rendered and the total.
    std::function<void(double done, double total)> progress;
    // Where the run's console lines go, as they are posted, each with the
    // place it came from: "FILE:LINE (NAME)" for a line that an object of
    // the patch posted, else empty.  LINE is the `send` or `at` line being
    // served when the object posted, else the object's own `obj` line (its
    // creation, a clock, the signal chain, the end of the run).  A complaint
    // that the problem repeats (a class refusing a creation, the host refusing
    // a cord) is not passed on, so that it is said once.  When this is set,
    // run_patch sets the host's console listener for the run and clears it at
    // the end; when it is empty, the host's listener is left alone and sees
    // every line.
    std::function<void(const ConsoleLine&, const std::string& where)> console;
};

// Runs `patch` in the host, which the caller has set up (plug-in path, host
// classes, console listener) and which holds no objects.  The host's sample
// rate and vector size are set from the patch.  The host is reset at the end
// (its objects freed, which completes the files `writesf~` objects write), so
// what the run posted is seen through a console listener.
//
// False with the problem (file and line) when the patch cannot be built
// (nothing runs then, and no file is written) or when a sound file it writes
// could not be completed.
bool run_patch(const Patch& patch, const RunHooks& hooks, Problem* problem);

// The number of vectors a run of `seconds` takes: whole vectors, rounded up.
long long vectors_for(double seconds, double sr, int vs);

// Of the console lines an object's creation posted, the one that says why
// the class refused it (the last that is not a post); `npos` when none did.
size_t creation_complaint(const std::vector<ConsoleLine>& posted);

// A console line or a problem as a terminal shows it: UTF-8 as it is, the
// Mac Roman bullet and degree sign (0xA5, 0xA1) as UTF-8, and every other
// byte that is not printable text as \xNN, so that any byte a patch or a file
// name holds is shown faithfully and none reaches the terminal as a control.
std::string shown_text(std::string_view bytes);

// A posted line as the console shows it, each line ending in a newline: a
// newline byte at its end ends it, one inside it starts a new line, and
// every line begins with "WHERE: " when `where` is not empty, so that no part
// of it passes for another object's line.  The rest as shown_text.
std::string shown_lines(std::string_view where, std::string_view text);

// A posted line without the newline bytes that end it, for a message that
// quotes it on one line.
std::string_view without_final_newlines(std::string_view text);

}  // namespace orvane::app
