"""Reference analog model of the tube stage and the two transformer patterns.

Everything here is plain numpy/scipy, deterministic and explicit (no implicit
solver), run at FS = 192 kHz (4 x 48 kHz), the oversampled rate the networks
are trained for. Signals are arrays of shape (segments, samples) in circuit
units, i.e. the plug-in's sample divided by its reference gain; the
conditioning value c (drive for the tube, tolerance for the transformer) is one
number in [0, 1] per segment. README.md beside this file gives the equations.
"""
import numpy as np
from scipy import signal

FS = 192000.0

# Filter corners shared with filter_coefficients.json: the chain reads the same
# numbers, so the networks learn the circuit the rest of the plug-in assumes.
TUBE_LPF = (37951.57223428862, 1.1986276677578838)
TUBE_HPF = (5.46875, 1.222336718749999)
XFMR_HPF_A = (5.0, 1.2549249999999987)
XFMR_HPF_B = (6.25, 1.1)

TUBE_GAIN_DB = (-22.0, 22.0)
TRANS_GAIN_DB = (-24.0, 24.0)

TUBE = dict(
    bias=0.25,          # quiescent operating-point offset of the shaper (even harmonics)
    bias_shift=0.2,     # extra offset at full rectified drive
    bias_tau=0.005,     # seconds; time constant of the rectified-signal bias follower
)

TRANSFORMERS = {
    "A": dict(offset_db=0.0, asym=0.05, depth=0.9, flux_hz=80.0, hyst_width=0.03, hyst_mix=0.3,
              leak_hz=45000.0, leak_q=0.6, hpf=XFMR_HPF_A),
    "B": dict(offset_db=6.0, asym=0.25, depth=1.0, flux_hz=80.0, hyst_width=0.05, hyst_mix=0.4,
              leak_hz=32000.0, leak_q=0.75, hpf=XFMR_HPF_B),
}


def biquad(kind, fc, q, fs=FS):
    """Second-order low- or high-pass by the bilinear transform with pre-warping."""
    w0 = 2.0 * np.pi * fc / fs
    alpha = np.sin(w0) / (2.0 * q)
    cw = np.cos(w0)
    if kind == "lpf":
        b = np.array([(1 - cw) / 2, 1 - cw, (1 - cw) / 2])
    else:
        b = np.array([(1 + cw) / 2, -(1 + cw), (1 + cw) / 2])
    a = np.array([1 + alpha, -2 * cw, 1 - alpha])
    return b / a[0], a / a[0]


def one_pole(x, fc=None, tau=None, fs=FS):
    """Unity-DC-gain one-pole low-pass (a leaky integrator), along the last axis."""
    if tau is None:
        tau = 1.0 / (2.0 * np.pi * fc)
    p = np.exp(-1.0 / (tau * fs))
    return signal.lfilter([1.0 - p], [1.0, -p], x, axis=-1)


def gain_for(c, gain_range):
    lo, hi = gain_range
    return 10.0 ** ((lo + (hi - lo) * np.asarray(c, dtype=np.float64)) / 20.0)


def triode(v, bias):
    """Asymmetric saturation with unity slope at the origin and f(0) = 0.

    Positive swings saturate at 1 / (1 + tanh bias), negative ones at
    -1 / (1 - tanh bias): the asymmetry gives the even harmonics.
    """
    tb = np.tanh(bias)
    return (np.tanh(v + bias) - tb) / (1.0 - tb * tb)


def magnetising_excess(phi, asym):
    """Magnetising current beyond the linear part: zero value and slope at 0,
    growing with the square (asymmetry) and cube of the flux, then linearly
    once the core saturates."""
    return phi - triode(phi, asym)


def tube(x, c):
    x = np.atleast_2d(np.asarray(x, dtype=np.float64))
    g = gain_for(c, TUBE_GAIN_DB).reshape(-1, 1)
    b, a = biquad("hpf", *TUBE_HPF)
    v = g * signal.lfilter(b, a, x, axis=-1)
    env = one_pole(np.abs(v), tau=TUBE["bias_tau"])
    bias = TUBE["bias"] + TUBE["bias_shift"] * np.tanh(env)
    y = triode(v, bias) / g
    b, a = biquad("lpf", *TUBE_LPF)
    return signal.lfilter(b, a, y, axis=-1)


def smooth_play(phi, width):
    """Rate-independent lag of the flux (a play operator with a tanh edge, so
    the loop is smooth): p follows phi at most `width` behind and sticks
    while phi turns round."""
    p = np.zeros(phi.shape[0])
    out = np.empty_like(phi)
    for n in range(phi.shape[1]):
        col = phi[:, n]
        p = col - width * np.tanh((col - p) / width)
        out[:, n] = p
    return out


def transformer(x, c, pattern):
    prm = TRANSFORMERS[pattern]
    x = np.atleast_2d(np.asarray(x, dtype=np.float64))
    k = gain_for(c, TRANS_GAIN_DB).reshape(-1, 1) * 10.0 ** (prm["offset_db"] / 20.0)
    b, a = biquad("hpf", *prm["hpf"])
    xh = signal.lfilter(b, a, x, axis=-1)
    phi = k * one_pole(xh, fc=prm["flux_hz"])
    lagged = smooth_play(phi, prm["hyst_width"])
    phi_m = (1.0 - prm["hyst_mix"]) * phi + prm["hyst_mix"] * lagged
    y = xh - prm["depth"] * magnetising_excess(phi_m, prm["asym"]) / k
    b, a = biquad("lpf", prm["leak_hz"], prm["leak_q"])
    return signal.lfilter(b, a, y, axis=-1)


def device(name):
    """name: 'tube_R', 'trans_A' or 'trans_B' -> f(x, c)."""
    if name == "tube_R":
        return tube
    pattern = name[-1]
    return lambda x, c: transformer(x, c, pattern)


# Static transfer: the memoryless part at a held input level, filters left
# out, the tube bias where a held tone of that peak puts it and the
# transformer flux at its centre (no lag).
def tube_static(x, gain_db):
    """The tube at the operating point a held sine of peak |x| settles at: the
    bias follower holds the mean rectified drive, 2/pi of the peak. The bias
    at rest alone (a = 0.25 at every level) would lose about 1 dB more than
    the model on programme at full drive; this curve stays within 0.3 dB of
    it on pink noise from -30 to 0 dBFS at every drive. Still 0 with slope 1
    at 0 (T_a(0) = 0 for every a)."""
    g = 10.0 ** (gain_db / 20.0)
    v = g * np.asarray(x, dtype=np.float64)
    bias = TUBE["bias"] + TUBE["bias_shift"] * np.tanh((2.0 / np.pi) * np.abs(v))
    return triode(v, bias) / g


# The flux a memoryless curve can stand for. The core sees the leaky integral
# of the input, which falls as 1/f above flux_hz: a tone at 400 Hz reaches
# 1/|1 + j 400/80| (about a fifth) of the flux the same level would reach at
# DC. Taken at that frequency, the curve loses as much level on broadband
# programme (pink noise, -30 to 0 dBFS, every tolerance) as the full model
# does, within 0.6 dB; taken at DC it would lose up to 20 dB more, and a
# curve and a network of the same stage would not agree in level.
STATIC_FLUX_HZ = 400.0


def transformer_static(x, gain_db, pattern):
    prm = TRANSFORMERS[pattern]
    k = 10.0 ** ((gain_db + prm["offset_db"]) / 20.0)
    flux = k / np.hypot(1.0, STATIC_FLUX_HZ / prm["flux_hz"])
    return x - prm["depth"] * magnetising_excess(flux * x, prm["asym"]) / k


def static(name, x, gain_db):
    if name == "tube_R":
        return tube_static(x, gain_db)
    return transformer_static(x, gain_db, name[-1])
