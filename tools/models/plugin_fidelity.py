#!/usr/bin/python3
"""The built plug-in's neural tube and transformer stages against the reference model.

A held-out test signal (its own seed, band-limited below 16 kHz, at 48 kHz,
four levels) goes through the built VST3 bundle with `quillmere-host process`
at 4x oversampling, with every stage neutral or bypassed except the one under
test, and through the reference analog model at 192 kHz (4 x 48 kHz, up and
down with resample_poly). The plug-in mixes a stage as (1 - g) x + g y, g the
stage amount of its drive or tolerance, and scales a neural transformer's wet
output by the transformer normaliser N_x of the curve tables; the transformer
networks are trained against the reference divided by N_x (make_documents.py,
"level convention"), so the expected output is (1 - g) x + g y_ref, y_ref the
reference model's output in the plug-in's units (circuit units times the
reference gain).

Reports per mode, stage and conditioning value c:
- ESR out: sum (out - expected)^2 / sum expected^2 of the whole output,
  aligned by the latency the plug-in reports;
- ESR wet: the same for the wet part alone, recovered from the output by
  removing (1 - g) times the plug-in's own dry path (a render with both stages
  bypassed and a 0 dB low shelf, which keeps the same oversampled path), set
  against g-free y_ref; also per input level;
- the floor: ESR of that dry path against the input, which every other figure
  includes (oversampling filters, fractional group delay).

    tools/models/plugin_fidelity.py --build /work/build-G [--modes 2 3 4] [--write-report]

The Hybrid modes (1, 5, 6) are measured by passing them to --modes.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from scipy import signal
from scipy.io import wavfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import reference  # noqa: E402

RATE = 48000
FACTOR = 4
REF_GAIN = 1.2589254  # refLevel "-18 dBFS = +4 dBu", the default of a new instance
SEED = 5005           # training 1001, validation 2002, evaluation 3003: this signal is none of them
LEVELS_DB = (-30.0, -18.0, -9.0, -3.0)  # peak levels in dBFS of the plug-in's input
LEVEL_SECONDS = 0.8
LEAD_IN_SECONDS = 0.3  # left out of every figure: de-click, mix ramps, network and filter states
BAND_HZ = 16000.0

MODE_NAMES = {0: "Standard", 1: "Hybrid", 2: "Professional", 3: "Professional+", 4: "Extreme",
              5: "Hybrid+", 6: "Hybrid-"}
STAGES = {  # stage -> (reference device, plug-in settings of the stage)
    "tube": ("tube_R", {"tubeBypass": "off", "transBypass": "on"}),
    "transformer A": ("trans_A", {"tubeBypass": "on", "transBypass": "off", "transPattern": "off"}),
    "transformer B": ("trans_B", {"tubeBypass": "on", "transBypass": "off", "transPattern": "on"}),
}
# Every other stage neutral: filters, clipper, hysteresis, shelves, expansion
# and wow out, full wet, no trims.
NEUTRAL = {
    "oversample": "4x", "hpfBypass": "on", "lpfBypass": "on", "clipBypass": "on", "hysteresisBypass": "on",
    "hysteresis": "0", "hysteresisBloom": "0", "lowShelfBypass": "on", "highShelfBypass": "on",
    "lowShelfGain": "0", "highShelfGain": "0", "analogExpansion": "0", "analogExpansionMS": "off",
    "expansionBypass": "on", "amplitudeLfo": "0", "dryWet": "100", "deltaMonitor": "off",
    "inputTrim": "0", "outputTrim": "0", "unityMode": "off", "loudnessMatch": "off",
    "compensateGain": "off", "invertPolarity": "off",
}
LSTM_HIDDEN = {2: 32, 3: 64, 4: 96}
REPORT_HEADING = "## The plug-in against the reference model"


def stage_amount(c):
    """The mix amount of a drive or tolerance of c * 100 %, in single precision as the chain has it."""
    c = np.float32(c)
    return float(np.float32(0.01) + np.float32(0.99) * c * c)


# ---------------------------------------------------------------- test signal


def _band_limited_noise(rng, n):
    x = rng.standard_normal(n)
    lo = 10 ** rng.uniform(np.log10(25), np.log10(300))
    hi = 10 ** rng.uniform(np.log10(3000), np.log10(15000))
    x = signal.sosfilt(signal.butter(2, [lo, hi], btype="band", fs=RATE, output="sos"), x)
    return signal.lfilter([1.0, -rng.uniform(-0.5, 0.5)], [1.0], x)


def _multitone(rng, n):
    t = np.arange(n) / RATE
    x = np.zeros(n)
    for _ in range(rng.integers(3, 7)):
        f = 10 ** rng.uniform(np.log10(30), np.log10(12000))
        x += rng.uniform(0.3, 1.0) * np.sin(2 * np.pi * f * t + rng.uniform(0, 2 * np.pi))
    return x


def test_signal():
    """Mono, at RATE: a lead-in, then LEVEL_SECONDS per level of noise and tones, joined by short fades."""
    rng = np.random.default_rng(SEED)
    n = int(LEVEL_SECONDS * RATE)
    fade = int(0.005 * RATE)
    ramp = 0.5 - 0.5 * np.cos(np.linspace(0, np.pi, fade))
    pieces = []
    for level in (LEVELS_DB[1],) + LEVELS_DB:  # the lead-in plays at the second level
        half = n // 2
        piece = np.concatenate([_band_limited_noise(rng, half), _multitone(rng, n - half)])
        piece[:half] /= np.max(np.abs(piece[:half]))
        piece[half:] /= np.max(np.abs(piece[half:]))
        piece *= 10 ** (level / 20)
        piece[:fade] *= ramp
        piece[-fade:] *= ramp[::-1]
        pieces.append(piece)
    lead_in = pieces[0][: int(LEAD_IN_SECONDS * RATE)]
    x = np.concatenate([lead_in] + pieces[1:])
    # Zero phase, so the levels stay where they were set; nothing at or above BAND_HZ survives.
    x = signal.sosfiltfilt(signal.butter(10, BAND_HZ, fs=RATE, output="sos"), x)
    spans = [(len(lead_in) + i * n, len(lead_in) + (i + 1) * n) for i in range(len(LEVELS_DB))]
    return x, spans


# ---------------------------------------------------------------- reference


def reference_output(device, x, cs):
    """The reference model's output for each c, in the plug-in's units at RATE."""
    up = signal.resample_poly(x / REF_GAIN, FACTOR, 1)
    y = reference.device(device)(np.tile(up, (len(cs), 1)), np.asarray(cs, dtype=np.float64))
    return np.stack([REF_GAIN * signal.resample_poly(row, 1, FACTOR)[: len(x)] for row in y])


def network_output(device, hidden, x, cs):
    """The stage's LSTM document run in torch on the same input, as the plug-in's chain applies it
    (a residual one scaled by the norm factor), from rest, in the plug-in's units at RATE; None when the
    document is missing."""
    import torch
    import nets
    name = f"lstm{hidden}_{device}"
    spec = nets.catalogue()[name]
    path = os.path.join(ROOT, "resources", spec.filename)
    if not os.path.exists(path):
        return None
    net = nets.load_network(spec, nets.read_json(path))
    torch.set_num_threads(2)
    up = signal.resample_poly(x / REF_GAIN, FACTOR, 1)
    u = torch.tensor(np.tile(up / spec.norm, (len(cs), 1)), dtype=torch.float32)
    with torch.no_grad():
        out, _ = net(u, torch.tensor(cs, dtype=torch.float32))
    y = up + spec.norm * out.double().numpy() if spec.residual else out.double().numpy()
    return np.stack([REF_GAIN * signal.resample_poly(row, 1, FACTOR)[: len(x)] for row in y])


def _curve_value(curve, x):
    p = np.clip((x + 1.0) * 0.5 * (len(curve) - 1), 0.0, len(curve) - 1)
    i = int(p)
    j = min(len(curve) - 1, i + 1)
    return (p - i) * curve[j] + (1.0 - (p - i)) * curve[i]


def transformer_normaliser(pattern, c):
    """N_x: the inverse small-signal slope at -18 dBFS of the pattern's curve table, between curves by drive."""
    doc = json.load(open(os.path.join(ROOT, "resources", f"static_curves_trans_{pattern}.json")))
    curves = doc["curves"]
    probe = 0.12589
    values = []
    for curve in curves:
        samples = np.asarray(curve["curve"], dtype=np.float64)
        slope = (abs(_curve_value(samples, probe)) + abs(_curve_value(samples, -probe))) * 0.5 / probe
        values.append(1.0 / slope if slope > 1e-6 else 1.0)
    norms = [curve["gain_norm"] for curve in curves]
    for i in range(len(curves) - 1):
        if c <= norms[i + 1]:
            t = (c - norms[i]) / (norms[i + 1] - norms[i])
            return (1.0 - t) * values[i] + t * values[i + 1]
    return values[-1]


# ---------------------------------------------------------------- plug-in


def run_plugin(host, bundle, wav_in, wav_out, settings):
    command = [host, "process", bundle, "--input", wav_in, "--output", wav_out, "--channels", "1"]
    for key, value in settings.items():
        command += ["--set", f"{key}={value}"]
    text = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    latency = int(re.search(r"^latency: (\d+) samples", text, re.MULTILINE).group(1))
    for key, value in settings.items():  # the host prints what each setting became
        if not re.search(rf"^set: {re.escape(key)} = ", text, re.MULTILINE):
            raise RuntimeError(f"the host did not set {key}={value}:\n{text}")
    rate, y = wavfile.read(wav_out)
    assert rate == RATE
    y = y.astype(np.float64).reshape(len(y), -1)[:, 0]
    return y, latency


def aligned(y, latency, n):
    out = np.zeros(n)
    tail = y[latency:latency + n]
    out[: len(tail)] = tail
    return out


def esr(estimate, target, span):
    a, b = span
    e, t = estimate[a:b], target[a:b]
    return float(np.sum((e - t) ** 2) / max(np.sum(t ** 2), 1e-30))


def in_band(y):
    """Zero-phase low-pass at BAND_HZ: the test signal's own band, where the down-sampling filters
    of the plug-in and of resample_poly both pass everything."""
    return signal.sosfiltfilt(signal.butter(10, BAND_HZ, fs=RATE, output="sos"), y)


def best_lag(y, x, span, search=8):
    a, b = span
    lags = range(-search, search + 1)
    return max(lags, key=lambda k: float(np.dot(y[a + k:b + k], x[a:b])))


# ---------------------------------------------------------------- report


def pct(v):
    return f"{100 * v:.3f} %"


def markdown(results, floor, lag, args):
    lines = [REPORT_HEADING, "",
             "Written by `tools/models/plugin_fidelity.py`; reproduce with",
             "", "```", "/usr/bin/python3 tools/models/plugin_fidelity.py --build BUILD_DIR --modes "
             + " ".join(str(m) for m in args.modes)
             + (" --skip-network" if args.skip_network else "") + " --write-report", "```", "",
             f"The built VST3 plug-in, run by `quillmere-host process` at 4x oversampling (48 kHz in and out), "
             f"against `reference.py` at 192 kHz. Held-out signal (seed {SEED}): band-limited noise and tones "
             f"below {BAND_HZ / 1000:g} kHz, {LEVEL_SECONDS} s at each of "
             f"{', '.join(f'{v:g}' for v in LEVELS_DB)} dBFS peak, mono, after a {LEAD_IN_SECONDS} s lead-in "
             "that no figure counts. Only the stage under test runs: "
             "the other modelled stage, filters, clipper, hysteresis, shelves, expansion and wow are off; reference "
             "level -18 dBFS (the default).",
             "",
             "- **ESR out**: the whole output against (1 - g) x + g y_ref, aligned by the reported latency; "
             "g = 0.01 + 0.99 c^2 is the stage's mix amount, so at c = 0 the output is 99 % dry and this figure "
             "says little about the network.",
             "- **ESR wet**: the wet part alone, (out - (1 - g) d) / g with d the plug-in's own dry path, against "
             "y_ref. N is the transformer normaliser of the curve tables at c (1 for the tube), which the "
             "plug-in applies to every neural transformer output; the transformer networks are trained against "
             "the reference divided by N, so the wet output is compared with the reference itself, as the "
             "Standard curve's is. Per input level in the last columns.",
             "- **vs network**: ESR wet against the stage's own LSTM document (the mode's hidden size) run in "
             "torch at 192 kHz on the same input, scaled the same way: what the plug-in adds to the network's "
             "error (its arithmetic, its warm-up state, the oversampling filters). Not measured for the Hybrid modes "
             "nor with --skip-network.",
             f"- **wet < {BAND_HZ / 1000:g} kHz**: ESR wet with both sides low-passed at {BAND_HZ / 1000:g} kHz, "
             "the band of the input: the harmonics above it, where the two down-sampling filters' transition "
             "bands differ, left out.",
             f"- Every figure includes the plug-in's up- and down-sampling filters and the band-limiting of the "
             f"reference by resample_poly: the dry path alone (both stages bypassed, a 0 dB low shelf keeping the "
             f"oversampled path) differs from the input by ESR {pct(floor)} (best lag {lag:+d} samples from the "
             "reported latency). The networks also start from their zero-input warm-up state, the reference from "
             "rest; the lead-in covers that.",
             "",
             f"| mode | stage | c | g | N | ESR out | ESR wet | vs network | wet < {BAND_HZ / 1000:g} kHz | "
             + " | ".join(f"wet {v:g} dBFS" for v in LEVELS_DB) + " |",
             "|---|---|---|---|---|---|---|---|---|" + "---|" * len(LEVELS_DB)]
    figures = {}
    for r in results:
        network = "-" if r["esr_vs_network"] is None else pct(r["esr_vs_network"])
        cells = ([pct(r["esr_out"]), pct(r["esr_wet"]), network, pct(r["esr_wet_in_band"])]
                 + [pct(v) for v in r["esr_wet_levels"]])
        lines.append(f"| {r['mode']} {MODE_NAMES[r['mode']]} | {r['stage']} | {r['c']:g} | {r['g']:.4f} | "
                     f"{r['normaliser']:.4f} | " + " | ".join(cells) + " |")
        figures.setdefault(r["mode"], {})[(r["stage"], r["c"])] = cells
    lines.append("")

    modes = sorted(figures)
    for i, a in enumerate(modes):
        same = [b for b in modes[i + 1:] if figures[b] == figures[a]]
        if same and all(figures[m] != figures[a] for m in modes[:i]):
            lines.append(f"Modes {', '.join(str(m) for m in [a] + same)} give the same figures to the digits shown: "
                         "the table above says which documents are widened copies of others.")
    worst = max(results, key=lambda r: r["esr_wet"])
    lines += ["", f"Largest wet error: mode {worst['mode']}, {worst['stage']} at c = {worst['c']:g}, "
              f"ESR {pct(worst['esr_wet'])} (at {LEVELS_DB[int(np.argmax(worst['esr_wet_levels']))]:g} dBFS: "
              f"{pct(max(worst['esr_wet_levels']))}).", ""]
    return "\n".join(lines)


def write_report_section(text, heading=REPORT_HEADING):
    """Replaces the section under heading in REPORT.md with text, or appends it."""
    path = os.path.join(HERE, "REPORT.md")
    with open(path, encoding="utf-8") as f:
        report = f.read()
    start = report.find(heading)
    if start >= 0:
        following = report.find("\n## ", start + len(heading))
        report = report[:start] + text + ("" if following < 0 else report[following + 1:])
    else:
        report = report.rstrip("\n") + "\n\n" + text
    with open(path, "w", encoding="utf-8") as f:
        f.write(report)


# ---------------------------------------------------------------- driver


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"), help="a Release build tree")
    parser.add_argument("--modes", type=int, nargs="+", default=[2, 3, 4], choices=sorted(MODE_NAMES))
    parser.add_argument("--conditioning", type=float, nargs="+", default=[0.0, 0.5, 1.0])
    parser.add_argument("--stages", nargs="+", default=list(STAGES), choices=list(STAGES))
    parser.add_argument("--write-report", action="store_true", help=f'replace "{REPORT_HEADING[3:]}" in REPORT.md')
    parser.add_argument("--json", help="also write the figures to this file")
    parser.add_argument("--skip-network", action="store_true",
                        help='leave out "vs network" (running the LSTM documents in torch is slow)')
    args = parser.parse_args()

    host = os.path.join(args.build, "tools", "host", "quillmere-host_artefacts", "Release", "quillmere-host")
    bundle = os.path.join(args.build, "source", "processor", "Quillmere_artefacts", "Release", "VST3",
                          "VRM-770 Quillmere.vst3")
    for path in (host, bundle):
        if not os.path.exists(path):
            sys.exit(f"not found: {path} (build the Release tree first)")

    x, spans = test_signal()
    n = len(x)
    whole = (spans[0][0], spans[-1][1])
    results = []
    with tempfile.TemporaryDirectory(prefix="quillmere-fidelity-") as work:
        wav_in = os.path.join(work, "in.wav")
        wavfile.write(wav_in, RATE, x.astype(np.float32))
        wav_out = os.path.join(work, "out.wav")

        dry_settings = dict(NEUTRAL, tubeBypass="on", transBypass="on", lowShelfBypass="off", modelMode="Standard")
        dry, latency = run_plugin(host, bundle, wav_in, wav_out, dry_settings)
        dry = aligned(dry, latency, n)
        floor = esr(dry, x, whole)
        lag = best_lag(np.concatenate([dry, np.zeros(16)]), x, whole)
        print(f"dry path: latency {latency}, ESR {pct(floor)}, best lag {lag:+d}", flush=True)

        for stage in args.stages:
            device, stage_settings = STAGES[stage]
            y_ref = reference_output(device, x, args.conditioning)
            y_net = {} if args.skip_network else {
                hidden: network_output(device, hidden, x, args.conditioning)
                for hidden in sorted({LSTM_HIDDEN[m] for m in args.modes if m in LSTM_HIDDEN})}
            for ci, c in enumerate(args.conditioning):
                normaliser = 1.0 if device == "tube_R" else transformer_normaliser(device[-1], c)
                wet_ref = y_ref[ci]
                g = stage_amount(c)
                expected = (1.0 - g) * x + g * wet_ref
                drive = {"tubeDrive" if device == "tube_R" else "transTolerance": f"{100 * c:g}"}
                for mode in args.modes:
                    settings = dict(NEUTRAL, modelMode=MODE_NAMES[mode], **stage_settings, **drive)
                    out, reported = run_plugin(host, bundle, wav_in, wav_out, settings)
                    if reported != latency:
                        raise RuntimeError(f"latency {reported} in mode {mode}, {latency} on the dry path")
                    out = aligned(out, latency, n)
                    wet = (out - (1.0 - g) * dry) / g
                    r = dict(mode=mode, stage=stage, c=c, g=g, normaliser=normaliser,
                             esr_out=esr(out, expected, whole), esr_wet=esr(wet, wet_ref, whole),
                             esr_wet_in_band=esr(in_band(wet), in_band(wet_ref), whole), esr_vs_network=None,
                             esr_wet_levels=[esr(wet, wet_ref, span) for span in spans])
                    net = y_net.get(LSTM_HIDDEN.get(mode))
                    if net is not None:
                        r["esr_vs_network"] = esr(wet, normaliser * net[ci], whole)
                    results.append(r)
                    print(f"mode {mode} {stage} c={c:g}: ESR out {pct(r['esr_out'])}, wet {pct(r['esr_wet'])}, "
                          f"in band {pct(r['esr_wet_in_band'])}, vs network "
                          f"{'-' if r['esr_vs_network'] is None else pct(r['esr_vs_network'])} "
                          f"({', '.join(pct(v) for v in r['esr_wet_levels'])})", flush=True)

    results.sort(key=lambda r: (r["mode"], list(STAGES).index(r["stage"]), r["c"]))
    text = markdown(results, floor, lag, args)
    print()
    print(text)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(dict(floor=floor, lag=lag, latency=latency, results=results), f, indent=1)
    if args.write_report:
        write_report_section(text)


if __name__ == "__main__":
    main()
