// The library compiled into every plug-in.  One header for all of it.
#pragma once

#include "orvane/host.h"
#include "orvane/common/version.h"
#include "orvane/common/gain_ramp.h"
#include "orvane/common/member.h"
