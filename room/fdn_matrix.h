// The orthogonal matrices of the room effect: the reverberators feed their
// lines back through them, and the reflection-cluster generators mix their
// inputs into their lines through the same matrix as the reverberator with the
// same number of lines, so that a generator and its reverberator pair up.
//
// Every step is in single precision in the order written; the literals
// 0.353553 and -0.333333 are applied in double and are deliberate (not
// 1/sqrt(8) and -1/3 to full precision): they are part of the sound.
#pragma once

#include "orvane/common.h"

// ---------------------------------------------------------------------------
// 8 lines: the Sylvester Hadamard matrix (`hadamard8`, `hadamard8_line_row`).

// The scale that makes H orthogonal, applied to each input before the sums.
inline float hadamard8_scale(float v) { return float(double(v) * 0.353553); }

// Lines 0 .. 7 from eight already scaled inputs.
inline void hadamard8_lines(const float p[8], float line[8]) {
    float R[8];
    hadamard8(p, R);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) line[k] = R[hadamard8_line_row[k]];
}

// ---------------------------------------------------------------------------
// 6 lines: `householder6_lines`.

// ---------------------------------------------------------------------------
// 4 lines: I - (2/4) J with its rows permuted.  Also the four-channel output
// stage of the reverberators with four outlets.  With four equal inputs v
// every row gives -v.

inline void householder4_lines(const float v[4], float line[4]) {
    const float s = (((v[0] + v[1]) + v[2]) + v[3]) * -0.5f;
    line[0] = v[3] + s;
    line[1] = v[2] + s;
    line[2] = v[0] + s;
    line[3] = v[1] + s;
}

// The six lines down to four channels: 1.225 line 3, 1.225 line 4,
// 0.866 (line 1 + line 5), 0.866 (line 2 + line 6), lines from 1.  The output
// stage of the six-line reverberators and the mixes of the six-line cluster
// generator, so that the two stay alike; the sums are single precision, the
// weights (deliberate literals) applied in double.  `Saturating`: a channel
// of finite lines that passes the float range (1.225 times a line beyond
// 2.8e38, a sum of two lines beyond it) is formed in double and saturated
// (`saturated_overflow_of`).
template <bool Saturating = false>
inline void six_line_mixdown(const float y[6], float o[4]) {
    o[0] = float(1.225 * double(y[2]));
    o[1] = float(1.225 * double(y[3]));
    o[2] = float(0.866 * double(y[0] + y[4]));
    o[3] = float(0.866 * double(y[1] + y[5]));
    if constexpr (Saturating) {
        o[0] = saturated_overflow_of(o[0], 1.225 * double(y[2]));
        o[1] = saturated_overflow_of(o[1], 1.225 * double(y[3]));
        o[2] = saturated_overflow_of(o[2], 0.866 * (double(y[0]) + double(y[4])));
        o[3] = saturated_overflow_of(o[3], 0.866 * (double(y[1]) + double(y[5])));
    }
}
