// The plain loops of the Hadamard and shuffle mixers: each mixer's
// arithmetic sample by sample through restrict pointers.  No include guard:
// plain_isa.h reads this file once per instruction set, inside a namespace of
// its own.

using cvec = const float* __restrict;
using ovec = float* __restrict;

// Each output is written before the inputs are read again, and the restrict pointers promise no
// overlap, so no outlet may share memory with an inlet. Nothing is scaled: inputs 1 and 1 give 2
// and 0.
PLAIN_ISA PLAIN_LOOP void walsh2(cvec x0, cvec x1, ovec y0, ovec y1, int n) {
    for (int i = 0; i < n; ++i) {
        y0[i] = x0[i] + x1[i];
        y1[i] = x0[i] - x1[i];
    }
}

// Rows 0 .. 3 of the Hadamard matrix on the outlets named by `row`, times g.
template <bool scaled>
PLAIN_ISA PLAIN_LOOP void hadamard4(cvec x0, cvec x1, cvec x2, cvec x3, ovec y0, ovec y1, ovec y2, ovec y3,
                                            float g, int n) {
    for (int i = 0; i < n; ++i) {
        // Pair sums and differences are shared by all four rows, so a sample takes 8 additions
        // rather than 12. Inputs 1, 2, 3, 4 give a = 3, b = -1, c = 7, d = -1.
        const float a = x0[i] + x1[i], b = x0[i] - x1[i], c = x2[i] + x3[i], d = x2[i] - x3[i];
        // Chosen at compile time, so the loop carries no branch; g is ignored when `scaled` is
        // false.
        if constexpr (scaled) {   // permix4~: rows 3, 1, 0, 2
            y0[i] = (b - d) * g;
            y1[i] = (b + d) * g;
            y2[i] = (a + c) * g;
            y3[i] = (a - c) * g;
        } else {
            y0[i] = a + c;
            y1[i] = b + d;
            y2[i] = a - c;
            y3[i] = b - d;
        }
    }
}

// Two four-point transforms, p over inputs 0 to 3 and q over inputs 4 to 7, are joined in a last
// stage: row r is p + q and row r + 4 is p - q.
template <bool scaled>
PLAIN_ISA PLAIN_LOOP void hadamard8(cvec x0, cvec x1, cvec x2, cvec x3, cvec x4, cvec x5, cvec x6, cvec x7,
                                            ovec y0, ovec y1, ovec y2, ovec y3, ovec y4, ovec y5, ovec y6, ovec y7,
                                            float g, int n) {
    for (int i = 0; i < n; ++i) {
        const float a = x0[i] + x1[i], b = x0[i] - x1[i], c = x2[i] + x3[i], d = x2[i] - x3[i];
        const float e = x4[i] + x5[i], f = x4[i] - x5[i], h = x6[i] + x7[i], k = x6[i] - x7[i];
        const float p0 = a + c, p1 = b + d, p2 = a - c, p3 = b - d;
        const float q0 = e + h, q1 = f + k, q2 = e - h, q3 = f - k;
        if constexpr (scaled) {   // permix8~: rows 7, 4, 1, 5, 6, 2, 0, 3
            y0[i] = (p3 - q3) * g;
            y1[i] = (p0 - q0) * g;
            y2[i] = (p1 + q1) * g;
            y3[i] = (p1 - q1) * g;
            y4[i] = (p2 - q2) * g;
            y5[i] = (p2 + q2) * g;
            y6[i] = (p0 + q0) * g;
            y7[i] = (p3 + q3) * g;
        } else {
            y0[i] = p0 + q0;
            y1[i] = p1 + q1;
            y2[i] = p2 + q2;
            y3[i] = p3 + q3;
            y4[i] = p0 - q0;
            y5[i] = p1 - q1;
            y6[i] = p2 - q2;
            y7[i] = p3 - q3;
        }
    }
}

PLAIN_ISA PLAIN_LOOP void permix6(cvec x0, cvec x1, cvec x2, cvec x3, cvec x4, cvec x5, ovec y0, ovec y1,
                                          ovec y2, ovec y3, ovec y4, ovec y5, int n) {
    for (int i = 0; i < n; ++i) {
        // The sum is taken in float, only the product in double, then rounded back; changing
        // either precision can alter the last bits. Six inputs of 1 give a = -1.999998, so every
        // outlet gets about -1.
        const float a = float(double(x0[i] + x1[i] + x2[i] + x3[i] + x4[i] + x5[i]) * -0.333333);
        y0[i] = x5[i] + a;
        y1[i] = x0[i] + a;
        y2[i] = x1[i] + a;
        y3[i] = x2[i] + a;
        y4[i] = x3[i] + a;
        y5[i] = x4[i] + a;
    }
}

// One vector of mixer k (walsh2~, walsh4~, walsh8~, permix4~, permix6~,
// permix8~).
PLAIN_ISA PLAIN_LOOP void mix(int k, const float* const* x, float* const* y, int n) {
    // The mixer is chosen once per vector, outside the sample loops. Both pointer arrays must hold
    // as many channels as the chosen case indexes.
    switch (k) {
    case 0: walsh2(x[0], x[1], y[0], y[1], n); break;
    case 1: hadamard4<false>(x[0], x[1], x[2], x[3], y[0], y[1], y[2], y[3], 1.f, n); break;
    case 2:
        hadamard8<false>(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], y[0], y[1], y[2], y[3], y[4], y[5], y[6],
                         y[7], 1.f, n);
        break;
    // With g = 0.5 the energy is kept: 1, 2, 3, 4 become 0, -1, 5, -2, and both sets of squares
    // sum to 30.
    case 3: hadamard4<true>(x[0], x[1], x[2], x[3], y[0], y[1], y[2], y[3], 0.5f, n); break;
    case 4: permix6(x[0], x[1], x[2], x[3], x[4], x[5], y[0], y[1], y[2], y[3], y[4], y[5], n); break;
    case 5:
        // The gain is about 1 / sqrt(8), which does the same for eight channels.
        hadamard8<true>(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], y[0], y[1], y[2], y[3], y[4], y[5], y[6],
                        y[7], 0.35355338f, n);
        break;
    // An unknown k leaves the outputs unwritten.
    default: break;
    }
}
