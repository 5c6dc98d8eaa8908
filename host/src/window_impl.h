// The window layer as the rest of the host sees it.
#pragma once

#include <cstdint>

namespace orvane {

// Closes every window the object with this serial still has open.  Called
// when the object is freed, before its record goes.
void close_windows_of(uint64_t owner_serial);

// True when the host has the colour palette `id` built in.
bool has_builtin_palette(long id);

}  // namespace orvane
