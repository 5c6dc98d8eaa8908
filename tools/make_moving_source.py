#!/usr/bin/env python3
"""Writes examples/moving-source.patch: the demo scene.

A train of noise bursts circles the listener twice over eight loudspeakers,
coming nearer during the second turn, in a room made of early reflections, a
reflection cluster and a reverberation tail.  The patch is plain text; this
script only writes out the timed messages that move the source and shape the
bursts, which would be tedious to type.

    python3 tools/make_moving_source.py > examples/moving-source.patch
"""
import math

SECONDS = 11.0          # 8 s of moving source, then 3 s of reverberation tail
MOVING = 8.0            # the source sounds and moves for this long
TURN = 4.0              # seconds per turn around the listener
STEP_MS = 40            # position updates (the positioner passes one per 30 ms)
BURST_MS = 120          # noise burst length
PERIOD_MS = 250         # one burst every quarter second
RADIUS_M = 2            # loudspeaker circle radius, metres

# Tail lines: index, input gain, T (s), low, mid, high factors, delay (ms).
TAIL_T = 1.6
TAIL_DELAYS = [29.7, 37.1, 41.3, 43.9, 53.3, 59.9, 67.1, 73.9]
# Early reflections: delay (ms) and gain of each tap.
REFL_DELAYS = [7.3, 11.9, 17.1, 23.3, 29.9, 37.1, 43.7, 49.3]
REFL_GAINS = [0.7, -0.6, 0.55, -0.5, 0.45, -0.4, 0.35, -0.3]


def azimuth(t):
    """Degrees, starting on the front-left loudspeaker (45) and turning
    clockwise (decreasing azimuth), wrapped to (-180, 180]."""
    a = 45.0 - 360.0 * t / TURN
    a = (a + 180.0) % 360.0 - 180.0
    return 180.0 if a == -180.0 else a


def distance(t):
    """Metres: on the loudspeaker circle during the first turn, then in to
    0.6 of the radius and back out during the second."""
    if t < TURN:
        return float(RADIUS_M)
    phase = (t - TURN) / TURN
    return RADIUS_M * (1.0 - 0.4 * math.sin(math.pi * phase))


def main():
    out = []
    w = out.append
    w("# The demo scene: a moving source in a room over eight loudspeakers.")
    w("#")
    w("# A train of noise bursts circles the listener twice, clockwise from the")
    w("# front-left loudspeaker, and comes nearer during the second turn.  The")
    w("# road of the direct sound: positioner_ext (distance over the loudspeaker")
    w("# radius, rate-limited) -> sqxy (azimuth to the square) -> rect8 (eight")
    w("# power fractions) -> pack -> rect8~ (square roots, 30 ms glides).  The room:")
    w("# refl8m~ makes the early reflections from the dry source, its eight raw taps")
    w("# feed burst8m~, whose four mixes and eight taps feed tail8m~ one to one.  The")
    w("# two early mixes and the four tail outputs reach the eight loudspeaker lines")
    w("# through rect8~'s aux inputs.  Levels are powers.")
    w("#")
    w("#   orvane run examples/moving-source.patch  -> moving-source.wav (8 channels)")
    w("#")
    w("# Written by tools/make_moving_source.py.")
    w("")
    w(f"seconds {SECONDS:g}")
    w("")
    w("# The source: white noise shaped into bursts by a 5 ms gain glide.")
    w("obj noise noise~ 7")
    w("obj bursts lingain~")
    w("connect noise 0 bursts 0")
    w("")
    w("# Direct sound.")
    w("obj pos positioner_ext")
    w("obj square sqxy")
    w("obj law rect8")
    w("obj fractions pack 0. 0. 0. 0. 0. 0. 0. 0.")
    w("obj pan rect8~")
    w("connect pos 0 square 0")
    w("connect square 1 law 1")
    w("connect square 0 law 0")
    for k in range(8):
        w(f"connect law {k} fractions {k}")
    w("connect fractions 0 pan 9")
    w("connect bursts 0 pan 0")
    w("")
    w("# Room: early reflections, cluster, tail (maximum delays 100 ms).")
    w("obj early refl8m~ 100.")
    w("obj cluster burst8m~ 100.")
    w("obj tail tail8m~ 100.")
    w("connect bursts 0 early 0")
    for k in range(8):
        w(f"connect early {k + 2} cluster {k}")
    for m in range(4):
        w(f"connect cluster {m} tail {m}")
    for k in range(8):
        w(f"connect cluster {4 + k} tail {4 + k}")
    w("# Loudspeaker k takes the odd or even early mix and one of the four tail outputs.")
    for k in range(8):
        w(f"connect early {k % 2} pan {k + 1}")
        w(f"connect tail {k % 4} pan {k + 1}")
    w("")
    w("obj out writesf~ moving-source.wav 8")
    for k in range(8):
        w(f"connect pan {k} out {k}")
    w("")
    w("# Settings.")
    w(f"send pos 0 radius {RADIUS_M}")
    for i, (d, g) in enumerate(zip(REFL_DELAYS, REFL_GAINS), 1):
        w(f"send early 1 {i} {d:g} {g:g}")
    w("send early 2 1. 0. 0. 0. 0.")
    w("send early 3 0.08")
    w("send cluster 9 1. 0. 0. 0. 0.")
    w("send cluster 10 0.05")
    for i, d in enumerate(TAIL_DELAYS, 1):
        w(f"send tail 12 {i} 0.35 {TAIL_T:g} 1.3 1. 0.5 {d:g}")
    w("send tail 13 250. 4000.")
    w("send tail 14 0.05")
    w("")
    w("# Bursts.")
    t = 0
    while t < MOVING * 1000:
        w(f"at {t} send bursts 1 0.45")
        w(f"at {t + BURST_MS} send bursts 1 0.")
        t += PERIOD_MS
    w("")
    w("# Movement.")
    t = 0
    while t <= MOVING * 1000:
        s = t / 1000.0
        w(f"at {t} send pos 0 Az {round(azimuth(s))} {distance(s):.3f} 0")
        t += STEP_MS
    print("\n".join(out))


if __name__ == "__main__":
    main()
