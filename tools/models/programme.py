"""Synthetic programme material for training and evaluation.

Each segment is one kind of material (sweep, multitone, shaped noise, bursts,
level changes, silence with a tail) at a random level, with one random
conditioning value. Everything follows from the seed.
"""
import numpy as np
from scipy import signal

from reference import FS

KINDS = ("sweep", "multitone", "noise", "bursts", "levels", "silence")


def _db(v):
    return 10.0 ** (v / 20.0)


def _shaped_noise(rng, n):
    x = rng.standard_normal(n)
    lo = 10 ** rng.uniform(np.log10(20), np.log10(400))
    hi = 10 ** rng.uniform(np.log10(2000), np.log10(22000))
    b, a = signal.butter(2, [lo, hi], btype="band", fs=FS)
    x = signal.lfilter(b, a, x)
    tilt = rng.uniform(-0.6, 0.6)  # first-order tilt towards bass or treble
    x = signal.lfilter([1.0, -tilt], [1.0], x)
    return x / (np.max(np.abs(x)) + 1e-12)


def _sweep(rng, n):
    t = np.arange(n) / FS
    f0 = 10 ** rng.uniform(np.log10(20), np.log10(200))
    f1 = 10 ** rng.uniform(np.log10(2000), np.log10(20000))
    if rng.random() < 0.5:
        f0, f1 = f1, f0
    return signal.chirp(t, f0, t[-1], f1, method="logarithmic", phi=rng.uniform(0, 360))


def _multitone(rng, n):
    t = np.arange(n) / FS
    x = np.zeros(n)
    for _ in range(rng.integers(1, 8)):
        f = 10 ** rng.uniform(np.log10(25), np.log10(12000))
        x += rng.uniform(0.2, 1.0) * np.sin(2 * np.pi * f * t + rng.uniform(0, 2 * np.pi))
    return x / (np.max(np.abs(x)) + 1e-12)


def _gate(rng, n, x):
    env = np.zeros(n)
    pos = 0
    while pos < n:
        on = int(rng.uniform(0.005, 0.08) * FS)
        off = int(rng.uniform(0.005, 0.08) * FS)
        ramp = max(8, int(rng.uniform(0.0002, 0.005) * FS))
        seg = np.ones(min(on, n - pos))
        r = min(ramp, len(seg) // 2)
        if r > 0:
            w = 0.5 - 0.5 * np.cos(np.linspace(0, np.pi, r))
            seg[:r] *= w
            seg[-r:] *= w[::-1]
        env[pos:pos + len(seg)] = seg * _db(rng.uniform(-20, 0))
        pos += on + off
    return x * env


def _levels(rng, n, x):
    steps = rng.integers(2, 8)
    edges = np.sort(rng.integers(0, n, steps))
    levels = _db(rng.uniform(-30, 0, steps + 1))
    env = np.empty(n)
    prev = 0
    for i, e in enumerate(list(edges) + [n]):
        env[prev:e] = levels[i]
        prev = e
    env = signal.lfilter([0.002], [1, -0.998], env)  # about 2.6 ms glide at 192 kHz
    return x * env


def make_segment(rng, n, kind):
    if kind == "sweep":
        x = _sweep(rng, n)
    elif kind == "multitone":
        x = _multitone(rng, n)
    elif kind == "noise":
        x = _shaped_noise(rng, n)
    elif kind == "bursts":
        x = _gate(rng, n, _multitone(rng, n) if rng.random() < 0.5 else _shaped_noise(rng, n))
    elif kind == "levels":
        x = _levels(rng, n, _shaped_noise(rng, n) if rng.random() < 0.5 else _multitone(rng, n))
    else:  # silence, then a tail of material so the model also learns to wake up
        x = np.zeros(n)
        start = int(rng.uniform(0.3, 0.8) * n)
        x[start:] = _shaped_noise(rng, n - start) * np.linspace(0, 1, n - start) ** 0.5
    peak_db = rng.uniform(-36.0, 6.0)
    return x * _db(peak_db)


def make_set(count, seconds, seed, conditioning=None):
    """Returns x (count, samples) and c (count,) as float64."""
    rng = np.random.default_rng(seed)
    n = int(round(seconds * FS))
    x = np.empty((count, n))
    kinds = [KINDS[i % len(KINDS)] for i in range(count)]
    rng.shuffle(kinds)
    for i, kind in enumerate(kinds):
        x[i] = make_segment(rng, n, kind)
    if conditioning is None:
        c = rng.uniform(0.0, 1.0, count)
        anchors = rng.random(count) < 0.3  # keep the ends and the middle well covered
        c[anchors] = rng.choice([0.0, 0.5, 1.0], anchors.sum())
    else:
        c = np.full(count, float(conditioning))
    return x, c
