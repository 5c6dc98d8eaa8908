// The built-in cube loudspeaker set-up: eight loudspeakers at the corners of a
// cube around the listener, six virtual ones at the centres of its faces, the
// 24 triangles that tile its surface and, for each virtual loudspeaker, the
// four real ones that stand in for it.  Axes x front, y left, z up; points are
// numbered from 1.
//
// Each call returns new zero-initialised memory from malloc's family that the
// caller owns and releases with free(); null when memory runs out, with
// nothing left allocated.
#pragma once

#include <cstddef>
#include <cstdint>

// 14 points, x y z each (42 integers): the lower ring 1-4 and the upper ring
// 5-8 front-left, front-right, rear-right, rear-left; then the centres of the
// front, right, rear, left, bottom and top faces (9-14).
int32_t* load_3Dcorners(void);

// 24 triangles of three point numbers (72 integers), four per face meeting at
// the face's centre, faces in the order front, right, rear, left, bottom, top.
int32_t* load_trlist(void);

// 6 rows, one per face centre: the virtual point, then its four corners.
// Release each row, then the table.
int32_t** load_hpvirt(void);

// The table builders with the allocation routines passed in, so that running
// out of memory can be exercised.  `alloc` has calloc's contract.
namespace cube_detail {
using alloc_fn = void* (*)(std::size_t count, std::size_t size);
using release_fn = void (*)(void* p);
int32_t* load_3Dcorners(alloc_fn alloc);
int32_t* load_trlist(alloc_fn alloc);
int32_t** load_hpvirt(alloc_fn alloc, release_fn release);
}  // namespace cube_detail
