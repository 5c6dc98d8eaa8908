// The classes compiled into host programs rather than loaded from plug-ins:
// test sources (`impulse~`, `noise~`, `sine~`, `sig~`), sound files
// (`readsf~`, `writesf~`), sample buffers (`buffer~`), the message printer
// (`print`) and the message objects `pack`, `route` and `msg`.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orvane::app {

// Registers the host classes with the host (once per process; later calls do
// nothing).
void register_host_classes();

// Where `print` objects send their lines (without newline).  The default
// writes each line to stdout.  An empty function restores the default.
void set_print_output(std::function<void(const std::string&)> out);

// The folder against which `readsf~` resolves a relative file name (a patch's
// own folder); empty for the current directory.  `writesf~` always writes
// relative to the current directory.
void set_sound_folder(const std::string& folder);
std::string resolve_sound_path(const std::string& name);

// While set, a `writesf~` that is freed drops its recording and leaves its
// file as it was: for a run that stops part way through.
void set_recordings_abandoned(bool on);

// The objects (`writesf~`) that lost part or all of the sound file they write
// since the last call, each once; the list is emptied.  Each has said why on
// the console.
std::vector<const void*> take_file_failures();

}  // namespace orvane::app
