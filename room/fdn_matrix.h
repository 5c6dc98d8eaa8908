// The orthogonal matrices of the room effect: the reverberators feed their
// lines back through them, and the reflection-cluster generators mix their
// inputs into their lines through the same matrix as the reverberator with the
// same number of lines, so that a generator and its reverberator pair up.
//
// Every step is in single precision in the order written; the literals
// 0.353553 and -0.333333 are applied in double and are deliberate (not
// 1/sqrt(8) and -1/3 to full precision): they are part of the sound.
#pragma once

// ---------------------------------------------------------------------------
// 8 lines: the Sylvester Hadamard matrix, H(r, j) = (-1)^popcount(r & j).

// Rows 0 .. 7 of H applied to p, as three stages of sums and differences
// (24 additions instead of 64 multiplications).
inline void hadamard8(const float p[8], float R[8]) {
    const float a = p[0] + p[1], b = p[0] - p[1], c = p[2] + p[3], d = p[2] - p[3];
    const float e = p[4] + p[5], f = p[4] - p[5], g = p[6] + p[7], h = p[6] - p[7];
    const float P1 = a + c, P2 = a - c, P3 = b + d, P4 = b - d;
    const float Q1 = e + g, Q2 = e - g, Q3 = f + h, Q4 = f - h;
    R[0] = P1 + Q1;
    R[4] = P1 - Q1;
    R[1] = P3 + Q3;
    R[5] = P3 - Q3;
    R[2] = P2 + Q2;
    R[6] = P2 - Q2;
    R[3] = P4 + Q4;
    R[7] = P4 - Q4;
}

// The row of H that line k (from 0) is fed with.
constexpr int hadamard8_line_row[8] = {7, 4, 1, 5, 6, 2, 0, 3};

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
// 6 lines: the Householder reflection I - (2/6) J (J all ones), followed by a
// rotation that carries line k into line k + 1 and line 6 into line 1.

inline void householder6_lines(const float u[6], float line[6]) {
    const float s = float(double(u[0] + u[1] + u[2] + u[3] + u[4] + u[5]) * -0.333333);
    line[0] = u[5] + s;
    for (int k = 1; k < 6; ++k) line[k] = u[k - 1] + s;
}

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
// weights (deliberate literals) applied in double.
inline void six_line_mixdown(const float y[6], float o[4]) {
    o[0] = float(1.225 * double(y[2]));
    o[1] = float(1.225 * double(y[3]));
    o[2] = float(0.866 * double(y[0] + y[4]));
    o[3] = float(0.866 * double(y[1] + y[5]));
}
