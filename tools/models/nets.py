"""The two network families in torch, laid out exactly as the plug-in runs them,
and their JSON documents.

LSTM: one torch LSTM layer (gate blocks input, forget, cell candidate, output,
as torch stores them) and a linear layer of one output; state dict names are
the document keys.

FiLM: dilated causal convolutions with kernel 3 (tap 2 is the newest sample),
tanh of gamma * conv + beta, the skip sum of the modulated activations feeding
a linear head, a 1x1 projection of the (audio, conditioning) input added after
layer 0 and each later layer's input added to its output.
"""
import json
import math

import numpy as np
import torch
from torch import nn
import torch.nn.functional as F

NORM = {"tube_R": 0.7943282127380371, "trans_A": 1.0221350193023682, "trans_B": 1.3460643291473389}
GAIN_DB = {"tube_R": (-22.0, 22.0), "trans_A": (-24.0, 24.0), "trans_B": (-24.0, 24.0)}
DEVICES = ("tube_R", "trans_A", "trans_B")
LSTM_SUFFIX = {32: "", 64: "_64", 96: "_96"}
FILM_SHAPES = {16: (16, 10, ""), 24: (24, 20, "_plus"), 8: (8, 10, "_10L8ch")}


class LstmNet(nn.Module):
    def __init__(self, hidden, inputs=2):
        super().__init__()
        self.lstm = nn.LSTM(inputs, hidden, batch_first=True)
        self.linear = nn.Linear(hidden, 1)
        with torch.no_grad():
            self.linear.weight.mul_(0.1)
            self.linear.bias.zero_()
            # Forget gate starts open so that slow dynamics are reachable early.
            self.lstm.bias_ih_l0[hidden:2 * hidden].fill_(1.0)

    def forward(self, u, c=None, state=None):
        """u (B, T); c (B,) or (B, T) or None for the one-input model -> (B, T)."""
        if c is None:
            inp = u.unsqueeze(-1)
        else:
            if c.dim() == 1:
                c = c.unsqueeze(1).expand_as(u)
            inp = torch.stack([u, c], dim=-1)
        h, state = self.lstm(inp, state)
        return self.linear(h).squeeze(-1), state

    @torch.no_grad()
    def pin_silence(self):
        """Makes the zero state an exact fixed point for silent input at every
        conditioning value, with zero output there: the cell-candidate gate
        gets no bias and does not read the conditioning lane, and the head has
        no bias. With u = 0 and h = c = 0 the candidate is tanh(0) = 0, so the
        cell and h stay exactly 0 whatever the other gates do, and the output
        is exactly 0 in any arithmetic with tanh(0) = 0. Applied after every
        optimiser step (a projection), so training keeps the property."""
        hidden = self.lstm.hidden_size
        cand = slice(2 * hidden, 3 * hidden)
        self.lstm.bias_ih_l0[cand] = 0.0
        self.lstm.bias_hh_l0[cand] = 0.0
        if self.lstm.input_size > 1:
            self.lstm.weight_ih_l0[cand, 1:] = 0.0
        self.linear.bias.zero_()


class FilmNet(nn.Module):
    def __init__(self, channels, layers):
        super().__init__()
        self.channels = channels
        self.layers = layers
        self.dilations = [2 ** (i % 10) for i in range(layers)]
        self.convs = nn.ModuleList(
            nn.Conv1d(2 if i == 0 else channels, channels, 3, dilation=d) for i, d in enumerate(self.dilations))
        self.res_proj = nn.Conv1d(2, channels, 1)
        self.film = nn.Linear(1, 2 * channels * layers)
        self.linear = nn.Linear(channels, 1)
        with torch.no_grad():
            self.film.weight.mul_(0.1)
            bias = torch.zeros(layers, 2, channels)
            bias[:, 0, :] = 1.0  # gamma starts at 1, beta at 0
            self.film.bias.copy_(bias.reshape(-1))
            self.linear.weight.mul_(0.1)
            self.linear.bias.zero_()

    @property
    def receptive_field(self):
        return 1 + 2 * sum(self.dilations)

    def forward(self, u, c):
        """u (B, T); c (B,) for one value per sequence or (B, T) per sample -> (B, T)."""
        return self.linear(self.skip_sum(u, c).transpose(1, 2)).squeeze(-1)

    def skip_sum(self, u, c):
        """What the head reads: the sum of every layer's activation, (B, C, T)."""
        per_sample = c.dim() == 2
        cs = c if per_sample else c.unsqueeze(1).expand_as(u)
        x0 = torch.stack([u, cs], dim=1)
        if per_sample:
            p = self.film(c.unsqueeze(-1))  # (B, T, 2CL)
            p = p.view(u.shape[0], u.shape[1], self.layers, 2, self.channels).permute(2, 3, 0, 4, 1)
        else:
            p = self.film(c.unsqueeze(-1)).view(u.shape[0], self.layers, 2, self.channels)
            p = p.permute(1, 2, 0, 3).unsqueeze(-1)
        x = x0
        skip = 0.0
        for i, (conv, d) in enumerate(zip(self.convs, self.dilations)):
            h = conv(F.pad(x, (2 * d, 0)))
            a = torch.tanh(p[i, 0] * h + p[i, 1])
            skip = skip + a
            x = a + (self.res_proj(x0) if i == 0 else x)
        return skip

    def rest_state(self):
        """Per layer, the convolution output k_l and the activation of the net
        held at silent input long enough for every history to fill, in float64,
        assuming the conditioning lane reaches nothing but the FiLM generator
        (see pin_silence); also the head output there."""
        f64 = lambda t: t.detach().double()  # noqa: E731
        x = torch.zeros(2, dtype=torch.float64)
        skip = torch.zeros(self.channels, dtype=torch.float64)
        gw = f64(self.film.weight[:, 0]).view(self.layers, 2, self.channels)
        gb = f64(self.film.bias).view(self.layers, 2, self.channels)
        ks = []
        for i, conv in enumerate(self.convs):
            k = f64(conv.weight).sum(dim=2) @ x + f64(conv.bias)
            ks.append(k)
            # gamma(c) k + beta(c) with the beta slope tied to -gamma slope * k: no c left.
            a = torch.tanh(gb[i, 0] * k + gb[i, 1])
            skip = skip + a
            x = a + (f64(self.res_proj.bias) if i == 0 else x)
        head = f64(self.linear.weight[0]) @ skip + f64(self.linear.bias[0])
        return ks, head

    @torch.no_grad()
    def pin_silence(self):
        """Makes the net's output at silent input zero at every conditioning
        value once its histories are full. The conditioning lane of the input
        pairs is cut from the first convolution and the residual projection,
        so at silence every layer's convolution output k_l is a constant; the
        generator's beta slope is tied to minus its gamma slope times k_l, so
        gamma(c) k_l + beta(c) no longer depends on c; the head bias then
        cancels the one constant left. The conditioning still scales every
        layer's deviation from its rest point (gamma). Exact in real
        arithmetic; in float the rest point moves with c by rounding only.
        Applied after every optimiser step (a projection)."""
        self.convs[0].weight[:, 1, :] = 0.0
        self.res_proj.weight[:, 1, :] = 0.0
        ks, _ = self.rest_state()
        w = self.film.weight.view(self.layers, 2, self.channels)
        for i, k in enumerate(ks):
            w[i, 1] = (-w[i, 0].double() * k).float()
        _, head = self.rest_state()
        self.linear.bias -= head.float()


# ---------------------------------------------------------------- rest output

# A document's rest table: the network's raw output for silent input once at
# rest, at REST_POINTS conditioning values evenly over [0, 1] (one value for
# the one-input model). The plug-in subtracts it, linearly interpolated at the
# block's conditioning value, so silence in gives silence out for a network
# that rests at a constant of its own. Linear interpolation over 1025 points
# is within about 1e-8 of the curve for every shipped network.
REST_POINTS = 1025


# Samples of silence the plug-in's warm-up runs an LSTM for at c = 0 (its
# conditioning lane reads zero then), and samples it is run for at each
# conditioning value after that before Newton's method takes over.
WARM_UP_STEPS = 8192
SETTLE_STEPS = 6000


def _lstm_rest(net, conditioned, cs):
    """Float64 fixed points of the LSTM for silent input, by Newton's method,
    at the conditioning values cs. With u = 0 and a fixed state, the cell
    obeys c = f c + i g, so at rest c = i g / (1 - f) and h = o tanh(c): a
    fixed point in h alone. A network may have more than one, so each
    value's Newton starts where the running network gets to: from the rest
    the plug-in's warm-up leaves (silence at c = 0), run on silence at the
    value (at every fourth value; the others start from the nearest of
    those). Following one branch up from c = 0 instead can end on a fixed
    point the network never reaches, and the table is then off by a constant."""
    hidden = net.lstm.hidden_size
    w_ih = net.lstm.weight_ih_l0.detach().double()
    w_hh = net.lstm.weight_hh_l0.detach().double()
    bias = (net.lstm.bias_ih_l0 + net.lstm.bias_hh_l0).detach().double()
    w_out = net.linear.weight.detach().double()[0]
    b_out = float(net.linear.bias.detach().double()[0])
    cs = torch.as_tensor(np.asarray(cs if conditioned else [0.0]), dtype=torch.float64)
    blocks = [w_hh[k * hidden:(k + 1) * hidden] for k in range(4)]

    def residual_and_jacobian(h):
        z = h @ w_hh.T + bias + (cs[:, None] * w_ih[:, 1] if conditioned else 0.0)
        i, f = torch.sigmoid(z[:, :hidden]), torch.sigmoid(z[:, hidden:2 * hidden])
        g, o = torch.tanh(z[:, 2 * hidden:3 * hidden]), torch.sigmoid(z[:, 3 * hidden:])
        cell = i * g / (1.0 - f)
        t = torch.tanh(cell)
        r = o * t - h
        dcell = o * (1.0 - t * t)
        # d(o tanh(cell))/dz per gate, then through z = W h: one (H, H) matrix per value.
        di = dcell * i * (1.0 - i) * g / (1.0 - f)
        df = dcell * i * g * f / (1.0 - f)
        dg = dcell * i * (1.0 - g * g) / (1.0 - f)
        do = o * (1.0 - o) * t
        jac = sum(d[:, :, None] * w[None] for d, w in zip((di, df, dg, do), blocks))
        return r, jac - torch.eye(hidden, dtype=torch.float64)

    with torch.no_grad():
        inputs = net.lstm.input_size
        _, warm = net.lstm(torch.zeros(1, WARM_UP_STEPS, inputs))
        coarse = cs[::4] if len(cs) > 4 else cs
        x = torch.zeros(len(coarse), SETTLE_STEPS, inputs)
        if conditioned:
            x[:, :, 1] = coarse.float()[:, None]
        states, _ = net.lstm(x, tuple(s.expand(-1, len(coarse), -1).contiguous() for s in warm))
        settled = states[:, -1].double()
        nearest = torch.clamp(torch.round(torch.arange(len(cs)) / 4.0).long(), max=len(coarse) - 1) \
            if len(cs) > 4 else torch.arange(len(cs))
        h = settled[nearest]
    for _ in range(40):
        r, jac = residual_and_jacobian(h)
        if float(r.abs().max()) < 1e-14:
            break
        h = h - torch.linalg.solve(jac, r.unsqueeze(-1)).squeeze(-1)
    r, _ = residual_and_jacobian(h)
    if not bool(torch.isfinite(h).all()) or float(r.abs().max()) > 1e-10:
        raise ValueError("the LSTM's rest point did not converge")
    return (h @ w_out + b_out).numpy()


def _film_rest(net, cs):
    """Closed form of the FiLM net's head output for silent input once every
    history is full: each layer's input is then constant, so its convolution
    output is the tap sum of its weights times that constant plus the bias."""
    f64 = lambda t: t.detach().double()  # noqa: E731
    cs = torch.as_tensor(cs, dtype=torch.float64)
    x0 = torch.stack([torch.zeros_like(cs), cs], dim=1)  # (P, 2): the input pair at silence
    p = (cs[:, None] * f64(net.film.weight[:, 0]) + f64(net.film.bias)).view(len(cs), net.layers, 2, net.channels)
    skip = torch.zeros(len(cs), net.channels, dtype=torch.float64)
    x = x0
    for i, conv in enumerate(net.convs):
        k = x @ f64(conv.weight).sum(dim=2).T + f64(conv.bias)
        a = torch.tanh(p[:, i, 0] * k + p[:, i, 1])
        skip = skip + a
        x = a + ((x0 @ f64(net.res_proj.weight)[:, :, 0].T + f64(net.res_proj.bias)) if i == 0 else x)
    return (skip @ f64(net.linear.weight[0]) + f64(net.linear.bias[0])).numpy()


def rest_table(net, conditioned=True, points=REST_POINTS):
    """The rest table of a network (see REST_POINTS), float64 values."""
    if isinstance(net, FilmNet):
        return _film_rest(net, np.linspace(0.0, 1.0, points))
    return _lstm_rest(net, conditioned, np.linspace(0.0, 1.0, points))


# ---------------------------------------------------------------- documents

def _short(v):
    """The shortest decimal that reads back as the same float32 value."""
    f = np.float32(v)
    if not np.isfinite(f):
        raise ValueError("refusing to export a non-finite value")
    s = float(np.format_float_scientific(f, unique=True))
    if np.float32(s) != f:
        s = float(f)
    return s


def to_lists(t):
    a = t.detach().cpu().numpy()
    if not np.all(np.isfinite(a)):
        raise ValueError("refusing to export NaN or infinity")
    if a.ndim == 0:
        return _short(a)
    return np.vectorize(_short, otypes=[object])(a).tolist()


def lstm_document(net, metadata):
    sd = net.state_dict()
    doc = {k: to_lists(sd[k]) for k in ("lstm.weight_ih_l0", "lstm.weight_hh_l0", "lstm.bias_ih_l0",
                                        "lstm.bias_hh_l0", "linear.weight", "linear.bias")}
    doc["__metadata__"] = metadata
    return doc


def film_document(net, metadata):
    doc = {}
    for i, conv in enumerate(net.convs):
        doc[f"conv{i}.weight"] = to_lists(conv.weight)
        doc[f"conv{i}.bias"] = to_lists(conv.bias)
    doc["res_proj.weight"] = to_lists(net.res_proj.weight)
    doc["res_proj.bias"] = to_lists(net.res_proj.bias)
    doc["film.weight"] = to_lists(net.film.weight)
    doc["film.bias"] = to_lists(net.film.bias)
    doc["linear.weight"] = to_lists(net.linear.weight)
    doc["linear.bias"] = to_lists(net.linear.bias)
    doc["__metadata__"] = metadata
    return doc


def load_lstm_document(net, doc):
    sd = {k: torch.tensor(doc[k], dtype=torch.float32) for k in (
        "lstm.weight_ih_l0", "lstm.weight_hh_l0", "lstm.bias_ih_l0", "lstm.bias_hh_l0", "linear.weight", "linear.bias")}
    net.load_state_dict(sd)


def load_film_document(net, doc):
    with torch.no_grad():
        for i, conv in enumerate(net.convs):
            conv.weight.copy_(torch.tensor(doc[f"conv{i}.weight"]))
            conv.bias.copy_(torch.tensor(doc[f"conv{i}.bias"]))
        net.res_proj.weight.copy_(torch.tensor(doc["res_proj.weight"]))
        net.res_proj.bias.copy_(torch.tensor(doc["res_proj.bias"]))
        net.film.weight.copy_(torch.tensor(doc["film.weight"]))
        net.film.bias.copy_(torch.tensor(doc["film.bias"]))
        net.linear.weight.copy_(torch.tensor(doc["linear.weight"]))
        net.linear.bias.copy_(torch.tensor(doc["linear.bias"]))


def widen_lstm(small, hidden, seed=0):
    """A wider LSTM that computes exactly what `small` computes: the first
    units are the small net's, the new units get small random input weights
    and read the old units, but nothing reads them yet (zero output and
    recurrent weights towards the old units), so training can take them up."""
    h0 = small.lstm.hidden_size
    inputs = small.lstm.input_size
    big = LstmNet(hidden, inputs)
    gen = torch.Generator().manual_seed(seed)
    with torch.no_grad():
        w_ih = 0.05 * torch.randn(4 * hidden, inputs, generator=gen)
        w_hh = 0.05 * torch.randn(4 * hidden, hidden, generator=gen)
        b_ih = torch.zeros(4 * hidden)
        b_hh = torch.zeros(4 * hidden)
        for g in range(4):
            old = slice(g * h0, (g + 1) * h0)
            new = slice(g * hidden, g * hidden + h0)
            w_ih[new] = small.lstm.weight_ih_l0[old]
            w_hh[new, :h0] = small.lstm.weight_hh_l0[old]
            w_hh[new, h0:] = 0.0
            b_ih[new] = small.lstm.bias_ih_l0[old]
            b_hh[new] = small.lstm.bias_hh_l0[old]
        b_ih[hidden + h0:2 * hidden] = 1.0  # forget gates of the new units start open
        big.lstm.weight_ih_l0.copy_(w_ih)
        big.lstm.weight_hh_l0.copy_(w_hh)
        big.lstm.bias_ih_l0.copy_(b_ih)
        big.lstm.bias_hh_l0.copy_(b_hh)
        big.linear.weight.zero_()
        big.linear.weight[0, :h0] = small.linear.weight[0]
        big.linear.bias.copy_(small.linear.bias)
    return big


def widen_film(small, channels, layers, seed=0):
    """A wider and (or) deeper FiLM net that computes exactly what `small`
    computes. The first channels of the first layers are the small net's;
    the new channels of those layers start from a fresh net's weights and
    read the old ones, but no old channel and not the head reads them yet
    (zero weights). In the new layers the old channels are idle: their
    generator rows are zero, so gamma = beta = 0 and tanh(0 * conv + 0) = 0
    adds nothing to the skip sum or the residual stream, while their
    convolutions keep random weights, so the gradient on gamma is not zero
    and they can start. The new channels of the new layers run from the
    start (gamma = 1, beta = 0), read by nothing but the new channels after
    them and the head's zero weights, so that a refitted head (--refit-head)
    has their activations to read."""
    c0, l0 = small.channels, small.layers
    if channels < c0 or layers < l0 or small.dilations != [2 ** (i % 10) for i in range(l0)]:
        raise ValueError("can only widen to at least as many channels and layers")
    torch.manual_seed(seed)
    big = FilmNet(channels, layers)
    with torch.no_grad():
        for i in range(l0):
            w = big.convs[i].weight
            w[:c0] = 0.0
            w[:c0, :small.convs[i].weight.shape[1]] = small.convs[i].weight
            big.convs[i].bias[:c0] = small.convs[i].bias
        big.res_proj.weight[:c0] = small.res_proj.weight
        big.res_proj.bias[:c0] = small.res_proj.bias
        fw = big.film.weight.view(layers, 2, channels)
        fb = big.film.bias.view(layers, 2, channels)
        fw[:l0, :, :c0] = small.film.weight.view(l0, 2, c0)
        fb[:l0, :, :c0] = small.film.bias.view(l0, 2, c0)
        fw[l0:] = 0.0
        fb[l0:] = 0.0
        fb[l0:, 0, c0:] = 1.0
        big.linear.weight.zero_()
        big.linear.weight[0, :c0] = small.linear.weight[0]
        big.linear.bias.copy_(small.linear.bias)
    return big


def held_masks(spec, net, info):
    """For a network widened from a smaller one (its training record says from
    what), the entries that carry the smaller network's function, per
    parameter name: training first moves the other entries alone. None when
    the network was not widened."""
    if spec.kind == "lstm":
        h0 = int(info.get("held_units") or 0)
        if not h0:
            return None
        hidden = net.lstm.hidden_size
        rows = torch.zeros(4 * hidden, dtype=torch.bool)
        for gate in range(4):
            rows[gate * hidden:gate * hidden + h0] = True
        masks = {}
        for name, p in net.named_parameters():
            m = torch.zeros_like(p, dtype=torch.bool)
            if name.startswith("lstm."):
                m[rows] = True
            elif name == "linear.weight":
                m[0, :h0] = True
            else:
                m[...] = True
            masks[name] = m
        return masks
    shape = info.get("held_shape")
    if not shape:
        return None
    c0, l0 = int(shape[0]), int(shape[1])
    masks = {name: torch.zeros_like(p, dtype=torch.bool) for name, p in net.named_parameters()}
    for i in range(l0):
        masks[f"convs.{i}.weight"][:c0] = True
        masks[f"convs.{i}.bias"][:c0] = True
    masks["res_proj.weight"][:c0] = True
    masks["res_proj.bias"][:c0] = True
    masks["film.weight"].view(net.layers, 2, net.channels)[:l0, :, :c0] = True
    masks["film.bias"].view(net.layers, 2, net.channels)[:l0, :, :c0] = True
    masks["linear.weight"][0, :c0] = True
    masks["linear.bias"][...] = True
    return masks


def load_network(spec, doc):
    """The catalogue entry's network with the document's weights; the entry
    takes the document's form (a document with "residual": false is a plain
    network)."""
    spec.plain = spec.name == "default" or doc.get("__metadata__", {}).get("residual") is False
    net = spec.build()
    (load_lstm_document if spec.kind == "lstm" else load_film_document)(net, doc)
    return net


def write_json(path, doc):
    text = json.dumps(doc, allow_nan=False, separators=(",", ":"))
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
        f.write("\n")


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


# ---------------------------------------------------------------- catalogue

class Spec:
    """One shipped network: its document, family, size and the device it imitates."""

    def __init__(self, name, kind, device, size, filename):
        self.name, self.kind, self.device, self.size, self.filename = name, kind, device, size, filename
        # A plain network's output is the stage's output; a residual one's is
        # a correction added to its input (bounded, like every output of these
        # nets, so it cannot take back an input far above what it learnt on).
        self.plain = name == "default"

    @property
    def residual(self):
        return not self.plain

    @property
    def norm(self):
        return NORM[self.device] if self.residual else 1.0

    def build(self):
        if self.kind == "lstm":
            return LstmNet(self.size, inputs=1 if self.name == "default" else 2)
        channels, layers, _ = FILM_SHAPES[self.size]
        return FilmNet(channels, layers)


def catalogue():
    specs = [Spec("default", "lstm", "tube_R", 32, "default_model.json")]
    for size in (32, 64, 96):
        for dev in DEVICES:
            specs.append(Spec(f"lstm{size}_{dev}", "lstm", dev, size, f"model_{dev}_lstm_sd{LSTM_SUFFIX[size]}.json"))
    for size in (16, 24, 8):
        for dev in DEVICES:
            specs.append(Spec(f"film{size}_{dev}", "film", dev, size, f"film_{dev}{FILM_SHAPES[size][2]}.json"))
    return {s.name: s for s in specs}


def metadata_for(spec, net, info):
    if spec.name == "default":
        return {"input_size": 1, "hidden_size": spec.size, "num_layers": 1, "architecture": "lstm",
                "training_info": info}
    lo, hi = GAIN_DB[spec.device]
    if spec.kind == "lstm":
        return {"norm_factor": spec.norm, "residual": spec.residual, "input_size": 2, "hidden_size": spec.size,
                "num_layers": 1, "architecture": "lstm", "gain_min_db": lo, "gain_max_db": hi,
                "best_loss": info.get("best_loss"), "best_loss_mode": "esr_preemphasis",
                "training_info": info}
    return {"num_layers": net.layers, "norm_factor": spec.norm, "residual": spec.residual, "input_size": 2,
            "conv_channels": net.channels, "kernel_size": 3, "dilations": net.dilations,
            "gain_min_db": lo, "gain_max_db": hi, "best_loss": info.get("best_loss"),
            "best_loss_mode": "esr_preemphasis", "training_info": info}


def lr_at(frac, lr0):
    return lr0 * (0.05 + 0.95 * 0.5 * (1.0 + math.cos(math.pi * min(1.0, frac))))
