// Admissible ranges of two room criteria, from the energies of the room
// response.
#pragma once

// The range of the early decay time Edt (seconds) from the divisor energy a,
// the dividend energy b and the slope factor c (the reverberation time):
// p, the end computed from 2r, and q, the end computed from r = b / a (r = b
// when a is 0 or NaN), and their natural logarithms.
void edt_range(float a, float b, float c, float* p, float* q, float* ln_p, float* ln_q);

// The range of Rd1 (dB) from the numerator energy a and the divisor energy b:
// lo in [-30, 0] and hi, unbounded.  A divisor of 0 or NaN posts "rd1 range
// divide by 0 (es)" and the undivided energy is used.
void rd1_range(float a, float b, float* lo, float* hi);
