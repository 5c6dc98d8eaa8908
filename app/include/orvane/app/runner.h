// Running a patch in the host: its objects, cords and messages, then DSP for
// the patch's duration, as fast as the machine goes.
#pragma once

#include <functional>

#include "orvane/app/patch.h"

namespace orvane::app {

struct RunHooks {
    // Called every few vectors with the logical seconds rendered and the total.
    std::function<void(double done, double total)> progress;
};

// Runs `patch` in the host, which the caller has set up (plug-in path, host
// classes, console listener) and which holds no objects.  The host's sample
// rate and vector size are set from the patch.  The host is reset at the end
// (its objects freed, which completes the files `writesf~` objects write), so
// what the run posted is seen through a console listener.  False with the
// problem (file and line) when the patch cannot be built; nothing runs then.
bool run_patch(const Patch& patch, const RunHooks& hooks, Problem* problem);

// The number of vectors a run of `seconds` takes: whole vectors, rounded up.
long long vectors_for(double seconds, double sr, int vs);

}  // namespace orvane::app
