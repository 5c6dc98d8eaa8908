// A check of a plug-in file before it is loaded.
#pragma once

#include <string>

namespace orvane {

// False with the reason when `path` is a shared library of this machine's
// kind whose program headers, or the segments they list, reach past the end
// of the file (a copy cut short).  The loader would map those segments past
// the file's end, and the first read there ends the process with SIGBUS.
// True for anything else: what is no library at all the loader refuses
// itself, with its own reason.
bool plugin_file_whole(const std::string& path, std::string* why);

}  // namespace orvane
