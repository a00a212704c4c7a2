#!/usr/bin/python3
"""The built plug-in at the hottest levels its chain can present to the networks.

Input trim +24 dB, tube drive and transformer tolerance at 100 %, the clipper
and the filters bypassed, both modelled stages in: the networks then see far
more than the programme they were trained on. Each mode renders a sustained
low note and a band-limited noise burst at -6 dBFS peak through the built
VST3 bundle (`quillmere-host process`, 4x oversampling), and the report gives
per mode the output's peak, its RMS and its mean (a DC offset), against the
Standard mode, which computes the reference's own curves and cannot explode.

    tools/models/hot_levels.py --build build/release [--write-report]
"""
import argparse
import os
import sys
import tempfile

import numpy as np
from scipy import signal
from scipy.io import wavfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from plugin_fidelity import MODE_NAMES, NEUTRAL, RATE, ROOT, run_plugin, write_report_section  # noqa: E402

REPORT_HEADING = "## The plug-in at the hottest levels"
PEAK_DB = -6.0
SECONDS = 1.0
LEAD_IN_SECONDS = 0.25  # left out: ramps and filter states
HOT = dict(NEUTRAL, inputTrim="24", tubeBypass="off", transBypass="off", tubeDrive="100", transTolerance="100")
PATTERNS = {"A": "off", "B": "on"}


def signals():
    """name -> mono test signal at RATE, PEAK_DB peak."""
    n = int(SECONDS * RATE)
    t = np.arange(n) / RATE
    rng = np.random.default_rng(9009)
    noise = signal.sosfilt(signal.butter(2, [40.0, 8000.0], btype="band", fs=RATE, output="sos"),
                           rng.standard_normal(n))
    out = {"low note 70 Hz": np.sin(2 * np.pi * 70.0 * t), "noise 40 Hz - 8 kHz": noise}
    fade = int(0.01 * RATE)
    ramp = 0.5 - 0.5 * np.cos(np.linspace(0, np.pi, fade))
    for x in out.values():
        x *= 10 ** (PEAK_DB / 20) / np.max(np.abs(x))
        x[:fade] *= ramp
    return out


def db(v):
    return 20 * np.log10(max(abs(v), 1e-12))


def measure(host, bundle):
    rows = []
    with tempfile.TemporaryDirectory(prefix="quillmere-hot-") as work:
        wav_in, wav_out = os.path.join(work, "in.wav"), os.path.join(work, "out.wav")
        for name, x in signals().items():
            wavfile.write(wav_in, RATE, x.astype(np.float32))
            for pattern, flag in PATTERNS.items():
                for mode in sorted(MODE_NAMES):
                    y, latency = run_plugin(host, bundle, wav_in, wav_out,
                                            dict(HOT, modelMode=MODE_NAMES[mode], transPattern=flag))
                    y = y[latency + int(LEAD_IN_SECONDS * RATE):]
                    rows.append(dict(signal=name, pattern=pattern, mode=mode, peak=db(np.max(np.abs(y))),
                                     rms=db(np.sqrt(np.mean(y * y))), mean=db(np.mean(y))))
                    r = rows[-1]
                    print(f"{name}, pattern {pattern}, {MODE_NAMES[mode]}: peak {r['peak']:.1f} dBFS, "
                          f"RMS {r['rms']:.1f} dBFS, mean {r['mean']:.1f} dBFS", flush=True)
    return rows


def markdown(rows):
    lines = [REPORT_HEADING, "",
             "Written by `hot_levels.py`: input trim +24 dB, drive and tolerance 100 %, clipper and filters "
             f"bypassed, both stages in, 4x; a sustained 70 Hz note and band-limited noise at {PEAK_DB:g} dBFS "
             "peak into the plug-in. Peak, RMS and mean (DC) of the output in dBFS, the first "
             f"{LEAD_IN_SECONDS:g} s left out; Standard runs the reference's own curves.", "",
             "| signal | pattern | mode | peak | RMS | mean | RMS vs Standard |", "|---|---|---|---|---|---|---|"]
    standard = {(r["signal"], r["pattern"]): r for r in rows if r["mode"] == 0}
    for r in rows:
        s = standard[(r["signal"], r["pattern"])]
        lines.append(f"| {r['signal']} | {r['pattern']} | {MODE_NAMES[r['mode']]} | {r['peak']:.1f} | "
                     f"{r['rms']:.1f} | {r['mean']:.1f} | {r['rms'] - s['rms']:+.1f} dB |")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"), help="a Release build tree")
    parser.add_argument("--write-report", action="store_true", help=f'replace "{REPORT_HEADING[3:]}" in REPORT.md')
    args = parser.parse_args()
    host = os.path.join(args.build, "tools", "host", "quillmere-host_artefacts", "Release", "quillmere-host")
    bundle = os.path.join(args.build, "source", "processor", "Quillmere_artefacts", "Release", "VST3",
                          "VRM-770 Quillmere.vst3")
    text = markdown(measure(host, bundle))
    print()
    print(text)
    if args.write_report:
        write_report_section(text, REPORT_HEADING)


if __name__ == "__main__":
    main()
