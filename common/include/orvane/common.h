// The library compiled into every plug-in.  One header for all of it.
#pragma once

#include "orvane/host.h"
#include "orvane/common/version.h"
#include "orvane/common/vector_kernel.h"
#include "orvane/common/gain_ramp.h"
#include "orvane/common/channel_loops.h"
#include "orvane/common/member.h"
#include "orvane/common/scalars.h"
#include "orvane/common/atoms.h"
#include "orvane/common/geometry.h"
#include "orvane/common/pan_laws.h"
#include "orvane/common/cube_tables.h"
#include "orvane/common/criteria.h"
#include "orvane/common/speedlim.h"
#include "orvane/common/biquad_df1.h"
#include "orvane/common/mix_matrices.h"
