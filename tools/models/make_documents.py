#!/usr/bin/python3
"""Makes every model document the plug-in embeds from the reference analog model.

  make_documents.py --quick [--out DIR]     every document, small, in under a minute (smoke test)
  make_documents.py --train [--resume] [--jobs 4] [--deadline HH:MM] [--only NAME ...]
                                            full training, one single-threaded torch process per network
  make_documents.py --report                REPORT.md and golden files from the documents in --out
  make_documents.py --rest [--only NAME ...] the rest tables of the network documents in --out

--resume starts each network from its document in --out (JSON only; nothing is
unpickled), so a later run improves the committed documents. Static documents
(curves, expansion table, filter coefficients, clipper constants) are rewritten
by every run; they are exact functions of the reference model.
"""
import math
import os
import sys

if __name__ == "__main__":
    try:
        import torch  # noqa: F401
    except ImportError:
        # Debian's python3-torch lives in the system interpreter's packages.
        if os.path.exists("/usr/bin/python3") and sys.executable != "/usr/bin/python3":
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
        raise

import argparse
import datetime
import hashlib
import json
import multiprocessing
import signal as signals
import subprocess
import time

import numpy as np
from scipy import signal
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nets  # noqa: E402
import programme  # noqa: E402
import reference  # noqa: E402
from nets import NORM  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PRE_EMPHASIS = 0.85
SEGMENT_SECONDS = 0.5
EVAL_SKIP = 4096  # samples at the start of each held-out segment left out while states settle

# Data set sizes (segments of SEGMENT_SECONDS) and seeds.
FULL = dict(train=360, val=24, eval_per_c=8, seconds=SEGMENT_SECONDS)
QUICK = dict(train=8, val=4, eval_per_c=2, seconds=0.05)
# Extra training material (programme.make_extra_set): low notes at high level,
# hot levels, material that stops; kept apart so the sets above stay as they were.
EXTRA = dict(full=120, quick=4)
# Hot material (programme.make_hot_set): the levels the chain can present
# (input trim up to +24 dB) and sustained low notes at high level.
HOT = dict(full=96, quick=4)
SEED_TRAIN, SEED_VAL, SEED_EVAL, SEED_EXTRA, SEED_HOT = 1001, 2002, 3003, 4004, 6006
SEED_MATERIAL = 7007
SEED_FIT = 8008  # the sets --refit-head fits heads on
MATERIAL_SECONDS = 0.5  # held-out musical material (programme.make_material_set), per segment
# Low-frequency material (programme.make_low_set): sustained, plucked and bass-line
# notes of 30 to 200 Hz at -30 to -3 dBFS peak, each set from seeds of its own:
# training segments (c leaning towards 1), validation segments at c = 0, 0.5
# and 1 that states are selected on, and a held-out set at c = 0, 0.5 and 1
# that nothing is trained or selected on.
LOW = dict(full=120, quick=4)
LOW_VAL = dict(full=12, quick=3)
LOW_HELD = dict(full=24, quick=3)
SEED_LOW, SEED_LOW_VAL, SEED_LOW_HELD = 9009, 9109, 9209
LOW_SHARE = 0.4  # share of the training draws the low-frequency set gets when it is trained on
BOOTSTRAP_DRAWS = 4000

# ---------------------------------------------------------------- static documents

TUBE_GAINS = [-22, -16, -10, -4, 0, 4, 10, 16, 22]
TRANS_GAINS = [-24, -18, -12, -6, 0, 4, 10, 16, 20, 24]
TABLE_SIZE = 2048


def f32(a):
    return np.asarray(a, dtype=np.float32).astype(np.float64)


def cumulative_trapezoid_u(curve):
    """curve_f1[i]: trapezoidal integral of curve over u = (x + 1) / 2 from 0 to u_i."""
    du = 1.0 / (len(curve) - 1)
    f1 = np.zeros(len(curve))
    f1[1:] = np.cumsum((curve[1:] + curve[:-1]) * 0.5 * du)
    return f1


def centred(curve):
    """The curve less its linear interpolation at x = 0. The grid has no point
    at 0 (x = 0 falls half-way between samples 1023 and 1024), and the curved,
    asymmetric transfer interpolates to a small constant there (up to about
    -110 dBFS at full drive): silence would come out as a DC offset. Both
    neighbours become exact negatives of each other, so the lookup's
    0.5 a + 0.5 b is exactly 0 in single precision; every other point moves by
    that tiny constant."""
    mid = len(curve) // 2
    offset = 0.5 * (curve[mid - 1] + curve[mid])
    out = f32(curve - offset)
    half = np.float32(0.5 * (curve[mid] - curve[mid - 1]))
    out[mid - 1], out[mid] = -half, half
    return out


def curve_document(device):
    gains, (lo, hi) = (TUBE_GAINS, (-22.0, 22.0)) if device == "tube_R" else (TRANS_GAINS, (-24.0, 24.0))
    x = -1.0 + 2.0 * np.arange(TABLE_SIZE) / (TABLE_SIZE - 1)
    curves = []
    for g in gains:
        curve = centred(f32(reference.static(device, x, float(g))))
        f1 = f32(cumulative_trapezoid_u(curve))
        curves.append({"gain_db": float(g), "gain_norm": (g - lo) / (hi - lo),
                       "curve": [nets._short(v) for v in curve], "curve_f1": [nets._short(v) for v in f1]})
    return {"table_size": TABLE_SIZE, "amp_min": -1.0, "amp_max": 1.0, "norm_factor": NORM[device],
            "gain_min_db": lo, "gain_max_db": hi,
            "source": "static transfer of the reference model (tools/models/reference.py)", "curves": curves}


def expansion_document():
    """Difference between the tube's static transfer at 0 dB drive and a straight line."""
    x = -1.0 + 2.0 * np.arange(TABLE_SIZE) / (TABLE_SIZE - 1)
    diff = f32(reference.tube_static(x, 0.0) - x)
    return {"table_size": TABLE_SIZE, "amp_min": -1.0, "amp_max": 1.0,
            "norm_factor_R": 0.7251816, "norm_factor_L": 0.823668,
            "source": "tube static transfer at 0 dB minus identity", "diff_curve": [nets._short(v) for v in diff]}


def filter_document():
    def entry(kind, fq):
        return {"type": kind, "fc": fq[0], "Q": fq[1]}
    r = reference
    return {
        "tube_lpf": entry("LPF", r.TUBE_LPF), "xfmr_hpf": entry("HPF", r.XFMR_HPF_A), "tube_hpf": entry("HPF", r.TUBE_HPF),
        "tube_lpf_L": entry("LPF", r.TUBE_LPF), "tube_hpf_L": entry("HPF", r.TUBE_HPF),
        "tube_lpf_R": entry("LPF", r.TUBE_LPF), "tube_hpf_R": entry("HPF", r.TUBE_HPF),
        "xfmr_hpf_A": entry("HPF", r.XFMR_HPF_A), "xfmr_hpf_B": entry("HPF", r.XFMR_HPF_B),
    }


def clipper_document():
    return {
        "description": "Constants of the analog clipper: asymmetric soft-knee limiter with tanh knees",
        "ceiling_db": {"min": -12.0, "max": 0.0, "parameter": "analogClipCeil", "parameter_range": [0.0, 100.0]},
        "drive_db": {"min": 0.0, "max": 24.0, "parameter": "analogClipTone"},
        "knee_width_db": {"at_character_0": 6.0, "at_character_10": 0.0, "hard_below_db": 0.01},
        "character": {"min": 0.0, "max": 10.0, "parameter": "analogClipChar"},
        "symmetry_factor": {"min": 1.0, "max": 1.1, "step_per_percent": 0.100000024 / 100.0, "parameter": "clipSymmetry"},
        "hard_limit_width": 1e-10,
        "log_cosh_linear_above": 20.0,
        "adaa_min_difference": 1e-5,
        "gain_reduction_floor": 1e-6,
        "smoothing_ms": 5.0,
        "initial": {"drive": 1.0, "ceiling": 1.0, "negative_scale": 1.0, "negative_ceiling": 1.0,
                    "knee": 0.501, "negative_knee": 0.501},
    }


# ---------------------------------------------------------------- level convention
#
# The chain multiplies every neural transformer output by the transformer
# normaliser N(c): per curve of the transformer's curve document, the inverse
# of the curve's small-signal gain at -18 dBFS (the mean of |curve(+-0.12589)|
# over 0.12589), interpolated linearly over the curves' gain_norm at the
# tolerance c. The Standard mode's curve output is not multiplied. For every
# mode to agree in level, a transformer network imitates the reference divided
# by N(c); the chain's N(c) brings it back to the reference's level. The tube
# has no normaliser.

NORMALISER_X = np.float32(0.12589)


def _curve_value(curve, x):
    """The table lookup at x in [-1, 1], linear between samples (as the chain reads it)."""
    p = (float(x) + 1.0) * 0.5 * (len(curve) - 1)
    i = min(int(p), len(curve) - 2)
    f = p - i
    return np.float32(f * float(curve[i + 1]) + (1.0 - f) * float(curve[i]))


_NORMALISERS = {}


def normaliser_vector(device):
    """Per curve of the device's curve document: (gain_norm, 1 / slope at -18 dBFS), in float32."""
    if device not in _NORMALISERS:
        out = []
        for curve in curve_document(device)["curves"]:
            values = np.asarray(curve["curve"], dtype=np.float32)
            a = abs(_curve_value(values, NORMALISER_X))
            b = abs(_curve_value(values, -NORMALISER_X))
            slope = np.float32((a + b) * np.float32(0.5) / NORMALISER_X)
            out.append((np.float32(curve["gain_norm"]), np.float32(1.0) / slope if slope > 1e-6 else np.float32(1.0)))
        _NORMALISERS[device] = out
    return _NORMALISERS[device]


def normaliser(device, c):
    """N(c) of the chain for the device (1 for the tube), for one value or an array of c."""
    cs = np.atleast_1d(np.asarray(c, dtype=np.float32))
    if device == "tube_R":
        return np.ones(cs.shape)
    vec = normaliser_vector(device)
    out = np.empty(cs.shape)
    for k, g in enumerate(cs):
        for i in range(len(vec) - 1):
            if g <= vec[i + 1][0]:
                span = vec[i + 1][0] - vec[i][0]
                t = (g - vec[i][0]) / span if span > 1e-6 else np.float32(0.0)
                out[k] = (np.float32(1.0) - t) * vec[i][1] + t * vec[i + 1][1]
                break
        else:
            out[k] = vec[-1][1]
    return out


def write_static_documents(out):
    for dev in nets.DEVICES:
        nets.write_json(os.path.join(out, f"static_curves_{dev}.json"), curve_document(dev))
    nets.write_json(os.path.join(out, "expansion_diff_hardware.json"), expansion_document())
    nets.write_json(os.path.join(out, "filter_coefficients.json"), filter_document())
    with open(os.path.join(out, "clipper_params.json"), "w", encoding="utf-8") as f:
        json.dump(clipper_document(), f, indent=2, allow_nan=False)
        f.write("\n")

# ---------------------------------------------------------------- data


def save_set(work, name, x, c, chunked=True):
    """Saves a set's signals and conditioning and each device's reference
    output as NAME_x/c/DEVICE/default.npy; `default` is the one-input
    fallback's reference, the tube at half drive. A chunked set's references
    are computed 40 segments at a time."""
    np.save(os.path.join(work, f"{name}_x.npy"), x.astype(np.float32))
    np.save(os.path.join(work, f"{name}_c.npy"), c.astype(np.float32))
    for dev in nets.DEVICES:
        if chunked:
            y = np.concatenate([reference.device(dev)(x[i:i + 40], c[i:i + 40]) for i in range(0, len(x), 40)])
        else:
            y = reference.device(dev)(x, c)
        np.save(os.path.join(work, f"{name}_{dev}.npy"), y.astype(np.float32))
    y = reference.tube(x, np.full(len(x), 0.5))
    np.save(os.path.join(work, f"{name}_default.npy"), y.astype(np.float32))


def make_data(work, sizes):
    """Programme and reference outputs, cached as plain .npy arrays (no pickle)."""
    os.makedirs(work, exist_ok=True)
    stamp = os.path.join(work, "data.json")
    want = dict(sizes, fs=reference.FS, version=1)
    if os.path.exists(stamp) and nets.read_json(stamp) == want:
        return
    sets = {"train": programme.make_set(sizes["train"], sizes["seconds"], SEED_TRAIN),
            "val": programme.make_set(sizes["val"], sizes["seconds"], SEED_VAL)}
    for i, c in enumerate((0.0, 0.5, 1.0)):
        sets[f"eval{c}"] = programme.make_set(sizes["eval_per_c"], sizes["seconds"], SEED_EVAL + i, conditioning=c)
    for name, (x, c) in sets.items():
        save_set(work, name, x, c)
    nets.write_json(stamp, want)


def make_extra_data(work, sizes, quick):
    stamp = os.path.join(work, "extra.json")
    count = EXTRA["quick" if quick else "full"]
    want = dict(count=count, seconds=sizes["seconds"], fs=reference.FS, seed=SEED_EXTRA, version=1)
    if os.path.exists(stamp) and nets.read_json(stamp) == want:
        return
    x, c = programme.make_extra_set(count, sizes["seconds"], SEED_EXTRA)
    save_set(work, "extra", x, c)
    nets.write_json(stamp, want)


def make_hot_data(work, sizes, quick):
    stamp = os.path.join(work, "hot.json")
    count = HOT["quick" if quick else "full"]
    want = dict(count=count, seconds=sizes["seconds"], fs=reference.FS, seed=SEED_HOT, version=1)
    if os.path.exists(stamp) and nets.read_json(stamp) == want:
        return
    x, c = programme.make_hot_set(count, sizes["seconds"], SEED_HOT)
    save_set(work, "hot", x, c)
    nets.write_json(stamp, want)


def make_material_data(work, quick):
    """The held-out musical material at c = 0, 0.5 and 1 with its references
    (never trained on; measuring only)."""
    stamp = os.path.join(work, "material.json")
    seconds = 0.05 if quick else MATERIAL_SECONDS
    want = dict(seconds=seconds, seed=SEED_MATERIAL, fs=reference.FS, kinds=list(programme.MATERIAL_KINDS),
                levels=list(programme.MATERIAL_LEVELS_DB), version=2)
    if os.path.exists(stamp) and nets.read_json(stamp) == want:
        return
    x, _, _ = programme.make_material_set(seconds, SEED_MATERIAL, 0.0)
    for cval in (0.0, 0.5, 1.0):
        c = np.full(len(x), cval)
        name = f"material{cval}"
        save_set(work, name, x, c, chunked=False)
    nets.write_json(stamp, want)


def make_low_data(work, sizes, quick):
    """The low-frequency training set (programme.make_low_set) with its references."""
    stamp = os.path.join(work, "low.json")
    count = LOW["quick" if quick else "full"]
    want = dict(count=count, seconds=sizes["seconds"], fs=reference.FS, seed=SEED_LOW, version=1)
    if os.path.exists(stamp) and nets.read_json(stamp) == want:
        return
    x, c, _ = programme.make_low_set(count, sizes["seconds"], SEED_LOW)
    save_set(work, "low", x, c)
    nets.write_json(stamp, want)


def make_low_held_data(work, quick):
    """The held-out low-frequency set at c = 0, 0.5 and 1 with its references,
    from a seed of its own (never trained or selected on; measuring only)."""
    stamp = os.path.join(work, "lowheld.json")
    seconds = QUICK["seconds"] if quick else SEGMENT_SECONDS
    count = LOW_HELD["quick" if quick else "full"]
    want = dict(count=count, seconds=seconds, seed=SEED_LOW_HELD, fs=reference.FS, version=1)
    if os.path.exists(stamp) and nets.read_json(stamp) == want:
        return
    x, _, _ = programme.make_low_set(count, seconds, SEED_LOW_HELD, conditioning=0.0)
    for cval in (0.0, 0.5, 1.0):
        c = np.full(len(x), cval)
        name = f"lowheld{cval}"
        save_set(work, name, x, c, chunked=False)
    nets.write_json(stamp, want)


VAL_BY_C = dict(segments=24, samples=24000)
FIT_BY_C = dict(segments=48, hot=24)  # segments a network's head is fitted on (--refit-head)


def make_val_by_c(work, quick):
    """The first validation segments' beginnings at c = 0, 0.5 and 1 each, with
    their references: what a network is selected on, so that an improvement
    at full drive cannot hide a loss at no drive or the other way round."""
    x = np.load(os.path.join(work, "val_x.npy"), allow_pickle=False)
    count, samples = min(VAL_BY_C["segments"], len(x)), min(VAL_BY_C["samples"], x.shape[1])
    _make_set_by_c(work, "valc", lambda: x[:count, :samples], dict(count=count, samples=samples, version=2))


def make_low_val_by_c(work, quick):
    """Low-frequency validation segments (a seed of their own) at c = 0, 0.5
    and 1, as long as the programme's in make_val_by_c: states are selected
    on these groups as well, so a state that gains on the programme and
    loses on low notes, or the other way round, is not kept."""
    seconds = QUICK["seconds"] if quick else SEGMENT_SECONDS
    count = LOW_VAL["quick" if quick else "full"]
    samples = min(VAL_BY_C["samples"], int(round(seconds * reference.FS)))
    _make_set_by_c(work, "lowvalc", lambda: programme.make_low_set(count, seconds, SEED_LOW_VAL)[0][:, :samples],
                   dict(count=count, samples=samples, seed=SEED_LOW_VAL, version=1))


def make_fit_by_c(work, quick):
    """What --refit-head fits a network's head on, at c = 0, 0.5 and 1 each with
    their references: programme ("fitc") and hot material ("hotc") made from
    seeds of their own, which no network was trained on, so that a fit is
    not made on material the hidden states were shaped on."""
    seconds = QUICK["seconds"] if quick else SEGMENT_SECONDS
    count, hot = (4, 4) if quick else (FIT_BY_C["segments"], FIT_BY_C["hot"])
    _make_set_by_c(work, "fitc", lambda: programme.make_set(count, seconds, SEED_FIT)[0],
                   dict(count=count, seconds=seconds, seed=SEED_FIT, version=2))
    _make_set_by_c(work, "hotc", lambda: programme.make_hot_set(hot, seconds, SEED_FIT + 1)[0],
                   dict(count=hot, seconds=seconds, seed=SEED_FIT + 1, version=2))


def _make_set_by_c(work, name, segments, want):
    """The segments `segments()` gives, three times over, at c = 0, 0.5 and 1 in
    that order, with their references; cached under `name`, stamped `want`."""
    stamp = os.path.join(work, f"{name}.json")
    if os.path.exists(stamp) and nets.read_json(stamp) == want:
        return
    x = segments()
    count = len(x)
    x = np.tile(x.astype(np.float64), (3, 1))
    c = np.repeat([0.0, 0.5, 1.0], count)
    np.save(os.path.join(work, f"{name}_x.npy"), x.astype(np.float32))
    np.save(os.path.join(work, f"{name}_c.npy"), c.astype(np.float32))
    for dev in nets.DEVICES:
        np.save(os.path.join(work, f"{name}_{dev}.npy"), reference.device(dev)(x, c).astype(np.float32))
    np.save(os.path.join(work, f"{name}_default.npy"), reference.tube(x, np.full(len(x), 0.5)).astype(np.float32))
    nets.write_json(stamp, want)


def load_set(work, name, target):
    """x, c and the network's target: the reference output, for a transformer
    divided by the chain's normaliser N(c) (see "level convention" above)."""
    x = np.load(os.path.join(work, f"{name}_x.npy"), allow_pickle=False)
    c = np.load(os.path.join(work, f"{name}_c.npy"), allow_pickle=False)
    y = np.load(os.path.join(work, f"{name}_{target}.npy"), allow_pickle=False)
    if target in ("trans_A", "trans_B"):
        y = (y / normaliser(target, c)[:, None]).astype(np.float32)
    return torch.from_numpy(x), torch.from_numpy(c), torch.from_numpy(y)

# ---------------------------------------------------------------- training


def pre_emphasis(v, coefficient=PRE_EMPHASIS):
    return v[..., 1:] - coefficient * v[..., :-1]


def training_loss(y, yhat, emphasis=PRE_EMPHASIS, log_ratio=False):
    """The mean ESR per sequence after pre-emphasis, with a floor (-60 dB
    rms) under each sequence's energy, over the sequences whose target is
    above that floor. Each sequence counts alike whatever its level: a ratio
    over the whole batch, which earlier runs took half of the loss from, is
    the ratio of its loudest sequences alone once material 30 dB hotter than
    the programme is in the batch, and training then served that material
    at the programme's cost. A silent target (silence, a tail dying away)
    reads nothing but the network's rest offset, a constant the plug-in takes
    off (its rest table); it is left out.

    With log_ratio, the mean of the logarithm of each sequence's ESR: every
    sequence's relative gain counts alike, so a net far better at c = 0 than
    at c = 1 is not trained to give up the one for the other, and the loss
    agrees with the geometric mean over c that states are selected on."""
    a, b = pre_emphasis(y, emphasis), pre_emphasis(yhat, emphasis)
    err = torch.sum((a - b) ** 2, dim=-1)
    energy = torch.sum(a ** 2, dim=-1)
    floor = a.shape[-1] * 1e-6
    audible = energy > floor
    if not bool(audible.any()):
        return 0.0 * err.sum()
    ratio = err[audible] / (energy[audible] + floor)
    return torch.mean(torch.log(ratio + 1e-9)) if log_ratio else torch.mean(ratio)


def esr(y, yhat, emphasis=True):
    if emphasis:
        y, yhat = pre_emphasis(y), pre_emphasis(yhat)
    return (torch.sum((y - yhat) ** 2) / (torch.sum(y ** 2) + 1e-10)).item()


class Runner:
    """Applies a network the way the plug-in's chain does, in circuit units."""

    def __init__(self, spec, net):
        self.spec, self.net = spec, net

    def __call__(self, x, c):
        s = self.spec
        u = x / s.norm
        if s.kind == "lstm":
            out, _ = self.net(u, None if s.name == "default" else c)
        else:
            out = self.net(u, c)
        return x + s.norm * out if s.residual else out


def settings_for(spec, quick):
    if spec.kind == "lstm":
        # Stateful truncated back-propagation: every sequence of the batch is
        # a stream through whole segments, chunk after chunk, its state carried
        # over (detached) from the chunk before, so the network learns from
        # states it reaches on long material (a 60 Hz period is 3200 samples,
        # the tube's bias follower has a 960-sample time constant) and no step
        # is spent on warm-up. A stream that starts a segment starts from
        # rest, as the reference does; only the streams started mid-segment
        # at the beginning of a run count their first chunk as warm-up.
        warm, length = (0, 480) if quick else (0, 960)
        batch = 4 if quick else 32
        lr = 3e-3
    else:
        channels, layers, _ = nets.FILM_SHAPES[spec.size]
        warm = 1 + 2 * sum(2 ** (i % 10) for i in range(layers))
        length = 512 if quick else 4096
        batch = 2 if quick else (4 if layers == 20 else 8)
        lr = 2e-3
    return dict(warm=warm, length=length, batch=batch, lr=lr)


def chunks(x, c, y, idx, offsets, total):
    xs = torch.stack([x[i, o:o + total] for i, o in zip(idx, offsets)])
    ys = torch.stack([y[i, o:o + total] for i, o in zip(idx, offsets)])
    return xs, c[idx], ys


def per_segment(y, yhat):
    """Each segment's squared error and energy (plain, float64): what a
    bootstrap over the segments resamples."""
    y, yhat = y.double(), yhat.double()
    return torch.stack([torch.sum((y - yhat) ** 2, dim=1), torch.sum(y ** 2, dim=1)], dim=1).tolist()


def evaluate(spec, net, work, quick):
    run = Runner(spec, net)
    result = {}
    kinds = [k for k in programme.MATERIAL_KINDS for _ in programme.MATERIAL_LEVELS_DB]
    with torch.no_grad():
        for cval in (0.0, 0.5, 1.0):
            entry = {}
            for prefix in ("eval", "material", "lowheld"):
                if not os.path.exists(os.path.join(work, f"{prefix}{cval}_x.npy")):
                    continue
                x, c, y = load_set(work, f"{prefix}{cval}", "default" if spec.name == "default" else spec.device)
                if spec.name == "default":
                    c = torch.full_like(c, 0.5)
                # One batch for the LSTMs: a time step costs about the same for 4 or 16 sequences.
                step = 16 if spec.kind == "lstm" else 4
                yhat = torch.cat([run(x[i:i + step], c[i:i + step]) for i in range(0, len(x), step)])
                skip = min(EVAL_SKIP, x.shape[1] // 4)
                entry[f"{prefix}_segments"] = per_segment(y[:, skip:], yhat[:, skip:])
                if prefix == "eval":
                    entry.update(esr=esr(y[:, skip:], yhat[:, skip:], emphasis=False),
                                 esr_preemphasis=esr(y[:, skip:], yhat[:, skip:]))
                elif prefix == "lowheld":
                    entry["low"] = esr(y[:, skip:], yhat[:, skip:], emphasis=False)
                else:
                    # The ratio over the whole set, and per kind over its levels.
                    entry["material"] = esr(y[:, skip:], yhat[:, skip:], emphasis=False)
                    entry["material_by_kind"] = {
                        kind: esr(y[[i for i, k in enumerate(kinds) if k == kind], skip:],
                                  yhat[[i for i, k in enumerate(kinds) if k == kind], skip:], emphasis=False)
                        for kind in programme.MATERIAL_KINDS}
            result[str(cval)] = entry
    return result


def rest_ripple(spec, net, samples=9000, tail=2000):
    """How far an LSTM's output for silent input moves once it should be at
    rest: the largest peak-to-peak over the last `tail` samples of silence at
    conditioning values over the whole range, started three ways: from a zero
    state, after a loud low burst, and from the rest at c = 0 (where the
    plug-in's warm-up leaves it) with the value then moved. A network whose
    rest point is stable gives a constant there (its rest table takes it
    off); one that settles in a limit cycle puts a tone out of the plug-in for
    silent input. In circuit units; zero for the FiLM nets, which hold no
    state."""
    if spec.kind != "lstm":
        return 0.0
    grid = [0.0, 0.25, 0.5, 0.75, 0.9, 1.0]
    n = len(grid)
    c = torch.tensor(grid * 3).unsqueeze(1).repeat(1, samples)
    c[2 * n:, :3000] = 0.0
    x = torch.zeros(3 * n, samples)
    t = torch.arange(1500) / reference.FS
    x[n:2 * n, :1500] = 0.9 * spec.norm * torch.sin(2 * np.pi * 90.0 * t)
    with torch.no_grad():
        y = Runner(spec, net)(x, c)[:, -tail:]
    return float((y.amax(dim=1) - y.amin(dim=1)).max())


# Largest movement at rest (rest_ripple) a kept training state may show, in
# circuit units: 120 dB below full scale, where the rounding of a stable
# single-precision network is far lower.
REST_RIPPLE_LIMIT = 1e-6

HOLD_FRACTION = 0.35  # default share of a widened network's budget during which its old entries are held
HOLD_RATE = 1.0       # learning-rate factor meanwhile (only the new units move)
UNFREEZE_RAMP = 400   # steps of linear warm-up once the held entries are let go
STREAM_CHUNKS = 12    # chunks a training stream of an LSTM counts before it starts elsewhere


def pins_silence(spec, silent_lstm, previous):
    """A new FiLM net is kept silent at rest; a trained one only if it was
    trained so (the projection cuts the conditioning lane from its input,
    which a net trained with it relies on: its rest table does the job
    instead). An LSTM only when asked, since its projection changes the
    trained function a lot and wants a long run to win the fidelity back."""
    if spec.kind == "film":
        if spec.plain:
            # The projection leaves a new plain net with almost no output to
            # learn from (it stalled at the start); its rest table does the job.
            return bool(previous.get("silent_at_rest", False))
        return bool(previous.get("silent_at_rest", False)) if previous else True
    return silent_lstm


def train_one(spec, out, work, budget, resume, quick, log=print, silent_lstm=False, rate=1.0, batch=None,
              random_chunks=False, sets=("extra", "hot"), extra_share=None, worse_by=0.0,
              emphasis=PRE_EMPHASIS, hold=HOLD_FRACTION, log_ratio=False, low_share=LOW_SHARE, scratch=False,
              start_from=None, seed=None, pin_new=True):
    """Trains one network for `budget` seconds and saves its best state in
    `out`. With resume it starts from its document there, or from the
    document `start_from` (a network of the same shape from anywhere: another
    run, another seed); with scratch from a fresh network whatever is in
    `out`, so a larger network can be trained as one of its own rather than
    from the smaller one it would otherwise be widened from. `seed` varies a
    fresh network's initialisation and the draws. Without pin_new a new FiLM
    net is not held silent at rest (its conditioning may reach every layer's
    input; its rest table takes the constant off)."""
    torch.set_num_threads(1)
    # SIGTERM ends training early but still keeps, saves and measures the best state.
    stop = []
    signals.signal(signals.SIGTERM, lambda *_: stop.append(True))
    base_seed = sum(map(ord, spec.name)) + (1000 * seed if seed else 0)
    torch.manual_seed(base_seed)
    rng = np.random.default_rng(base_seed + 7)
    net = spec.build()
    doc_path = start_from or os.path.join(out, spec.filename)
    previous = {}
    if scratch:
        if resume or start_from:
            raise SystemExit(f"{spec.name}: a network from scratch resumes nothing")
        log(f"{spec.name}: from scratch" + (f" (seed {seed})" if seed else ""))
    elif (resume or start_from) and os.path.exists(doc_path):
        doc = nets.read_json(doc_path)
        net = nets.load_network(spec, doc)
        previous = doc.get("__metadata__", {}).get("training_info", {})
        log(f"{spec.name}: resumed from {doc_path}" + (" (plain)" if spec.plain else ""))
    # Silent input gives silent output at every conditioning value (a projection
    # of the loaded weights, kept after every step).
    pin = pins_silence(spec, silent_lstm, previous) and (pin_new or bool(previous))
    if pin:
        net.pin_silence()
    resume = bool(resume or start_from)
    st = settings_for(spec, quick)
    if spec.kind == "lstm" and random_chunks:
        st.update(warm=256 if quick else 384, length=512 if quick else 640, batch=4 if quick else 64)
    if batch:
        st["batch"] = batch
    target = "default" if spec.name == "default" else spec.device
    x, c, y = load_set(work, "train", target)
    programme_segments = len(x)
    low_rows = None
    for more in sets:
        if os.path.exists(os.path.join(work, f"{more}_x.npy")):
            xe, ce, ye = load_set(work, more, target)
            if more == "low":
                low_rows = (len(x), len(x) + len(xe))
            x, c, y = torch.cat([x, xe]), torch.cat([c, ce]), torch.cat([y, ye])
    xv, cv, yv = load_set(work, "val", target)
    if spec.name == "default":
        c = torch.full_like(c, 0.5)
        cv = torch.full_like(cv, 0.5)
    total = st["warm"] + st["length"]
    n_seg, n_len = x.shape
    # Sampling weighted towards high conditioning values and high levels,
    # where the error is largest.
    peak = x.abs().amax(dim=1).numpy()
    weights = 1.0 + 2.0 * c.numpy() ** 2 + (peak > 0.25)
    if extra_share is not None and n_seg > programme_segments:
        # The extra and hot material together get this share of the draws:
        # fine-tuning a trained network mostly on material far from the
        # programme it was trained on costs more on the programme than it wins.
        weights[:programme_segments] *= (1.0 - extra_share) / weights[:programme_segments].sum()
        weights[programme_segments:] *= extra_share / weights[programme_segments:].sum()
    if low_rows is not None and 0.0 < low_share < 1.0:
        # The low-frequency set gets this share of the draws; within it, as
        # within the programme, high conditioning values are drawn more often.
        low = np.zeros(n_seg, dtype=bool)
        low[low_rows[0]:low_rows[1]] = True
        weights[~low] *= (1.0 - low_share) / weights[~low].sum()
        weights[low] *= low_share / weights[low].sum()
    weights = weights / weights.sum()
    stateful = spec.kind == "lstm" and not random_chunks
    by_c = os.path.exists(os.path.join(work, "valc_x.npy"))
    if by_c:
        # The validation programme's beginnings from rest at c = 0, 0.5 and 1
        # (make_val_by_c), like the held-out evaluation.
        vx, vc, vy = load_set(work, "valc", target)
        groups = [len(vx) // 3] * 3
        if os.path.exists(os.path.join(work, "lowvalc_x.npy")):
            # The low-frequency validation groups at c = 0, 0.5 and 1 besides.
            lx, lc, ly = load_set(work, "lowvalc", target)
            n_v = min(vx.shape[1], lx.shape[1])
            vx, vc, vy = torch.cat([vx[:, :n_v], lx[:, :n_v]]), torch.cat([vc, lc]), torch.cat([vy[:, :n_v], ly[:, :n_v]])
            groups += [len(lx) // 3] * 3
        bounds = np.cumsum([0] + groups)
        if spec.name == "default":
            vc = torch.full_like(vc, 0.5)
    elif stateful:
        # The validation segments from rest, like the held-out evaluation,
        # their first half.
        half = n_len // 2 if not quick else n_len
        vx, vc, vy = xv[:, :half], cv, yv[:, :half]
    else:
        # Fixed validation chunks.
        vr = np.random.default_rng(99)
        vidx = vr.integers(0, len(xv), 16)
        voff = vr.integers(0, n_len - total, 16)
        vx, vc, vy = chunks(xv, cv, yv, vidx, voff, total)
    run = Runner(spec, net)
    # A widened network first trains its new units alone, with the units it
    # was widened from held (their gradients zeroed): Adam moves every weight
    # by about the learning rate whatever its gradient, and the many zero
    # weights from the new units into the old ones, moved together, would
    # otherwise undo the trained function before the new units have learnt
    # anything. The whole network trains on for the rest of the budget.
    held = nets.held_masks(spec, net, previous) if resume else None
    if held is not None:
        previous = dict(previous)
        log(f"{spec.name}: the entries it was widened from held for the first {hold:.0%} of the budget")
    # A trained network resumed with a fresh Adam state: a tenth of the rate and
    # a linear warm-up over the first steps, or Adam's first, normalised steps
    # (about the learning rate for every weight) throw away much of the training.
    resumed = bool(resume and previous)
    lr0 = st["lr"] * rate * (0.1 if resumed else 1.0)
    ramp = 50 if resumed else 1
    opt = torch.optim.Adam(net.parameters(), lr=lr0)
    W = st["warm"]

    per_c = []
    skip = min(EVAL_SKIP, vx.shape[1] // 4)  # left out while states settle, as in the evaluation

    def val_loss():
        with torch.no_grad():
            if by_c:
                # The geometric mean of the three conditioning values' ESRs:
                # halving the error at one c counts the same at every c. Each
                # is the plain ESR over its whole group, the figure a network
                # is judged on, not the training loss: a state better on the
                # mean pre-emphasised ESR per sequence, which weights quiet
                # sequences and the top octaves, was kept although it was
                # 50 % worse at c = 0.5 on the held-out programme.
                yhat = torch.cat([run(vx[i:i + 12], vc[i:i + 12]) for i in range(0, len(vx), 12)])[:, skip:]
                losses = [esr(vy[a:b, skip:], yhat[a:b], emphasis=False) for a, b in zip(bounds, bounds[1:])]
                per_c[:] = losses
                return float(np.exp(np.mean(np.log(np.maximum(losses, 1e-12)))))
            if stateful:
                return training_loss(vy, run(vx, vc), emphasis).item()
            return training_loss(vy[:, W:], run(vx, vc)[:, W:], emphasis).item()

    L = st["length"]
    n_chunks = n_len // L
    # Chunks of a stream left out of the loss after it starts: the network
    # starts from a zero state, which the plug-in never runs it from (it
    # starts at its rest state), and the held-out evaluation leaves out the
    # first EVAL_SKIP samples of a segment as well.
    warm_chunks = -(-min(EVAL_SKIP, n_len // 4) // st["length"])
    # A stream lives for its warm-up and STREAM_CHUNKS chunks of loss, then
    # starts again at a random place of a random segment: streams that ran
    # whole segments kept the same few segments in every batch for a hundred
    # steps, and Adam followed them away from everything else.
    life = min(STREAM_CHUNKS, max(1, n_chunks - warm_chunks))

    def new_streams(count):
        seg = rng.choice(n_seg, count, p=weights)
        pos = rng.integers(0, max(1, n_chunks - warm_chunks - life + 1), count)
        return seg, pos

    if stateful:
        streams, position = new_streams(st["batch"])
        # Staggered: the first streams end at different steps.
        age = rng.integers(0, life, st["batch"]) - warm_chunks
        warming = np.full(st["batch"], warm_chunks)
        state = None

    def stateful_step():
        """One chunk of every stream; returns the loss of the streams past their warm-up."""
        nonlocal streams, position, warming, state, age
        sl = [slice(int(p) * L, (int(p) + 1) * L) for p in position]
        bx = torch.stack([x[i, q] for i, q in zip(streams, sl)])
        by = torch.stack([y[i, q] for i, q in zip(streams, sl)])
        bc = c[streams]
        # As Runner applies it: the one-input fallback reads no conditioning and is not residual.
        out, new_state = net(bx / spec.norm, None if spec.name == "default" else bc, state)
        yhat = bx + spec.norm * out if spec.residual else out
        keep = torch.from_numpy(warming == 0)
        loss = training_loss(by[keep], yhat[keep], emphasis, log_ratio) if bool(keep.any()) else None
        h, cell = (t.detach() for t in new_state)
        position = position + 1
        age = age + 1
        done = (position >= n_chunks) | (age >= life)
        warming = np.maximum(warming - 1, 0)
        if done.any():
            fresh = torch.from_numpy(done)
            seg, pos = new_streams(st["batch"])
            streams = np.where(done, seg, streams)
            position = np.where(done, pos, position)
            warming = np.where(done, warm_chunks, warming)
            age = np.where(done, -warm_chunks, age)
            h[:, fresh] = 0.0
            cell[:, fresh] = 0.0
        state = (h, cell)
        return loss

    val_cost = time.time()
    best = val_loss()
    val_cost = time.time() - val_cost
    # A resumed network is kept only where it is no worse at any conditioning
    # value than where it started (by at most the fraction worse_by): a wider
    # network started from a smaller one must end better than that one at
    # every c, not better on average with a loss at one end of the range.
    floor_by_c = [(1.0 + worse_by) * u for u in per_c] if resumed and per_c else None

    def better(v):
        if not np.isfinite(v) or v >= best:
            return False
        if floor_by_c is not None and not all(a <= b for a, b in zip(per_c, floor_by_c)):
            return False
        ripple = rest_ripple(spec, net)
        if ripple > REST_RIPPLE_LIMIT:
            log(f"{spec.name}: not kept, it does not come to rest (moves {ripple:.2g} on silence)")
            return False
        return True

    log(f"{spec.name}: validation loss {best:.5f} at the start" + (" (silent at rest)" if pin else "")
        + (" (c = 0, 0.5, 1" + (" and low notes at each" if len(per_c) > 3 else "") + ": "
           + ", ".join(f"{u:.5f}" for u in per_c) + ")" if per_c else ""))
    best_state = {k: v.clone() for k, v in net.state_dict().items()}
    ripple = rest_ripple(spec, net)
    if ripple > REST_RIPPLE_LIMIT:
        # A start that does not come to rest is no state to keep: the first
        # state that does replaces it, whatever its loss.
        log(f"{spec.name}: the start does not come to rest (moves {ripple:.2g} on silence); not kept")
        best, floor_by_c = float("inf"), None
    start = time.time()
    steps, last_val, last_save = 0, start, start
    unfrozen = None  # the step at which the held entries were let go
    while True:
        elapsed = time.time() - start
        if elapsed >= budget or stop:
            break
        holding = held is not None and elapsed < hold * budget
        if held is not None and not holding and unfrozen is None:
            # The held entries have no Adam moments yet: their first steps
            # would be normalised by a second moment still near zero and move
            # every one of them by several times the learning rate at once,
            # which undoes the function they carry. A fresh optimiser and a
            # new warm-up start the whole network together instead.
            opt = torch.optim.Adam(net.parameters(), lr=lr0)
            unfrozen = steps
            log(f"{spec.name}: the held entries let go at step {steps}")
        since = steps - (unfrozen if unfrozen is not None else 0)
        warmup = min(1.0, (since + 1) / (UNFREEZE_RAMP if unfrozen is not None else ramp))
        for g in opt.param_groups:
            g["lr"] = nets.lr_at(elapsed / budget, lr0) * warmup * (HOLD_RATE if holding else 1.0)
        if stateful:
            loss = stateful_step()
            if loss is None:
                continue
        else:
            idx = rng.choice(n_seg, st["batch"], p=weights)
            off = rng.integers(0, n_len - total, st["batch"])
            bx, bc, by = chunks(x, c, y, idx, off, total)
            yhat = run(bx, bc)
            loss = training_loss(by[:, W:], yhat[:, W:], emphasis, log_ratio)
        opt.zero_grad()
        loss.backward()
        if holding:
            for name_, p_ in net.named_parameters():
                p_.grad[held[name_]] = 0.0
        torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
        opt.step()
        if pin:
            net.pin_silence()
        steps += 1
        now = time.time()
        if now - last_val > (2 if quick else max(60 if stateful or by_c else 30, 3 * val_cost)) \
                or now - start >= budget:
            v = val_loss()
            val_cost = time.time() - now
            last_val = time.time()
            log(f"{spec.name}: {now - start:.0f} s, step {steps}, val {v:.5f}"
                + (" (c = 0, 0.5, 1: " + ", ".join(f"{u:.5f}" for u in per_c) + ")" if per_c else ""))
            if better(v):
                best = v
                best_state = {k: t.clone() for k, t in net.state_dict().items()}
            if not quick and now - last_save > 300:
                net_copy = spec.build()
                net_copy.load_state_dict(best_state)
                save(spec, net_copy, out, best, steps, now - start, st, previous, quick, partial=True, pin=pin,
                     emphasis=emphasis, log_ratio=log_ratio, sets=sets)
                last_save = now
                log(f"{spec.name}: step {steps}, val ESR {v:.5f}, best {best:.5f}")
    v = val_loss()
    if better(v):
        best = v
        best_state = {k: t.clone() for k, t in net.state_dict().items()}
    net.load_state_dict(best_state)
    info = save(spec, net, out, best, steps, time.time() - start, st, previous, quick, pin=pin, emphasis=emphasis,
                log_ratio=log_ratio, sets=sets)
    metrics = evaluate(spec, net, work, quick)
    nets.write_json(os.path.join(work, f"{spec.name}.metrics.json"), {"metrics": metrics, "info": info})
    log(f"{spec.name}: {steps} steps, best val ESR {best:.5f}, eval {metrics}")
    return metrics


def save(spec, net, out, best, steps, seconds, st, previous, quick, partial=False, pin=False, emphasis=PRE_EMPHASIS,
         log_ratio=False, sets=()):
    info = {"best_loss": float(best), "steps": steps + int(previous.get("steps", 0)),
            "seconds": round(seconds + float(previous.get("seconds", 0.0)), 1),
            "runs": int(previous.get("runs", 0)) + 1, "quick": bool(quick),
            "sample_rate": reference.FS, "batch": st["batch"], "sequence": st["length"], "warm_up": st["warm"],
            "loss": (("mean log ESR" if log_ratio else "mean ESR") + " per sequence"
                     + (f" with pre-emphasis 1 - {emphasis} z^-1" if emphasis else "") + ", silent targets left out"),
            "optimiser": "Adam, cosine decay",
            "date": datetime.date.today().isoformat(), "silent_at_rest": bool(pin)}
    material = sorted(set(previous.get("material", [])) | set(sets))
    if material:
        info["material"] = material  # the sets besides the programme any run trained it on
    source = previous.get("widened_from") or previous.get("initialised_from")
    if source:
        info["initialised_from"] = source  # steps and seconds include that network's training
    meta = nets.metadata_for(spec, net, info)
    doc = (nets.lstm_document if spec.kind == "lstm" else nets.film_document)(net, meta)
    path = os.path.join(out, spec.filename)
    nets.write_json(path + ".tmp", doc)
    os.replace(path + ".tmp", path)
    return info

FILM_WIDEN_FROM = {16: 8, 24: 16}  # a FiLM net's size -> the size it is widened from


def widen_documents(out, work, names, source_size=32):
    """Starts a larger network from the trained smaller one of the same
    device, function for function: a hidden-64 or hidden-96 LSTM from the
    hidden-32 one (or, with source_size 64, the hidden-64 one), the 16 x 10
    FiLM net from the 8 x 10 one and the 24 x 20 from the 16 x 10 one.
    --resume then trains it further, first the new entries alone; since it
    starts from the smaller network's function and the best validation state
    is kept, it ends at least as good as that network."""
    cat = nets.catalogue()
    for name in names:
        spec = cat[name]
        if spec.kind == "lstm":
            source = cat[f"lstm{source_size}_{spec.device}"]
        else:
            source = cat[f"film{FILM_WIDEN_FROM[spec.size]}_{spec.device}"]
        if source.size >= spec.size and spec.kind == "lstm":
            raise SystemExit(f"{name}: cannot widen from {source.filename}")
        doc = nets.read_json(os.path.join(out, source.filename))
        # A plain network widens to a plain one.
        spec.plain = doc.get("__metadata__", {}).get("residual") is False
        small = source.build()
        info = dict(doc["__metadata__"].get("training_info", {}))
        info["widened_from"] = source.filename
        seed = sum(map(ord, name))
        if spec.kind == "lstm":
            nets.load_lstm_document(small, doc)
            net = nets.widen_lstm(small, spec.size, seed=seed)
            info["held_units"] = source.size
            document = nets.lstm_document
        else:
            nets.load_film_document(small, doc)
            channels, layers, _ = nets.FILM_SHAPES[spec.size]
            net = nets.widen_film(small, channels, layers, seed=seed)
            info["held_shape"] = [small.channels, small.layers]
            document = nets.film_document
        meta = nets.metadata_for(spec, net, info)
        nets.write_json(os.path.join(out, spec.filename), document(net, meta))
        # The widened net computes what its source computes, so it shares the source's measurement.
        mine = os.path.join(work, f"{name}.metrics.json")
        theirs = os.path.join(work, f"{source.name}.metrics.json")
        if os.path.exists(theirs):
            nets.write_json(mine, {"metrics": nets.read_json(theirs)["metrics"], "info": info})
        elif os.path.exists(mine):
            os.remove(mine)
        print(f"{name}: widened from {source.filename}", flush=True)


def write_rest_tables(out, names):
    """Writes each network document's rest table (nets.REST_POINTS) into its
    metadata as "rest_output", from the weights as they stand; the rest of the
    document is left as it is."""
    cat = nets.catalogue()
    for name in names:
        spec = cat[name]
        path = os.path.join(out, spec.filename)
        if not os.path.exists(path):
            continue
        doc = nets.read_json(path)
        net = nets.load_network(spec, doc)
        try:
            table = nets.rest_table(net, conditioned=spec.name != "default")
        except ValueError as e:
            # No table is better than a wrong one: the plug-in then subtracts nothing.
            doc["__metadata__"].pop("rest_output", None)
            nets.write_json(path + ".tmp", doc)
            os.replace(path + ".tmp", path)
            print(f"{name}: no rest table ({e})", flush=True)
            continue
        doc["__metadata__"]["rest_output"] = [nets._short(v) for v in table]
        nets.write_json(path + ".tmp", doc)
        os.replace(path + ".tmp", path)
        print(f"{name}: rest table written, largest |rest| {np.abs(table).max():.3g}", flush=True)

# ---------------------------------------------------------------- head refit

# A network's head is linear in what it reads, so the stage output of every
# segment is base + F w (F: the head's inputs, w: its weights and bias), and
# each conditioning group's ESR is a quadratic in w that a pass over the data
# gives in full. Minimising a weighted sum of the groups' ESRs is then a
# least-squares solve; the weights of the sum are chosen so that the worst
# group gains most. A network widened from a smaller one with the smaller
# one's entries held reads everything that one's head reads, so its fitted
# head is at least as good as the smaller network on the fitting data.
REFIT_GRID = 20  # steps of the group weights between 0 and 1
REFIT_HOT_WEIGHTS = (0.0, 0.25, 1.0)  # weights of the hot material's groups against the programme's
REFIT_FLOOR = {"lstm64": "lstm32", "lstm96": "lstm64", "film16": "film8", "film24": "film16"}


def _pinned(spec, doc):
    return spec.kind == "film" and bool(doc["__metadata__"].get("training_info", {}).get("silent_at_rest", False))


def head_inputs(spec, net, x, c, pinned):
    """(F, base): the stage output is base + F @ w with w the head's weights
    and bias; for a FiLM net kept silent at rest, the weights alone, its
    inputs taken from their rest values (the bias follows from the weights)."""
    u = x / spec.norm
    with torch.no_grad():
        if spec.kind == "lstm":
            f, _ = net.lstm(torch.stack([u, c.unsqueeze(1).expand_as(u)], dim=-1))
        else:
            f = net.skip_sum(u, c).transpose(1, 2)
            if pinned:
                rest = net.skip_sum(torch.zeros(1, net.receptive_field + 1), torch.zeros(1))[0, :, -1]
                f = f - rest
        if not pinned:
            f = torch.cat([f, torch.ones_like(f[..., :1])], dim=-1)
    f = f.double() * spec.norm
    return f, (x.double() if spec.residual else torch.zeros_like(x, dtype=torch.float64))


def head_weights(net, pinned):
    w = net.linear.weight.detach()[0].double()
    return w if pinned else torch.cat([w, net.linear.bias.detach().double()])


def head_quadratics(spec, net, work, name, pinned):
    """Per conditioning group of a set made by _make_set_by_c: (A, b, r, e)
    with the group's ESR at head weights w = (w A w - 2 b w + r) / e, over each
    segment past its first EVAL_SKIP samples."""
    x, c, y = load_set(work, name, spec.device)
    k = len(x) // 3
    skip = min(EVAL_SKIP, x.shape[1] // 4)
    groups = []
    for g in range(3):
        A = b = None
        r = e = 0.0
        for i in range(g * k, (g + 1) * k, 8):
            j = min(i + 8, (g + 1) * k)
            f, base = head_inputs(spec, net, x[i:j], c[i:j], pinned)
            f, t = f[:, skip:].reshape(-1, f.shape[-1]), (y[i:j].double() - base)[:, skip:].reshape(-1)
            A = f.T @ f if A is None else A + f.T @ f
            b = f.T @ t if b is None else b + f.T @ t
            r += float(t @ t)
            e += float((y[i:j, skip:].double() ** 2).sum())
        groups.append((A, b, r, e))
    return groups


def group_esr(groups, w):
    return [float((w @ A @ w - 2 * b @ w + r) / e) for A, b, r, e in groups]


def refit_head(out, work, name):
    """Refits one network document's head by least squares (see above) and
    writes it when its worst group gains more against the smaller network of
    its kind (or, for the smallest, against its own head) than the head it
    has."""
    cat = nets.catalogue()
    sets = ["fitc", "hotc"]

    def measured(spec):
        doc = nets.read_json(os.path.join(out, spec.filename))
        net = nets.load_network(spec, doc)
        pinned = _pinned(spec, doc)
        groups = [g for s_ in sets + ["valc"] for g in head_quadratics(spec, net, work, s_, pinned)]
        return doc, net, pinned, groups[:-3], groups[-3:]

    spec = cat[name]
    doc, net, pinned, fit, val = measured(spec)
    w0 = head_weights(net, pinned)
    floor_name = next((f"{small}{name[len(big):]}" for big, small in REFIT_FLOOR.items()
                       if name.startswith(big + "_")), None)
    if floor_name and os.path.exists(os.path.join(out, cat[floor_name].filename)):
        _, fnet, fpinned, ffit, fval = measured(cat[floor_name])
        floor, floor_val = group_esr(ffit, head_weights(fnet, fpinned)), group_esr(fval, head_weights(fnet, fpinned))
    else:
        floor_name, floor, floor_val = None, group_esr(fit, w0), group_esr(val, w0)

    hot_now = group_esr(fit[3:], w0)

    def margin(w):
        """The worst relative gain over the smaller network, on the programme
        groups and on the validation groups, which the fit never sees; minus
        infinity for a head worse on the hot material than the network's own:
        a refit must not lose the saturation its training gave it."""
        if any(v > a for v, a in zip(group_esr(fit[3:], w), hot_now)):
            return -math.inf
        return min((a - v) / a for v, a in zip(group_esr(fit[:3] + val, w), floor[:3] + floor_val))

    best_w, best_lam = w0, None
    best = margin(w0)
    n = REFIT_GRID
    for mu in REFIT_HOT_WEIGHTS:
        for i in range(n + 1):
            for j in range(n + 1 - i):
                lam = (i / n, j / n, (n - i - j) / n)
                # Each conditioning value's weight, on the programme and (times mu) on the hot material.
                weights = [lam[g % 3] * (1.0 if g < 3 else mu) for g in range(len(fit))]
                M = sum(u * A / e for u, (A, _, _, e) in zip(weights, fit))
                v = sum(u * b / e for u, (_, b, _, e) in zip(weights, fit))
                M = M + 1e-9 * torch.diagonal(M).mean() * torch.eye(len(M), dtype=M.dtype)
                w = torch.linalg.solve(M, v)
                m = margin(w)
                if m > best:
                    best_w, best_lam, best = w, (lam, mu), m

    def line(what, esrs):
        return f"{what} " + " / ".join(f"{100 * u:.4f}" for u in esrs) + " %"
    for k, what in enumerate(sets + ["valc"]):
        groups = (fit + val)[3 * k:3 * k + 3]
        against = (floor + floor_val)[3 * k:3 * k + 3]
        print(f"{name}: {what} ESR at c = 0 / 0.5 / 1, " + "; ".join(
            [line("now", group_esr(groups, w0)), line("refit", group_esr(groups, best_w))]
            + ([line(floor_name, against)] if floor_name else [])), flush=True)
    if best_lam is None:
        print(f"{name}: no refit is better; the document is left as it is", flush=True)
        return False
    with torch.no_grad():
        k = net.linear.weight.shape[1]
        net.linear.weight[0] = best_w[:k].float()
        if pinned:
            net.pin_silence()
        else:
            net.linear.bias[0] = best_w[k].float()
    lam, mu = best_lam
    info = doc["__metadata__"].setdefault("training_info", {})
    info["head"] = (f"refitted by least squares on {FIT_BY_C['segments']} programme segments"
                    + (f" and {FIT_BY_C['hot']} hot ones (weight {mu:g})" if mu else "")
                    + f" made for it (seeds {SEED_FIT}, {SEED_FIT + 1})"
                    + ", each at c = 0, 0.5 and 1, weighted " + ", ".join(f"{u:g}" for u in lam))
    doc["linear.weight"] = nets.to_lists(net.linear.weight)
    doc["linear.bias"] = nets.to_lists(net.linear.bias)
    path = os.path.join(out, spec.filename)
    nets.write_json(path + ".tmp", doc)
    os.replace(path + ".tmp", path)
    print(f"{name}: head refitted (c weighted {lam}, hot material {mu:g}, worst margin {100 * best:.2f} %)",
          flush=True)
    return True

# ---------------------------------------------------------------- golden files


def golden_signal(n, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(n)
    u = 0.6 * np.sin(2 * np.pi * t / 37.0) * np.exp(-t / (n * 0.7)) + 0.25 * rng.standard_normal(n)
    u[n // 2:n // 2 + 8] += 1.5
    return u.astype(np.float32)


def write_golden(out, golden_dir):
    os.makedirs(golden_dir, exist_ok=True)
    cat = nets.catalogue()
    picks = [("default", None), ("lstm32_tube_R", None), ("lstm64_trans_A", None), ("lstm96_trans_B", None),
             ("film8_tube_R", None), ("film16_trans_A", None), ("film24_trans_B", None)]
    torch.set_num_threads(1)
    for name, _ in picks:
        spec = cat[name]
        doc = nets.read_json(os.path.join(out, spec.filename))
        net = nets.load_network(spec, doc)
        n = 256
        u = golden_signal(n, 5)
        with torch.no_grad():
            if spec.kind == "lstm":
                cond = np.where(np.arange(n) < n // 2, 0.25, 0.8).astype(np.float32)
                ut = torch.from_numpy(u)[None]
                if spec.name == "default":
                    y, _ = net(ut, None)
                    cond_list = None
                else:
                    y, _ = net(ut, torch.from_numpy(cond)[None])
                    cond_list = [float(v) for v in cond]
                g = {"document": spec.filename.replace(".", "_"), "kind": "lstm", "hidden_size": spec.size,
                     "description": "raw network output per sample from zeroed state; input lane 0 = input, lane 1 = conditioning",
                     "input": [float(v) for v in u], "conditioning": cond_list,
                     "output": [float(v) for v in y[0].numpy()]}
            else:
                blocks = [(0, 100, 0.3), (100, 101, 0.3), (101, 256, 0.9)]
                cond = np.empty(n, dtype=np.float32)
                for a, b, cv in blocks:
                    cond[a:b] = cv
                y = net(torch.from_numpy(u)[None], torch.from_numpy(cond)[None])
                g = {"document": spec.filename.replace(".", "_"), "kind": "film",
                     "channels": net.channels, "layers": net.layers,
                     "description": "head output per sample from cleared history; blocks run in order, "
                                    "each with one conditioning value for the generator and the input pairs",
                     "input": [float(v) for v in u],
                     "blocks": [{"start": a, "length": b - a, "conditioning": cv} for a, b, cv in blocks],
                     "output": [float(v) for v in y[0].numpy()]}
        nets.write_json(os.path.join(golden_dir, f"golden_{spec.filename}"), g)
    # Static curves: closed values of the reference model against which the table lookup is checked.
    points = []
    for dev in nets.DEVICES:
        doc = nets.read_json(os.path.join(out, f"static_curves_{dev}.json"))
        for curve in doc["curves"][::3]:
            for xv in (-0.9, -0.3, -0.05, 0.0, 0.1, 0.5, 0.97):
                points.append({"document": f"static_curves_{dev}_json", "gain_db": curve["gain_db"],
                               "gain_norm": curve["gain_norm"], "x": xv,
                               "value": float(reference.static(dev, np.array([xv]), curve["gain_db"])[0])})
    nets.write_json(os.path.join(golden_dir, "golden_static_curves.json"),
                    {"description": "closed-form static transfer of the reference model; "
                                    "the 2048-point tables reproduce it within linear-interpolation error",
                     "points": points})

# ---------------------------------------------------------------- report


def rest_output(spec, doc_path, samples=9000):
    """max over c of |stage output - input| for silent input once at rest, in
    circuit units: the raw network's, and what is left once the document's
    rest table is subtracted as the plug-in does (None without a table)."""
    doc = nets.read_json(doc_path)
    net = nets.load_network(spec, doc)
    cs = torch.tensor([0.0, 0.3, 0.5, 1.0])
    u = torch.zeros(len(cs), samples)
    with torch.no_grad():
        if spec.kind == "lstm":
            y, _ = net(u, None if spec.name == "default" else cs)
        else:
            y = net(u, cs)
    rest = y[:, -1].double().numpy()
    raw = float(spec.norm * np.abs(rest).max())
    table = doc["__metadata__"].get("rest_output")
    if not table:
        return raw, None
    grid = np.linspace(0.0, 1.0, len(table))
    removed = rest - (np.interp(cs.numpy(), grid, table) if len(table) > 1 else table[0])
    return raw, float(spec.norm * np.abs(removed).max())


GOALS = {"lstm96": 0.01, "film24": 0.01, "lstm64": 0.02, "film16": 0.02, "lstm32": 0.03, "film8": 0.03}
LADDERS = (("lstm32", "lstm64", "lstm96"), ("film8", "film16", "film24"))


def goal_lines(measured, key="esr", what=""):
    """Where the goal is met and where not, read off the table: per network the
    conditioning values over its limit, per family the sizes not better than
    the next smaller one."""
    missed, order = [], []
    for name, mm in measured.items():
        kind = name.split("_")[0]
        if kind not in GOALS:
            continue
        over = [f"c = {k[:3].rstrip('0').rstrip('.')}: {100 * mm[k][key]:.2f} %"
                for k in ("0.0", "0.5", "1.0") if mm[k][key] > GOALS[kind]]
        if over:
            missed.append(f"{name} (limit {100 * GOALS[kind]:g} %; {', '.join(over)})")
    for ladder in LADDERS:
        for dev in nets.DEVICES:
            for small, big in zip(ladder, ladder[1:]):
                a, b = measured.get(f"{small}_{dev}"), measured.get(f"{big}_{dev}")
                if a is None or b is None:
                    continue
                worse = [k[:3].rstrip("0").rstrip(".") for k in ("0.0", "0.5", "1.0") if b[k][key] >= a[k][key]]
                if worse:
                    order.append(f"{big}_{dev} not better than {small}_{dev} at c = {', '.join(worse)}")
    lines = [f"Goal not met{what} by: " + ("; ".join(missed) if missed else "none") + ".",
             f"Size order broken{what}: " + ("; ".join(order) if order else "nowhere") + "."]
    return lines


def _measure(job):
    """Metrics of one network document as it stands, cached by the document's
    digest (the training runs' own measurements may be of other weights)."""
    name, out, work, quick = job
    torch.set_num_threads(1)
    spec = nets.catalogue()[name]
    doc_path = os.path.join(out, spec.filename)
    if not os.path.exists(doc_path):
        return name, None
    with open(doc_path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    mpath = os.path.join(work, f"{name}.metrics.json")
    if os.path.exists(mpath):
        m = nets.read_json(mpath)
        if m.get("document") == digest and all("material" in v and "low" in v for v in m["metrics"].values()):
            return name, m
    doc = nets.read_json(doc_path)
    net = nets.load_network(spec, doc)
    m = {"metrics": evaluate(spec, net, work, quick), "info": dict(doc["__metadata__"].get("training_info", {})),
         "document": digest}
    nets.write_json(mpath, m)
    return name, m


def bootstrap_pairs(measured, prefix, cval, pairs, draws=BOOTSTRAP_DRAWS, seed=0):
    """For each (smaller, larger) pair of networks, a bootstrap over the
    segments of one held-out set at one conditioning value: the same
    resampled segments for both, the ESR over them (sum of errors over sum of
    energies) for each. Returns rows of (small, big, ESR small, ESR big,
    share of draws in which the larger is better, 2.5 and 97.5 percentiles
    of the larger's ESR less the smaller's)."""
    rng = np.random.default_rng(seed)
    rows = []
    for small, big in pairs:
        a = measured.get(small, {}).get(cval, {}).get(f"{prefix}_segments")
        b = measured.get(big, {}).get(cval, {}).get(f"{prefix}_segments")
        if not a or not b or len(a) != len(b):
            continue
        a, b = np.array(a), np.array(b)
        pick = rng.integers(0, len(a), (draws, len(a)))
        ea = a[pick, 0].sum(1) / a[pick, 1].sum(1)
        eb = b[pick, 0].sum(1) / b[pick, 1].sum(1)
        lo, hi = np.percentile(eb - ea, [2.5, 97.5])
        rows.append((small, big, a[:, 0].sum() / a[:, 1].sum(), b[:, 0].sum() / b[:, 1].sum(),
                     float(np.mean(eb < ea)), lo, hi))
    return rows


def by_kind(segments, kinds):
    """The ESR over the segments of each kind."""
    seg = np.array(segments)
    return {k: seg[[i for i, x in enumerate(kinds) if x == k], 0].sum()
            / seg[[i for i, x in enumerate(kinds) if x == k], 1].sum() for k in dict.fromkeys(kinds)}


def low_section(measured, quick):
    """REPORT.md's section on the held-out low-frequency material, with the
    bootstrap of each larger network against the next smaller one at c = 1."""
    count = LOW_HELD["quick" if quick else "full"]
    kinds = [programme.LOW_KINDS[i % len(programme.LOW_KINDS)] for i in range(count)]
    pct = lambda v: f"{100 * v:.3f} %"  # noqa: E731
    lines = ["", "## Held-out low-frequency material", "",
             f"`programme.make_low_set` with a seed of its own ({SEED_LOW_HELD}; training {SEED_LOW}, selection "
             f"{SEED_LOW_VAL}), never trained or selected on: {count} segments of {SEGMENT_SECONDS:g} s, the kinds "
             + ", ".join(programme.LOW_KINDS) + " in turn (held notes, plucked notes, a bass line; fundamentals "
             "30 to 200 Hz), each at a peak level drawn evenly from "
             + " to ".join(f"{v:g}" for v in programme.LOW_LEVELS_DB)
             + f" dBFS, the same segments at each c, the first {EVAL_SKIP} samples left out. ESR over the whole set "
             "at each c, and per kind at c = 1.", "",
             "| network | ESR c=0 | ESR c=0.5 | ESR c=1 | " + " | ".join(f"{k} c=1" for k in programme.LOW_KINDS) + " |",
             "|---|---|---|---|" + "---|" * len(programme.LOW_KINDS)]
    low = {}
    for name, mm in measured.items():
        if "low" not in mm["0.0"]:
            continue
        low[name] = {k: {"esr": mm[k]["low"]} for k in ("0.0", "0.5", "1.0")}
        kinds_esr = by_kind(mm["1.0"]["lowheld_segments"], kinds)
        lines.append(f"| {name} | " + " | ".join(pct(mm[k]["low"]) for k in ("0.0", "0.5", "1.0")) + " | "
                     + " | ".join(f"{100 * kinds_esr[k]:.2f} %" for k in programme.LOW_KINDS) + " |")
    lines += [""] + goal_lines(low, what=" on the held-out low-frequency material")
    pairs = [(f"{a}_{dev}", f"{b}_{dev}") for ladder in LADDERS for dev in nets.DEVICES
             for a, b in zip(ladder, ladder[1:])]
    lines += ["", "### Each larger network against the next smaller one at c = 1", "",
              f"A bootstrap over the segments ({BOOTSTRAP_DRAWS} draws with replacement, the same draws for both "
              "networks, seed 0): the share of draws in which the larger network's ESR is the lower, and the 95 % "
              "interval of the larger's ESR less the smaller's in percentage points. A share near 1 with an interval "
              "below 0 is a gain the set can show; near 0.5, or an interval across 0, is none. The Hybrid modes run "
              "the 16 x 10 FiLM nets, Hybrid+ the 24 x 20 ones, Hybrid- the 8 x 10 ones.", "",
              "| set | smaller | larger | ESR smaller | ESR larger | larger better in | 95 % interval |",
              "|---|---|---|---|---|---|---|"]
    for prefix, label in (("lowheld", "low-frequency"), ("material", "material")):
        for small, big, ea, eb, share, lo, hi in bootstrap_pairs(measured, prefix, "1.0", pairs):
            if ea == eb and lo == hi == 0.0:
                lines.append(f"| {label} | {small} | {big} | {pct(ea)} | {pct(eb)} | identical in every draw | - |")
                continue
            lines.append(f"| {label} | {small} | {big} | {pct(ea)} | {pct(eb)} | {100 * share:.1f} % of draws "
                         f"| {100 * lo:+.3f} to {100 * hi:+.3f} |")
    return lines


def write_report(out, work, path, quick, processes=None):
    cat = nets.catalogue()
    lines = ["# Fidelity of the shipped networks", "",
             "Generated by `tools/models/make_documents.py`; do not edit by hand.", "",
             f"Reference model: `tools/models/reference.py` at {int(reference.FS)} Hz (4 x 48 kHz). "
             f"Held-out programme: {FULL['eval_per_c'] if not quick else QUICK['eval_per_c']} segments per conditioning value "
             f"(seed {SEED_EVAL}), never used in training; the first {EVAL_SKIP} samples of each are left out while states settle.",
             "ESR = sum (y - y_hat)^2 / sum y^2 of the stage output in circuit units (the network output added to the "
             f"input for residual models); ESR-pe is the same after pre-emphasis 1 - {PRE_EMPHASIS} z^-1 (the default training loss; each document's training_info names the loss it was trained on). "
             "A transformer network's target is the reference divided by the chain's transformer normaliser N(c) "
             "(README.md, \"Levels of the modes\"), which the plug-in multiplies back: its ESR is that of N(c) times "
             "the network against the reference.",
             "", "Goal, at each of c = 0, 0.5 and 1: ESR at most 1 % for the hidden-96 LSTMs and the 24 x 20 FiLM nets, "
             "2 % for the hidden-64 LSTMs and the 16 x 10 FiLM nets, 3 % for the hidden-32 LSTMs and the 8 x 10 FiLM "
             "nets, and each larger network better than the smaller one of its kind on the same material.",
             "Silent: the network's output for silent input is zero at every c once at rest (README.md, "
             "\"Silence in, silence out\"). Steps and train s count every run since the network was first trained "
             "(for a widened LSTM, those of the hidden-32 network it started from as well).", "",
             "Rest: the largest output for silent input over c = 0, 0.3, 0.5, 1, once at rest (after 9000 samples), "
             "in circuit units: the DC offset the raw network leaves, before the stage mix and the transformer "
             "normaliser. Left: the same less the document's rest table, which the plug-in subtracts (README.md, "
             "\"Silence in, silence out\"). ESR is that of the raw network.", "",
             "| network | document | ESR c=0 | ESR c=0.5 | ESR c=1 | ESR-pe c=0 | ESR-pe c=0.5 | ESR-pe c=1 | silent | rest | left | steps | train s | batch x seq |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    notes = []
    measured = {}
    jobs = [(name, out, work, quick) for name in cat]
    with multiprocessing.get_context("fork").Pool(min(len(jobs), processes or os.cpu_count() or 1)) as pool:
        results = dict(pool.map(_measure, jobs, chunksize=1))
    material_rows = []
    for name, spec in cat.items():
        m = results[name]
        if m is None:
            lines.append(f"| {name} | {spec.filename} | missing ||||||||||")
            continue
        mm, info = m["metrics"], m["info"]
        rest, left = rest_output(spec, os.path.join(out, spec.filename))
        measured[name] = mm
        if info.get("widened_from") and not info.get("head"):
            notes.append(f"- {name}: the {info['widened_from']} network widened to this size with the same "
                         "output (new entries not yet trained); steps and time are those of that network.")
        elif info.get("widened_from"):
            notes.append(f"- {name}: the {info['widened_from']} network widened to this size, its new entries "
                         "untrained; steps and time are those of that network.")
        if info.get("head"):
            notes.append(f"- {name}: head {info['head']} (`--refit-head`).")
        pct = lambda v: f"{100 * v:.3f} %"  # noqa: E731
        lines.append(f"| {name} | {spec.filename} | " + " | ".join(pct(mm[k]["esr"]) for k in ("0.0", "0.5", "1.0")) + " | "
                     + " | ".join(pct(mm[k]["esr_preemphasis"]) for k in ("0.0", "0.5", "1.0"))
                     + f" | {'yes' if info.get('silent_at_rest') else 'no'}"
                     + f" | {20 * np.log10(max(rest, 1e-30)):.0f} dB"
                     + (f" | {20 * np.log10(max(left, 1e-30)):.0f} dB" if left is not None else " | no table")
                     + f" | {info.get('steps')} | {info.get('seconds')} | {info.get('batch')} x {info.get('sequence')} (+{info.get('warm_up')} warm-up) |")
        by_kind = mm["1.0"]["material_by_kind"]
        material_rows.append(f"| {name} | " + " | ".join(pct(mm[k]["material"]) for k in ("0.0", "0.5", "1.0"))
                             + " | " + " | ".join(f"{100 * by_kind[k]:.2f} %" for k in programme.MATERIAL_KINDS) + " |")
    lines += [""] + notes + [""] + goal_lines(measured, what=" on the held-out programme")
    lines += ["", "## Held-out musical material", "",
              f"Material of kinds the training never saw (`programme.make_material_set`, seed {SEED_MATERIAL}): "
              "speech-like phrases (a glottal pulse train through moving formants, with hiss), plucked strings, a "
              "drum pattern and a bass line, each at peak levels "
              + ", ".join(f"{v:g}" for v in programme.MATERIAL_LEVELS_DB)
              + f" dBFS, {MATERIAL_SECONDS:g} s each, the first {EVAL_SKIP} samples left out. ESR over the whole set at "
              "each c, and per kind (over its four levels) at c = 1.", "",
              "| network | ESR c=0 | ESR c=0.5 | ESR c=1 | " + " | ".join(f"{k} c=1" for k in programme.MATERIAL_KINDS) + " |",
              "|---|---|---|---|" + "---|" * len(programme.MATERIAL_KINDS)] + material_rows
    lines += [""] + goal_lines({n: {k: {"esr": v["material"]} for k, v in mm.items()} for n, mm in measured.items()},
                               what=" on the held-out material")
    lines += low_section(measured, quick)
    lines += ["", "The default model is the one-input fallback: the tube at half drive, not residual, no conditioning.",
              "Settings: Adam with cosine learning-rate decay, gradient norm clipped at 1, one single-threaded torch "
              "process per network, a wall-clock budget per network; the best validation state is kept.", ""]
    # The sections measured on the built plug-in (plugin_fidelity.py and
    # hot_levels.py, from the first of them to the end) are not ours to
    # regenerate: keep them as they stand.
    kept = ""
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            previous = f.read()
        start = previous.find("\n## The plug-in against the reference model")
        if start >= 0:
            kept = previous[start:]
            lines += ["The section below is measured on the built plug-in by `plugin_fidelity.py` with the documents "
                      "of its last run, which need not be the documents above: run it again after they change.", ""]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + kept)

# ---------------------------------------------------------------- driver


def budgets_until(deadline, names, jobs):
    """Shares the time left before the deadline between the networks, weighted by size."""
    weight = {}
    for n in names:
        if n.startswith("lstm96") or n.startswith("film24"):
            weight[n] = 1.6
        elif n.startswith("lstm64"):
            weight[n] = 1.3
        else:
            weight[n] = 1.0
    now = datetime.datetime.now()
    end = now.replace(hour=deadline[0], minute=deadline[1], second=0)
    seconds = (end - now).total_seconds() - 120 * max(1, len(names) // jobs)  # evaluation and start-up
    per = seconds * jobs / sum(weight.values())
    return {n: max(60.0, per * weight[n]) for n in names}


def report_path(args, work):
    # Only a full run over the shipped documents may replace the shipped report.
    shipped = os.path.realpath(args.out) == os.path.realpath(os.path.join(ROOT, "resources"))
    if shipped and not args.quick:
        return os.path.join(os.path.dirname(os.path.abspath(__file__)), "REPORT.md")
    return os.path.join(work, "REPORT.md")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default=os.path.join(ROOT, "resources"))
    ap.add_argument("--golden", default=os.path.join(ROOT, "tests", "data"))
    ap.add_argument("--work", default="/tmp/quillmere-models")
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--train", action="store_true")
    ap.add_argument("--report", action="store_true")
    ap.add_argument("--resume", action="store_true")
    ap.add_argument("--rest", action="store_true",
                    help="write the rest table of every network document in --out (or of --only), nothing else")
    ap.add_argument("--refit-head", action="store_true",
                    help="refit the larger networks' heads by least squares (see the README)")
    ap.add_argument("--widen", action="store_true",
                    help="start the larger networks (--only, default the hidden-64/96 LSTMs) from the smaller ones (no training)")
    ap.add_argument("--widen-from", type=int, default=32, choices=(32, 64),
                    help="with --widen: the hidden size of the document to widen")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--deadline", default=None, help="HH:MM by which every network has finished")
    ap.add_argument("--minutes", type=float, default=10.0, help="budget per network without --deadline")
    ap.add_argument("--only", nargs="*", default=None)
    ap.add_argument("--silent-lstm", action="store_true",
                    help="keep the LSTMs silent at rest too (exact zero output for silent input; costs fidelity "
                         "until trained long)")
    ap.add_argument("--rate", type=float, default=1.0,
                    help="learning-rate factor (a resumed network already starts at a tenth of the rate)")
    ap.add_argument("--batch", type=int, default=None, help="sequences per step instead of the default")
    ap.add_argument("--extra-share", type=float, default=None,
                    help="share of the draws that go to the extra and hot material together "
                         "(default: as their weights fall)")
    ap.add_argument("--random-chunks", action="store_true",
                    help="LSTMs: random chunks after a warm-up instead of stateful streams through whole segments")
    ap.add_argument("--sets", nargs="*", default=["extra", "hot"], choices=["extra", "hot", "low"],
                    help="training material besides the programme (default: extra and hot; low: the "
                         "low-frequency set, 30 to 200 Hz at -30 to -3 dBFS, c leaning towards 1)")
    ap.add_argument("--low-share", type=float, default=LOW_SHARE,
                    help=f"share of the training draws the low-frequency set gets (default {LOW_SHARE})")
    ap.add_argument("--from-scratch", action="store_true",
                    help="train the networks from a fresh start whatever their documents hold (a 24 x 20 "
                         "FiLM net as a network of its own, not the 16 x 10 one widened)")
    ap.add_argument("--start", default=None,
                    help="with --train-one, or --train and one --only NAME: start from this document (same "
                         "shape) instead of the one in --out; it is trained as if resumed")
    ap.add_argument("--no-pin", action="store_true",
                    help="a new FiLM net is not held silent at rest by the projection (the conditioning reaches "
                         "its input lanes as well; its rest table takes the constant off)")
    ap.add_argument("--seed", type=int, default=None,
                    help="vary a fresh network's initialisation and the training draws")
    ap.add_argument("--emphasis", type=float, default=PRE_EMPHASIS,
                    help="pre-emphasis coefficient of the training loss (0: plain ESR, which weights the low "
                         "band as the held-out figures and the selection of states do)")
    ap.add_argument("--log-loss", action="store_true",
                    help="train on the mean logarithm of each sequence's ESR, so every sequence's relative gain "
                         "counts alike (states are selected on the geometric mean over c)")
    ap.add_argument("--worse-by", type=float, default=0.0,
                    help="a resumed network's state is kept only if no conditioning value's validation ESR is "
                         "worse than at the start by more than this fraction (default 0: no worse anywhere)")
    ap.add_argument("--plain", action="store_true",
                    help="train the networks named by --only or --train-one plain (their output is the stage's "
                         "output, not a correction added to the input): a residual net cannot take back an input "
                         "far hotter than its training, so it does not saturate there as the stage does")
    ap.add_argument("--hold", type=float, default=HOLD_FRACTION,
                    help="share of a widened network's budget during which the entries it was widened from are "
                         "held (1: for the whole run, so only the new entries train and the function it started "
                         "from is never lost)")
    ap.add_argument("--train-one", default=None, help=argparse.SUPPRESS)
    ap.add_argument("--budget", type=float, default=60.0, help=argparse.SUPPRESS)
    args = ap.parse_args()
    torch.set_num_threads(1)
    os.makedirs(args.out, exist_ok=True)
    cat = nets.catalogue()
    sizes = QUICK if args.quick else FULL
    work = os.path.join(args.work, "quick" if args.quick else "full")

    if args.plain:
        for name in args.only or ([args.train_one] if args.train_one else []):
            cat[name].plain = True
    if args.train_one:
        train_one(cat[args.train_one], args.out, work, args.budget, args.resume, args.quick,
                  log=lambda s: print(s, flush=True), silent_lstm=args.silent_lstm, rate=args.rate, batch=args.batch,
                  random_chunks=args.random_chunks, sets=tuple(args.sets), extra_share=args.extra_share,
                  worse_by=args.worse_by, emphasis=args.emphasis, hold=args.hold, log_ratio=args.log_loss,
                  low_share=args.low_share, scratch=args.from_scratch, start_from=args.start, seed=args.seed,
                  pin_new=not args.no_pin)
        return

    if args.rest:
        write_rest_tables(args.out, args.only or list(cat))
        return
    if args.refit_head:
        # Smallest first: a larger network's head is judged against the smaller one as it ends.
        names = sorted(args.only or [n for n in cat if n.startswith(tuple(REFIT_FLOOR))], key=lambda n: cat[n].size)
        if "default" in names:
            ap.error("--refit-head: the one-input fallback has no conditioning groups to fit")
        make_data(work, sizes)
        make_fit_by_c(work, args.quick)
        make_val_by_c(work, args.quick)
        torch.set_num_threads(int(os.environ.get("OMP_NUM_THREADS", "1")))
        changed = [n for n in names if refit_head(args.out, work, n)]
        write_rest_tables(args.out, changed)
        return
    write_static_documents(args.out)
    if args.widen:
        widen_documents(args.out, work, args.only or [n for n in cat if n.startswith(("lstm64", "lstm96"))],
                        args.widen_from)
        return
    if args.report:
        make_data(work, sizes)
        make_material_data(work, args.quick)
        make_low_held_data(work, args.quick)
        write_golden(args.out, args.golden)
        write_report(args.out, work, report_path(args, work), args.quick, processes=args.jobs)
        return
    make_data(work, sizes)
    make_extra_data(work, sizes, args.quick)
    make_hot_data(work, sizes, args.quick)
    make_val_by_c(work, args.quick)
    make_low_data(work, sizes, args.quick)
    make_low_val_by_c(work, args.quick)
    make_material_data(work, args.quick)
    make_low_held_data(work, args.quick)
    names = args.only or list(cat)
    if args.start and len(names) != 1:
        ap.error("--start needs exactly one network (--only NAME)")
    if args.quick:
        t0 = time.time()
        for name in names:
            train_one(cat[name], args.out, work, 0.6, args.resume, True, log=lambda s: None,
                      silent_lstm=args.silent_lstm, sets=tuple(args.sets), low_share=args.low_share,
                      scratch=args.from_scratch, start_from=args.start, seed=args.seed)
        print(f"quick: {len(names)} networks in {time.time() - t0:.1f} s")
    elif args.train:
        if args.deadline:
            hh, mm = map(int, args.deadline.split(":"))
            budget = budgets_until((hh, mm), names, args.jobs)
        else:
            budget = {n: args.minutes * 60.0 for n in names}
        pending = list(names)
        running = {}
        logdir = os.path.join(work, "logs")
        os.makedirs(logdir, exist_ok=True)
        while pending or running:
            while pending and len(running) < args.jobs:
                name = pending.pop(0)
                cmd = [sys.executable, os.path.abspath(__file__), "--train-one", name, "--budget", str(budget[name]),
                       "--out", args.out, "--work", args.work] + (["--resume"] if args.resume else []) \
                    + (["--silent-lstm"] if args.silent_lstm else []) \
                    + ["--rate", str(args.rate)] + (["--batch", str(args.batch)] if args.batch else []) \
                    + (["--random-chunks"] if args.random_chunks else []) \
                    + (["--extra-share", str(args.extra_share)] if args.extra_share is not None else []) \
                    + ["--sets"] + list(args.sets) + ["--worse-by", str(args.worse_by), "--emphasis", str(args.emphasis)] \
                    + ["--hold", str(args.hold)] + (["--log-loss"] if args.log_loss else []) \
                    + ["--low-share", str(args.low_share)] + (["--from-scratch"] if args.from_scratch else []) \
                    + (["--start", args.start] if args.start else []) \
                    + (["--seed", str(args.seed)] if args.seed is not None else []) \
                    + (["--no-pin"] if args.no_pin else [])
                env = dict(os.environ, OMP_NUM_THREADS="1", MKL_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1")
                logf = open(os.path.join(logdir, f"{name}.log"), "w")
                running[name] = (subprocess.Popen(cmd, stdout=logf, stderr=subprocess.STDOUT, env=env), logf)
                print(f"started {name} with {budget[name]:.0f} s", flush=True)
            time.sleep(2)
            for name in list(running):
                proc, logf = running[name]
                if proc.poll() is not None:
                    logf.close()
                    print(f"finished {name}: exit {proc.returncode}", flush=True)
                    del running[name]
    else:
        ap.error("choose --quick, --train or --report")
    write_rest_tables(args.out, names)
    write_golden(args.out, args.golden)
    write_report(args.out, work, report_path(args, work), args.quick)


if __name__ == "__main__":
    main()
