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


# ---------------------------------------------------------------- held-out material
#
# Musical material of kinds the training programme does not hold, for
# measuring the networks only: speech-like phrases, plucked strings, a drum
# pattern and a bass line, each at several peak levels.

MATERIAL_KINDS = ("speech", "plucked", "drums", "bass")
MATERIAL_LEVELS_DB = (-30.0, -18.0, -9.0, -3.0)


def _resonator(f, bandwidth):
    r = np.exp(-np.pi * bandwidth / FS)
    return [1.0 - r], [1.0, -2.0 * r * np.cos(2 * np.pi * f / FS), r * r]


def _speech(rng, n):
    """Voiced syllables (a glottal pulse train with a wandering pitch through
    three formant resonators that move from syllable to syllable, radiated
    through a differentiator as from the lips) with
    unvoiced hiss between some of them and short pauses."""
    x = np.zeros(n)
    pos = int(rng.uniform(0.0, 0.05) * FS)
    f0 = rng.uniform(95.0, 210.0)
    zi = [np.zeros(2) for _ in range(3)]
    while pos < n:
        length = min(n - pos, int(rng.uniform(0.09, 0.26) * FS))
        if rng.random() < 0.25:  # fricative
            hiss = signal.lfilter(*signal.butter(2, [3500, min(9000, FS / 2 - 1)], btype="band", fs=FS),
                                  rng.standard_normal(length))
            env = np.sin(np.linspace(0, np.pi, length)) ** 2
            x[pos:pos + length] = 0.15 * hiss * env
        else:
            t = np.arange(length) / FS
            pitch = f0 * (1.0 + 0.08 * np.sin(2 * np.pi * rng.uniform(1, 4) * t + rng.uniform(0, 6.3))) \
                * (1.0 + rng.uniform(-0.1, 0.1) * t / t[-1])
            phase = np.cumsum(pitch / FS)
            pulses = np.diff(np.floor(phase), prepend=0.0)
            glottal = signal.lfilter([1.0], [1.0, -1.9 * np.cos(2 * np.pi * 600 / FS), 0.9025], pulses)
            v = glottal
            out = np.zeros(length)
            for k, (lo, hi, bw) in enumerate(((300, 850, 90), (850, 2300, 120), (2300, 3200, 180))):
                b, a = _resonator(rng.uniform(lo, hi), bw)
                y, zi[k] = signal.lfilter(b, a, v, zi=zi[k])
                out += y / (k + 1)
            env = np.sin(np.linspace(0, np.pi, length)) ** 0.7
            # Radiation at the lips differentiates: no DC, rising treble.
            x[pos:pos + length] = np.diff(out * env, prepend=0.0) * (FS / (2 * np.pi * 1000))
        pos += length + int(rng.uniform(0.0, 0.06) * FS)
    return x


def _plucked(rng, n):
    """Plucked string notes (a loss-filtered delay loop excited by a noise
    burst) at 80 to 700 Hz, some overlapping."""
    x = np.zeros(n)
    pos = 0
    while pos < n:
        f = 10 ** rng.uniform(np.log10(80), np.log10(700))
        length = n - pos
        delay = max(2, int(round(FS / f)))
        g = rng.uniform(0.990, 0.998)
        burst = np.zeros(length)
        m = min(length, delay)
        burst[:m] = signal.lfilter([0.5, 0.5], [1.0], rng.uniform(-1, 1, m))
        a = np.zeros(delay + 2)
        a[0], a[delay], a[delay + 1] = 1.0, -0.5 * g, -0.5 * g
        x[pos:] += signal.lfilter([1.0], a, burst) * _db(rng.uniform(-8, 0))
        pos += int(rng.uniform(0.08, 0.3) * FS)
    return x


def _drums(rng, n):
    """A drum pattern: kick (a falling sine with a click), snare (noise and a
    tone), hi-hat (high noise), in steps of 80 to 120 ms."""
    step = int(rng.uniform(0.08, 0.12) * FS)
    x = np.zeros(n)
    hat = signal.butter(2, 7000, btype="high", fs=FS)
    snare_band = signal.butter(2, [900, 7000], btype="band", fs=FS)
    for s, pos in enumerate(range(0, n, step)):
        length = n - pos
        t = np.arange(length) / FS
        if s % 8 in (0, 5) or (s % 8 == 3 and rng.random() < 0.3):
            f = 45.0 + 110.0 * np.exp(-t / 0.03)
            kick = np.sin(2 * np.pi * np.cumsum(f) / FS) * np.exp(-t / rng.uniform(0.15, 0.3))
            kick[:96] += np.hanning(192)[96:] * 0.5
            x[pos:] += kick
        if s % 8 in (2, 6):
            noise = signal.lfilter(*snare_band, rng.standard_normal(length)) * np.exp(-t / 0.09)
            x[pos:] += 0.6 * noise + 0.4 * np.sin(2 * np.pi * 185 * t) * np.exp(-t / 0.06)
        if s % 2 == 1 or rng.random() < 0.3:
            x[pos:] += 0.2 * signal.lfilter(*hat, rng.standard_normal(length)) * np.exp(-t / 0.025)
    return x


def _bass_line(rng, n):
    """A bass line: notes of 41 to 110 Hz, each a sawtooth-like sum of
    harmonics whose upper ones die faster, played legato or detached."""
    x = np.zeros(n)
    pos = 0
    while pos < n:
        length = min(n - pos, int(rng.uniform(0.12, 0.4) * FS))
        f = 10 ** rng.uniform(np.log10(41), np.log10(110))
        t = np.arange(length) / FS
        note = np.zeros(length)
        for h in range(1, 25):
            if f * h > 6000:
                break
            note += np.sin(2 * np.pi * f * h * t) / h * np.exp(-t * h / rng.uniform(0.3, 1.2))
        env = np.minimum(1.0, t / 0.004)
        if rng.random() < 0.5:
            env *= np.minimum(1.0, (t[-1] - t) / 0.02)
        x[pos:pos + length] = note * env
        pos += length
    return x


def make_material_set(seconds, seed, conditioning):
    """Every kind at every level, at one conditioning value: x (kinds x levels,
    samples) as float64, c (same count,), and the kind of each row."""
    rng = np.random.default_rng(seed)
    n = int(round(seconds * FS))
    make = {"speech": _speech, "plucked": _plucked, "drums": _drums, "bass": _bass_line}
    rows, kinds = [], []
    for kind in MATERIAL_KINDS:
        for level in MATERIAL_LEVELS_DB:
            seg = make[kind](rng, n)
            rows.append(seg / (np.max(np.abs(seg)) + 1e-12) * _db(level))
            kinds.append(kind)
    return np.array(rows), np.full(len(rows), float(conditioning)), kinds


LOW_KINDS = ("held", "plucked", "line")
LOW_LEVELS_DB = (-30.0, -3.0)  # peak levels of the low-frequency material, drawn evenly between


def _low_notes(rng, n, kind):
    """Low notes of fundamental 30 to 200 Hz, one after another: "held" notes
    sustained 0.1 to 0.5 s with a few harmonics and short or slow ramps,
    "plucked" ones with a fast attack and an exponential decay, and a "line"
    of bass notes (a sawtooth-like sum of harmonics whose upper ones die
    faster, played legato or detached). Where the transformer core saturates
    hardest: its flux grows as the frequency falls."""
    x = np.zeros(n)
    pos = 0
    while pos < n:
        length = min(n - pos, int(rng.uniform(0.1, 0.5) * FS))
        f = 10 ** rng.uniform(np.log10(30), np.log10(200))
        t = np.arange(length) / FS
        note = np.zeros(length)
        if kind == "line":
            for h in range(1, 25):
                if f * h > 6000:
                    break
                note += np.sin(2 * np.pi * f * h * t) / h * np.exp(-t * h / rng.uniform(0.3, 1.2))
            env = np.minimum(1.0, t / 0.004)
            if rng.random() < 0.5:
                env *= np.minimum(1.0, (t[-1] - t) / 0.02)
        else:
            for h in range(1, rng.integers(1, 5) + 1):
                note += rng.uniform(0.2, 1.0) / h * np.sin(2 * np.pi * f * h * t + rng.uniform(0, 2 * np.pi))
            if kind == "plucked":
                env = np.exp(-t / rng.uniform(0.08, 0.5))
                env[:64] *= np.linspace(0, 1, len(env[:64]))
            else:
                env = np.ones(length)
                r = min(length // 4, int(rng.uniform(0.002, 0.05) * FS))
                if r > 0:
                    env[:r] = np.linspace(0, 1, r)
                    env[-r:] = np.linspace(1, 0, r)
        x[pos:pos + length] = note * env * _db(rng.uniform(-6, 0))
        pos += length
    return x / (np.max(np.abs(x)) + 1e-12)


def make_low_set(count, seconds, seed, conditioning=None):
    """Low-frequency material (`_low_notes`, the kinds in turn) at peak levels
    drawn evenly from LOW_LEVELS_DB. Without a conditioning value each segment
    gets its own, leaning towards 1 (1 - U^2; a quarter at exactly 1, a tenth
    at 0.5, a twentieth at 0), so that full tolerance, where the low notes
    are hardest, is not rare. Returns x (count, samples), c (count,) as
    float64 and the kind of each row."""
    rng = np.random.default_rng(seed)
    n = int(round(seconds * FS))
    x = np.empty((count, n))
    kinds = [LOW_KINDS[i % len(LOW_KINDS)] for i in range(count)]
    for i, kind in enumerate(kinds):
        x[i] = _low_notes(rng, n, kind) * _db(rng.uniform(*LOW_LEVELS_DB))
    if conditioning is None:
        c = 1.0 - rng.uniform(0.0, 1.0, count) ** 2
        anchor = rng.random(count)
        c[anchor < 0.25] = 1.0
        c[(anchor >= 0.25) & (anchor < 0.35)] = 0.5
        c[(anchor >= 0.35) & (anchor < 0.40)] = 0.0
    else:
        c = np.full(count, float(conditioning))
    return x, c, kinds
