// Fixed mixing matrices applied as sums and differences: the Hadamard rows of
// the room effect's feedback and output stages and of the Hadamard mixers,
// and the six-channel Householder reflection with its rotation.
//
// Every step is in single precision in the order written; the literal
// -0.333333 is applied in double and is deliberate (not -1/3 to full
// precision): it is part of the sound.
#pragma once

// ---------------------------------------------------------------------------
// The Sylvester Hadamard matrix, H(r, j) = (-1)^popcount(r & j), unscaled.

// Rows 0 .. 3 of H applied to p, as two stages of sums and differences.
inline void hadamard4(const float p[4], float R[4]) {
    const float a = p[0] + p[1], b = p[0] - p[1], c = p[2] + p[3], d = p[2] - p[3];
    R[0] = a + c;
    R[1] = b + d;
    R[2] = a - c;
    R[3] = b - d;
}

// Rows 0 .. 7 of H applied to p: the rows of size 4 on each half, then their
// sums and differences (24 additions instead of 64 multiplications).
inline void hadamard8(const float p[8], float R[8]) {
    float P[4], Q[4];
    hadamard4(p, P);
    hadamard4(p + 4, Q);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        R[k] = P[k] + Q[k];
        R[k + 4] = P[k] - Q[k];
    }
}

// The order in which the eight-line room objects feed their lines with the
// rows of H, and in which the scaled eight-channel mixer sends them out: the
// row for line (or outlet) k, from 0.
constexpr int hadamard8_line_row[8] = {7, 4, 1, 5, 6, 2, 0, 3};

// ---------------------------------------------------------------------------
// Six channels: the Householder reflection I - (2/6) J (J all ones), followed
// by a rotation that carries channel k into channel k + 1 and channel 6 into
// channel 1.

inline void householder6_lines(const float u[6], float line[6]) {
    const float s = float(double(u[0] + u[1] + u[2] + u[3] + u[4] + u[5]) * -0.333333);
    line[0] = u[5] + s;
#pragma GCC unroll 5
    for (int k = 1; k < 6; ++k) line[k] = u[k - 1] + s;
}
