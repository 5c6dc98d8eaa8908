/*
 * Hands out heap copies of three constant tables describing a cube: its points, the triangles that
 * cover its faces, and the corners around each face centre. The cube_detail versions take the
 * allocator as a parameter, and the plain ones pass the C library's, so their blocks are the
 * caller's to free.
 */
#include "orvane/common/cube_tables.h"

#include <cstdlib>

namespace {

constexpr int32_t cube_points[14][3] = {
    {1, 1, -1},  {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1},  // lower ring
    {1, 1, 1},   {1, -1, 1},  {-1, -1, 1},  {-1, 1, 1},   // upper ring
    {1, 0, 0},   {0, -1, 0},  {-1, 0, 0},   {0, 1, 0},    // front, right, rear, left centres
    {0, 0, -1},  {0, 0, 1},                               // bottom, top centres
};

// Point numbers count from 1, so point n starts at element 3 * (n - 1) of the flat points table: 9
// is at 24, the front centre. The winding is not uniform, so it gives no outward side.
constexpr int32_t cube_triangles[24][3] = {
    {1, 2, 9},   {1, 5, 9},   {5, 6, 9},   {6, 2, 9},     // front
    {2, 3, 10},  {2, 6, 10},  {6, 7, 10},  {7, 3, 10},    // right
    {4, 3, 11},  {3, 7, 11},  {7, 8, 11},  {8, 4, 11},    // rear
    {1, 4, 12},  {4, 8, 12},  {8, 5, 12},  {5, 1, 12},    // left
    {1, 2, 13},  {2, 3, 13},  {3, 4, 13},  {4, 1, 13},    // bottom
    {5, 6, 14},  {6, 7, 14},  {7, 8, 14},  {8, 5, 14},    // top
};

// A face centre, then the four corners whose average it is: 1, 2, 5 and 6 average to (1, 0, 0),
// point 9.
constexpr int32_t cube_virtuals[6][5] = {
    {9, 1, 2, 5, 6}, {10, 2, 3, 6, 7}, {11, 3, 4, 7, 8},
    {12, 1, 4, 5, 8}, {13, 1, 2, 3, 4}, {14, 5, 6, 7, 8},
};

// A new zero-filled block holding a copy of `table`; null when out of memory.
template <std::size_t N>
int32_t* copy_table(const int32_t* table, cube_detail::alloc_fn alloc) {
    auto* p = static_cast<int32_t*>(alloc(N, sizeof(int32_t)));
    if (!p) return nullptr;
    for (std::size_t i = 0; i < N; ++i) p[i] = table[i];
    return p;
}

}  // namespace

namespace cube_detail {

int32_t* load_3Dcorners(alloc_fn alloc) { return copy_table<42>(&cube_points[0][0], alloc); }

int32_t* load_trlist(alloc_fn alloc) { return copy_table<72>(&cube_triangles[0][0], alloc); }

int32_t** load_hpvirt(alloc_fn alloc, release_fn release) {
    auto** rows = static_cast<int32_t**>(alloc(6, sizeof(int32_t*)));
    if (!rows) return nullptr;
    for (int r = 0; r < 6; ++r) {
        rows[r] = copy_table<5>(cube_virtuals[r], alloc);
        // Each row is its own block, so a failure at row 3 releases rows 2, 1 and 0, then the
        // array: the caller gets all six rows or null.
        if (!rows[r]) {
            while (r-- > 0) release(rows[r]);
            release(rows);
            return nullptr;
        }
    }
    return rows;
}

}  // namespace cube_detail

int32_t* load_3Dcorners(void) { return cube_detail::load_3Dcorners(std::calloc); }

int32_t* load_trlist(void) { return cube_detail::load_trlist(std::calloc); }

int32_t** load_hpvirt(void) { return cube_detail::load_hpvirt(std::calloc, std::free); }
