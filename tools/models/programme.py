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


def _bass_notes(rng, n):
    """Sustained and plucked low notes (fundamental 35 to 160 Hz, a few
    harmonics), one after another: where the transformer core saturates hardest."""
    t = np.arange(n) / FS
    x = np.zeros(n)
    pos = 0
    while pos < n:
        length = min(n - pos, int(rng.uniform(0.08, 0.5) * FS))
        f = 10 ** rng.uniform(np.log10(35), np.log10(160))
        tone = np.zeros(length)
        for h in range(1, rng.integers(1, 6) + 1):
            tone += rng.uniform(0.1, 1.0) / h * np.sin(2 * np.pi * f * h * t[:length] + rng.uniform(0, 2 * np.pi))
        if rng.random() < 0.5:  # plucked: fast attack, exponential decay
            env = np.exp(-t[:length] / rng.uniform(0.05, 0.4))
            env[: 64] *= np.linspace(0, 1, 64)
        else:  # held, with short ramps
            env = np.ones(length)
            r = min(length // 4, int(0.01 * FS))
            env[:r] = np.linspace(0, 1, r)
            env[-r:] = np.linspace(1, 0, r)
        x[pos:pos + length] = tone * env * _db(rng.uniform(-9, 0))
        pos += length
    return x / (np.max(np.abs(x)) + 1e-12)


def _release(rng, n):
    """Material that stops: the networks must come back to rest in silence."""
    x = _shaped_noise(rng, n) if rng.random() < 0.5 else _multitone(rng, n)
    stop = int(rng.uniform(0.2, 0.6) * n)
    fade = int(rng.uniform(0.0005, 0.02) * FS)
    x[stop:stop + fade] *= np.linspace(1, 0, len(x[stop:stop + fade]))
    x[stop + fade:] = 0.0
    return x


def make_extra_set(count, seconds, seed):
    """Training material weighted towards what the networks miss most: low
    notes at high level, levels hotter than full scale (the chain's input trim
    and drive reach far beyond it), material that stops, and high conditioning
    values. Returns x (count, samples) and c (count,) as float64."""
    rng = np.random.default_rng(seed)
    n = int(round(seconds * FS))
    x = np.empty((count, n))
    for i in range(count):
        kind = ("bass", "hot", "release", "bass_hot")[i % 4]
        if kind in ("bass", "bass_hot"):
            seg = _bass_notes(rng, n)
        elif kind == "release":
            seg = _release(rng, n)
        else:
            seg = make_segment(rng, n, KINDS[rng.integers(0, len(KINDS) - 1)])
            seg = seg / (np.max(np.abs(seg)) + 1e-12)
        peak_db = {"bass": rng.uniform(-18.0, 6.0), "hot": rng.uniform(6.0, 20.0),
                   "release": rng.uniform(-24.0, 12.0), "bass_hot": rng.uniform(6.0, 16.0)}[kind]
        x[i] = seg * _db(peak_db)
    c = 1.0 - rng.uniform(0.0, 1.0, count) ** 2  # towards full drive and tolerance
    anchors = rng.random(count) < 0.3
    c[anchors] = 1.0
    return x, c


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


def _held_low_notes(rng, n):
    """Sustained low notes (fundamental 60 to 120 Hz, a few harmonics), held
    for 0.15 to 0.5 s with short ramps, one after another: the transformer
    core's hardest case."""
    t = np.arange(n) / FS
    x = np.zeros(n)
    pos = 0
    while pos < n:
        length = min(n - pos, int(rng.uniform(0.15, 0.5) * FS))
        f = 10 ** rng.uniform(np.log10(60), np.log10(120))
        tone = np.zeros(length)
        for h in range(1, rng.integers(1, 4) + 1):
            tone += rng.uniform(0.2, 1.0) / h * np.sin(2 * np.pi * f * h * t[:length] + rng.uniform(0, 2 * np.pi))
        env = np.ones(length)
        r = min(length // 4, int(rng.uniform(0.002, 0.02) * FS))
        if r > 0:
            env[:r] = np.linspace(0, 1, r)
            env[-r:] = np.linspace(1, 0, r)
        x[pos:pos + length] = tone * env * _db(rng.uniform(-6, 0))
        pos += length
    return x / (np.max(np.abs(x)) + 1e-12)


def make_hot_set(count, seconds, seed):
    """Training material at the levels the chain can present to the stages
    (input trim up to +24 dB on top of full-scale programme) and sustained
    low notes at high level, mostly at high conditioning values. Returns x
    (count, samples) and c (count,) as float64."""
    rng = np.random.default_rng(seed)
    n = int(round(seconds * FS))
    x = np.empty((count, n))
    for i in range(count):
        kind = ("held_low", "hot", "plucked_low", "hot_release")[i % 4]
        if kind == "held_low":
            seg = _held_low_notes(rng, n)
        elif kind == "plucked_low":
            seg = _bass_notes(rng, n)
        elif kind == "hot_release":
            seg = _release(rng, n)
            seg = seg / (np.max(np.abs(seg)) + 1e-12)
        else:
            seg = make_segment(rng, n, KINDS[rng.integers(0, len(KINDS) - 1)])
            seg = seg / (np.max(np.abs(seg)) + 1e-12)
        x[i] = seg * _db(rng.uniform(0.0, 26.0) if kind != "held_low" else rng.uniform(-12.0, 26.0))
    c = 1.0 - rng.uniform(0.0, 1.0, count) ** 2
    anchors = rng.random(count) < 0.4
    c[anchors] = 1.0
    return x, c
