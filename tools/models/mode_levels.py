#!/usr/bin/python3
"""Output level of every model mode against "Standard", through the built plug-in.

Pink noise (its own seed) at each input level goes through the built VST3
bundle with `quillmere-host process` at 2x oversampling, default settings but
for the tube (in; bypassed by default), the wow (off) and the clipper (out,
so that it cannot hide a louder mode),
at each tube drive and transformer tolerance, with both transformer patterns.
Prints, per setting, each mode's RMS level less that of "Standard" in dB, and
the largest difference.

    tools/models/mode_levels.py --build build/release [--levels -18 -6] [--json FILE]
"""
import argparse
import json
import os
import sys
import tempfile

import numpy as np
from scipy.io import wavfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from plugin_fidelity import MODE_NAMES, RATE, run_plugin  # noqa: E402

SEED = 7007
SECONDS = 1.5
SKIP_SECONDS = 0.5  # mix ramps, latency and network states


def pink_noise(rms_db, seed=SEED):
    """Pink noise (1/f power between 20 Hz and 20 kHz) at rms_db dBFS RMS."""
    rng = np.random.default_rng(seed)
    n = int(SECONDS * RATE)
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    keep = (f >= 20.0) & (f <= 20000.0)
    spectrum[~keep] = 0.0
    spectrum[keep] /= np.sqrt(f[keep])
    x = np.fft.irfft(spectrum, n)
    return x * 10 ** (rms_db / 20) / np.sqrt(np.mean(x ** 2))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.dirname(HERE)), "build", "release"))
    parser.add_argument("--levels", type=float, nargs="+", default=[-18.0])
    parser.add_argument("--settings", type=float, nargs="+", default=[0.0, 50.0, 100.0],
                        help="tube drive and transformer tolerance values, in %% (every pair is measured)")
    parser.add_argument("--json", help="also write the figures to this file")
    args = parser.parse_args()
    host = os.path.join(args.build, "tools", "host", "quillmere-host_artefacts", "Release", "quillmere-host")
    bundle = os.path.join(args.build, "source", "processor", "Quillmere_artefacts", "Release", "VST3",
                          "VRM-770 Quillmere.vst3")
    skip = int(SKIP_SECONDS * RATE)
    rows = []
    with tempfile.TemporaryDirectory(prefix="quillmere-levels-") as work:
        wav_in, wav_out = os.path.join(work, "in.wav"), os.path.join(work, "out.wav")
        for level in args.levels:
            wavfile.write(wav_in, RATE, pink_noise(level).astype(np.float32))
            for pattern in ("off", "on"):
                for drive in args.settings:
                    for tolerance in args.settings:
                        settings = {"oversample": "2x", "amplitudeLfo": "0", "clipBypass": "on", "tubeBypass": "off",
                                    "transPattern": pattern, "tubeDrive": f"{drive:g}",
                                    "transTolerance": f"{tolerance:g}"}
                        db = {}
                        for mode, name in MODE_NAMES.items():
                            y, latency = run_plugin(host, bundle, wav_in, wav_out, dict(settings, modelMode=name))
                            db[name] = 10 * np.log10(np.mean(y[skip + latency:] ** 2) + 1e-30)
                        diff = {name: db[name] - db["Standard"] for name in db if name != "Standard"}
                        rows.append(dict(level=level, pattern="B" if pattern == "on" else "A", drive=drive,
                                         tolerance=tolerance, standard=db["Standard"], against_standard=diff))
                        print(f"{level:+5.0f} dBFS, pattern {rows[-1]['pattern']}, drive {drive:3.0f}, tolerance "
                              f"{tolerance:3.0f}: Standard {db['Standard']:6.2f} dBFS; "
                              + ", ".join(f"{name} {d:+.2f}" for name, d in diff.items()), flush=True)
    worst = max(rows, key=lambda r: max(abs(v) for v in r["against_standard"].values()))
    mode, d = max(worst["against_standard"].items(), key=lambda kv: abs(kv[1]))
    print(f"largest difference: {mode} {d:+.2f} dB at {worst['level']:+.0f} dBFS, pattern {worst['pattern']}, "
          f"drive {worst['drive']:g}, tolerance {worst['tolerance']:g}")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(rows, f, indent=1)


if __name__ == "__main__":
    main()
