// The cube loudspeaker set-up tables: a closed surface around the listener,
// fresh memory on every call, and nothing left behind when memory runs out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numbers>
#include <set>
#include <utility>

#include "orvane/common.h"

namespace {

struct Points {
    int32_t* p = load_3Dcorners();
    ~Points() { std::free(p); }
    const int32_t* at(int point) const { return p + 3 * (point - 1); }   // points count from 1
};

struct Triangles {
    int32_t* t = load_trlist();
    ~Triangles() { std::free(t); }
};

struct Virtuals {
    int32_t** rows = load_hpvirt();
    ~Virtuals() {
        if (!rows) return;
        for (int r = 0; r < 6; ++r) std::free(rows[r]);
        std::free(rows);
    }
};

bool is_corner(int point) { return point >= 1 && point <= 8; }

// A corner lies on the face whose centre is c when it shares c's one non-zero
// coordinate.
bool on_face(const Points& pts, int corner, int centre) {
    const int32_t* k = pts.at(corner);
    const int32_t* c = pts.at(centre);
    for (int i = 0; i < 3; ++i)
        if (c[i] != 0) return k[i] == c[i];
    return false;
}

TEST(CubeTables, PointsAreTheCornersAndFaceCentres) {
    Points pts;
    ASSERT_NE(pts.p, nullptr);
    // Both rings run front-left, front-right, rear-right, rear-left: x front, y left.
    const int xy[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
    for (int ring = 0; ring < 2; ++ring)
        for (int k = 0; k < 4; ++k) {
            const int32_t* q = pts.at(1 + 4 * ring + k);
            EXPECT_EQ(q[0], xy[k][0]);
            EXPECT_EQ(q[1], xy[k][1]);
            EXPECT_EQ(q[2], ring == 0 ? -1 : 1);
        }
    // Front, right, rear, left, bottom, top.
    const int centres[6][3] = {{1, 0, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(pts.at(9 + f)[i], centres[f][i]) << "point " << 9 + f;
}

TEST(CubeTables, TrianglesHaveOneCentreAndTwoCornersOfItsFace) {
    Points pts;
    Triangles tr;
    ASSERT_NE(tr.t, nullptr);
    for (int i = 0; i < 24; ++i) {
        const int32_t* t = tr.t + 3 * i;
        EXPECT_EQ(t[2], 9 + i / 4) << "triangle " << i;   // four per face, faces in table order
        EXPECT_TRUE(is_corner(t[0]) && is_corner(t[1])) << "triangle " << i;
        EXPECT_TRUE(on_face(pts, t[0], t[2]) && on_face(pts, t[1], t[2])) << "triangle " << i;
    }
}

TEST(CubeTables, TrianglesCloseAroundTheListener) {
    Points pts;
    Triangles tr;
    std::map<std::pair<int, int>, int> edges;
    double solid_angle = 0;
    for (int i = 0; i < 24; ++i) {
        const int32_t* t = tr.t + 3 * i;
        for (int k = 0; k < 3; ++k) {
            const int a = t[k], b = t[(k + 1) % 3];
            ++edges[{std::min(a, b), std::max(a, b)}];
        }
        // Solid angle seen from the listener (Van Oosterom and Strackee).
        double v[3][3];
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) v[k][j] = pts.at(t[k])[j];
        auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        auto len = [&](const double* a) { return std::sqrt(dot(a, a)); };
        const double det = v[0][0] * (v[1][1] * v[2][2] - v[1][2] * v[2][1]) -
                           v[0][1] * (v[1][0] * v[2][2] - v[1][2] * v[2][0]) +
                           v[0][2] * (v[1][0] * v[2][1] - v[1][1] * v[2][0]);
        const double l0 = len(v[0]), l1 = len(v[1]), l2 = len(v[2]);
        const double den = l0 * l1 * l2 + dot(v[0], v[1]) * l2 + dot(v[0], v[2]) * l1 + dot(v[1], v[2]) * l0;
        solid_angle += std::fabs(2 * std::atan2(det, den));
    }
    for (const auto& [edge, count] : edges)
        EXPECT_EQ(count, 2) << "edge " << edge.first << "-" << edge.second;
    EXPECT_EQ(edges.size(), 36u);   // 12 cube edges + 24 spokes
    // The triangles cover every direction once: no gap, no overlap.
    EXPECT_NEAR(solid_angle, 4 * std::numbers::pi, 1e-9);
}

TEST(CubeTables, EachVirtualPointHasTheFourCornersOfItsFace) {
    Points pts;
    Virtuals v;
    ASSERT_NE(v.rows, nullptr);
    std::set<int> seen;
    for (int r = 0; r < 6; ++r) {
        ASSERT_NE(v.rows[r], nullptr);
        EXPECT_EQ(v.rows[r][0], 9 + r);
        std::set<int> corners(v.rows[r] + 1, v.rows[r] + 5);
        EXPECT_EQ(corners.size(), 4u);
        for (int c : corners) EXPECT_TRUE(is_corner(c) && on_face(pts, c, 9 + r)) << "row " << r << " corner " << c;
        seen.insert(v.rows[r][0]);
    }
    EXPECT_EQ(seen.size(), 6u);
}

TEST(CubeTables, EveryCallGivesItsOwnCopy) {
    Points a, b;
    Triangles c, d;
    Virtuals e, f;
    ASSERT_NE(a.p, b.p);
    ASSERT_NE(c.t, d.t);
    ASSERT_NE(e.rows, f.rows);
    EXPECT_EQ(std::memcmp(a.p, b.p, 42 * sizeof(int32_t)), 0);
    EXPECT_EQ(std::memcmp(c.t, d.t, 72 * sizeof(int32_t)), 0);
    a.p[0] = 99;
    c.t[0] = 99;
    e.rows[0][0] = 99;
    EXPECT_EQ(b.p[0], 1);
    EXPECT_EQ(d.t[0], 1);
    EXPECT_EQ(f.rows[0][0], 9);
}

// An allocator that fails from its n-th call on and keeps count of what is
// still held.
struct Rationed {
    static inline int calls = 0, fail_at = 0, held = 0;
    static void* alloc(std::size_t n, std::size_t size) {
        if (++calls >= fail_at) return nullptr;
        ++held;
        return std::calloc(n, size);
    }
    static void release(void* p) {
        if (p) --held;
        std::free(p);
    }
    static void reset(int fail) { calls = 0, held = 0, fail_at = fail; }
};

TEST(CubeTables, OutOfMemoryGivesNullAndLeavesNothing) {
    Rationed::reset(1);
    EXPECT_EQ(cube_detail::load_3Dcorners(Rationed::alloc), nullptr);
    Rationed::reset(1);
    EXPECT_EQ(cube_detail::load_trlist(Rationed::alloc), nullptr);
    // The row table and six rows: fail each of the seven allocations in turn.
    for (int fail = 1; fail <= 7; ++fail) {
        Rationed::reset(fail);
        EXPECT_EQ(cube_detail::load_hpvirt(Rationed::alloc, Rationed::release), nullptr) << fail;
        EXPECT_EQ(Rationed::held, 0) << "allocation " << fail << " failed";
    }
    Rationed::reset(8);
    int32_t** rows = cube_detail::load_hpvirt(Rationed::alloc, Rationed::release);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(Rationed::held, 7);
    for (int r = 0; r < 6; ++r) Rationed::release(rows[r]);
    Rationed::release(rows);
}

}  // namespace
