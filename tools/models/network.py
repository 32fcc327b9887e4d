"""The network the plug-in runs (LSTM of 40 units, dense output, skip connection), its loss and its export."""
import json
import math

import numpy as np
import torch
from torch import nn

HIDDEN = 40
PRE_EMPHASIS = 0.85


class SkipLstm(nn.Module):
    """Module names "rec" and "lin" give the state-dict keys the model file uses."""

    def __init__(self):
        super().__init__()
        self.rec = nn.LSTM(1, HIDDEN, batch_first=True)
        self.lin = nn.Linear(HIDDEN, 1)

    # Steps between the points where the gradient flowing back through the state is bounded (0: never).
    gradient_bound_every = 0

    def forward(self, x, state=None):
        if not (self.training and self.gradient_bound_every and torch.is_grad_enabled()):
            h, state = self.rec(x, state)
            return self.lin(h) + x, state
        pieces = []
        for lo in range(0, x.shape[1], self.gradient_bound_every):
            h, state = self.rec(x[:, lo:lo + self.gradient_bound_every], state)
            pieces.append(h)
            for s in state:
                if s.requires_grad:
                    s.register_hook(_bounded)
        return self.lin(torch.cat(pieces, dim=1)) + x, state


STATE_GRADIENT_BOUND = 1e3


def _bounded(grad):
    """The gradient reaching a state, scaled down to a norm of at most STATE_GRADIENT_BOUND (NaN-safe)."""
    grad = torch.nan_to_num(grad, nan=0.0, posinf=0.0, neginf=0.0)
    return grad * torch.clamp(STATE_GRADIENT_BOUND / (grad.norm() + 1e-30), max=1.0)


def pre_emphasise(y):
    return y[:, 1:, :] - PRE_EMPHASIS * y[:, :-1, :]


def esr(output, target, eps=1e-10):
    return torch.sum((target - output) ** 2) / (torch.sum(target ** 2) + eps)


def row_esr(output, target, floor):
    """The mean over the batch of each row's error-to-signal ratio, each row's signal energy floored at
    floor per sample: quiet rows count as much as loud ones."""
    return torch.mean(torch.sum((target - output) ** 2, dim=(1, 2))
                      / (torch.sum(target ** 2, dim=(1, 2)) + floor * target.shape[1]))


def training_loss(output, target, pre_weight=0.5, row_floor=None):
    """Pre-emphasised error-to-signal ratio plus a DC term, and the plain ratio (by default at equal
    weight): the pre-emphasis all but ignores errors below 100 Hz, where the push-pull stage's cathode
    bias moves. With a row floor every batch row gets a ratio of its own, so a loud row cannot drown the
    error of the quiet ones."""
    def ratio(o, t):
        return esr(o, t, 1e-6) if row_floor is None else row_esr(o, t, row_floor)

    e_pre = ratio(pre_emphasise(output), pre_emphasise(target))
    e_plain = ratio(output, target)
    dc = torch.mean(target - output) ** 2 / (torch.mean(target ** 2) + 1e-8)
    return pre_weight * e_pre + (1.0 - pre_weight) * e_plain + dc


LOW_BAND_SAMPLES = 120  # moving average of 2.5 ms: passes below about 200 Hz, its first null at 400 Hz


def low_band(y):
    return torch.nn.functional.avg_pool1d(y.transpose(1, 2), LOW_BAND_SAMPLES, stride=1).transpose(1, 2)


def low_band_esr(output, target):
    """Error-to-signal ratio of the bass alone: in the plain ratio the loud mids and highs outweigh it, and
    the push-pull stage's cathode bias moves the bass of loud passages."""
    return esr(low_band(output), low_band(target), 1e-6)


def odd_loss(output, target, floor=1e-8):
    """Even part of the network's answer, for a batch whose second half is the first half negated: a
    symmetric circuit answers -x with exactly -y, so out(x) + out(-x) is spurious even distortion. On a
    log scale, since even harmonics stay audible far below the level where the error ratio stops caring;
    the floor (-80 dB) ends the push there, as the log's gradient grows without bound towards zero and
    would otherwise swamp every other term of a nearly odd network."""
    half = output.shape[0] // 2
    even = torch.sum((output[:half] + output[half:]) ** 2) / (4.0 * torch.sum(target[:half] ** 2) + 1e-6)
    return torch.log10(even + floor)


ZERO_START_SAMPLES = 4800  # 100 ms, more than twice the longest start transient the plug-in has shown


def zero_start_loss(model, floor=1e-8):
    """Output of silent input from the zero state (as after every load and prepare) against the output at
    rest: anything between the two is a thump in the plug-in. Log scale, down to about -80 dB."""
    with torch.no_grad():
        _, (h_rest, _) = model.rec(torch.zeros(1, 1000, 1))
    h, _ = model.rec(torch.zeros(1, ZERO_START_SAMPLES, 1))
    deviation = model.lin(h) - model.lin(h_rest[-1]).view(1, 1, 1)
    return torch.log10(torch.mean(deviation ** 2) + floor) - np.log10(floor)


def project_zero_rest(model):
    """Makes the zero state the rest state exactly: with no net bias on the candidate gate, zero input keeps
    a zero cell and hidden state at zero, so a reset model is silent from its first sample."""
    n = HIDDEN
    with torch.no_grad():
        # Opposite values, so the sum is exactly zero in single precision whichever way a runtime adds them.
        total = model.rec.bias_ih_l0[2 * n:3 * n] + model.rec.bias_hh_l0[2 * n:3 * n]
        model.rec.bias_ih_l0[2 * n:3 * n] -= 0.5 * total
        model.rec.bias_hh_l0[2 * n:3 * n] = -model.rec.bias_ih_l0[2 * n:3 * n]


def project_odd(model):
    """Makes the network an odd function of its input history, as the symmetric circuits are: gates that
    see neither input nor state (constants set by their biases), no net bias on the candidates and none
    on the output. Negated input from the zero state then gives exactly the negated output in any
    runtime whose tanh is odd, so the model makes no even harmonics at all; the zero state is its rest
    state as well."""
    n = HIDDEN
    project_zero_rest(model)
    with torch.no_grad():
        for weights in (model.rec.weight_ih_l0, model.rec.weight_hh_l0):
            weights[0:2 * n] = 0.0  # input and forget gates
            weights[3 * n:4 * n] = 0.0  # output gate
        model.lin.bias.zero_()
    project_spectral_radius(model)


RADIUS_LIMIT = 0.997


def project_spectral_radius(model, limit=RADIUS_LIMIT):
    """Keeps the spectral radius of the recurrence's small-signal Jacobian, diag(f) + diag(i) U diag(o),
    within the limit (forget gates capped at it, the candidate recurrent weights U scaled down as far as
    needed). Constant gates cannot close the recurrence on their own: unchecked, odd networks drift to a
    growing mode and latch. The radius keeps the zero state a stable rest state; a bound on the norm would
    as well, but it also forbids the non-normal transient gain the accurate networks use and cost them
    two to five times in error."""
    n = HIDDEN
    with torch.no_grad():
        forget = model.rec.bias_ih_l0[n:2 * n]
        forget.copy_(torch.minimum(forget, math.log(limit / (1.0 - limit)) - model.rec.bias_hh_l0[n:2 * n]))
        bias = (model.rec.bias_ih_l0 + model.rec.bias_hh_l0).double()
        i, f, o = (torch.sigmoid(bias[g * n:(g + 1) * n]) for g in (0, 1, 3))
        rows = model.rec.weight_hh_l0[2 * n:3 * n]
        coupling = i[:, None] * rows.double() * o[None, :]

        def radius(scale):
            return float(torch.linalg.eigvals(torch.diag(f) + scale * coupling).abs().max())

        if radius(1.0) <= limit:
            return
        low, high = 0.0, 1.0
        for _ in range(20):
            middle = 0.5 * (low + high)
            low, high = (middle, high) if radius(middle) <= limit else (low, middle)
        rows.mul_(low)


def mask_odd_gradient(model):
    """Zeroes the gradient of every weight project_odd holds at zero, before clipping: without sign-flip
    pairs (whose gate gradients cancel) those gradients dwarf the rest, and clipping by their norm
    shrinks every weight that may learn below the optimiser's epsilon."""
    n = HIDDEN
    with torch.no_grad():
        for weights in (model.rec.weight_ih_l0, model.rec.weight_hh_l0):
            if weights.grad is not None:
                weights.grad[0:2 * n] = 0.0
                weights.grad[3 * n:4 * n] = 0.0
        if model.lin.bias.grad is not None:
            model.lin.bias.grad.zero_()
        for bias in (model.rec.bias_ih_l0, model.rec.bias_hh_l0):
            if bias.grad is not None:
                bias.grad[2 * n:3 * n] = 0.0


def start_odd(model):
    """Forget gates from about 0.88, so a fresh odd network starts with memory for the circuits' filters."""
    n = HIDDEN
    with torch.no_grad():
        model.rec.bias_ih_l0[n:2 * n] = 2.0
    project_odd(model)


REST_FLOOR = 1e-4


def rest_loss(output, x, target, floor=REST_FLOOR):
    """Error in chunks whose input is silent, against the target's energy plus a floor (mean square,
    by default -40 dB). The ratios of the main loss weigh these chunks by their tiny energy, so a network
    may settle at a small offset after a held input, or decay slowly, where the circuit comes back to rest."""
    silent = torch.amax(torch.abs(x), dim=(1, 2)) == 0.0
    if not bool(silent.any()):
        return output.new_zeros(())
    err = torch.sum((target[silent] - output[silent]) ** 2, dim=(1, 2))
    return torch.mean(err / (torch.sum(target[silent] ** 2, dim=(1, 2)) + floor * target.shape[1]))


def rest_state(model, steps=1000):
    """The state the network settles into on silence (no gradient: the fixed point is taken as given)."""
    with torch.no_grad():
        _, (h, c) = model.rec(torch.zeros(1, steps, 1))
    return h.view(-1), c.view(-1)


def rest_jacobian(model):
    """Jacobian of one LSTM step at the rest point, on the stacked state (h, c), with zero input."""
    h, c = rest_state(model)
    rec = model.rec
    n = HIDDEN
    pre = rec.weight_hh_l0 @ h + rec.bias_ih_l0 + rec.bias_hh_l0
    i, f, g, o = (torch.sigmoid(pre[:n]), torch.sigmoid(pre[n:2 * n]), torch.tanh(pre[2 * n:3 * n]),
                  torch.sigmoid(pre[3 * n:]))
    u_i, u_f, u_g, u_o = (rec.weight_hh_l0[k * n:(k + 1) * n] for k in range(4))
    c_next = f * c + i * g
    t = torch.tanh(c_next)
    dc_dh = (c * f * (1 - f))[:, None] * u_f + (g * i * (1 - i))[:, None] * u_i + (i * (1 - g * g))[:, None] * u_g
    dc_dc = torch.diag(f)
    dh_dh = (t * o * (1 - o))[:, None] * u_o + (o * (1 - t * t))[:, None] * dc_dh
    dh_dc = torch.diag(o * (1 - t * t) * f)
    return torch.cat([torch.cat([dh_dh, dh_dc], 1), torch.cat([dc_dh, dc_dc], 1)], 0)


def rest_decay_loss(model, decay_ms, rate=48000, squarings=9):
    """How much slower than a time constant of decay_ms the network's state dies away at rest.

    Once the input stops, the tail soon becomes small and its return to rest is linear in the state:
    powers of the Jacobian of one step at the rest point describe it. The decay between the 2^squarings
    and the 2^(squarings+1) power (about 10 and 20 ms) is that of the slowest mode, past any transient
    growth. Powers come by repeated squaring with the norm divided out each time, so a mode that grows
    gives a large but finite result instead of an overflow."""
    m = rest_jacobian(model).double()
    log_norm = m.new_zeros(())
    for _ in range(squarings + 1):
        m = m @ m
        norm = torch.linalg.matrix_norm(m)
        m = m / norm
        previous, log_norm = log_norm, 2.0 * log_norm + torch.log(norm)
    allowed = -(2 ** squarings) / (decay_ms * 1e-3 * rate)
    return torch.relu(log_norm - previous - allowed).float() ** 2


def run(model, x, chunk=48000):
    """Runs a whole signal (1-D numpy) through the model, in chunks with carried state."""
    model.eval()
    out = np.empty(len(x), dtype=np.float32)
    state = None
    with torch.no_grad():
        for start in range(0, len(x), chunk):
            seg = torch.from_numpy(np.asarray(x[start:start + chunk], dtype=np.float32)).view(1, -1, 1)
            y, state = model(seg, state)
            out[start:start + chunk] = y.view(-1).numpy()
    return out


REST_LEVEL = 1e-4
REST_MS = 100.0


def rest_cases(rate=48000, noise_seconds=60):
    """Inputs the network must come back to rest after: held offsets, +-10 full-scale steps and, unless
    noise_seconds is 0, white noise at +12 dB."""
    def held(*levels, seconds=0.1):
        return np.repeat(np.array(levels, dtype=np.float32), int(seconds * rate))

    cases = {
        "silence": held(0.0, seconds=1.0),
        "DC +1": held(1.0, seconds=1.0),
        "DC -1": held(-1.0, seconds=1.0),
        "DC -0.5": held(-0.5, seconds=1.0),
        "DC +4": held(4.0, seconds=0.5),
        "steps +-10 to +10": held(10, -10, 10, 0, -10, 10),
        "steps +-10 to -10": held(10, -10, 10, 0, -10),
    }
    if noise_seconds:
        noise = 4.0 * np.random.default_rng(7).uniform(-1.0, 1.0, noise_seconds * rate)
        cases["white noise +12 dB, %d s" % noise_seconds] = noise.astype(np.float32)
    return cases


def after_input(model, x, rate=48000):
    """The output while x plays and for half a second of silence after it."""
    y = run(model, np.concatenate([x, np.zeros(rate // 2, dtype=np.float32)]))
    return y[:len(x)], y[len(x):]


def tail_ms(after, rate=48000):
    """Milliseconds of silent input until the output stays within REST_LEVEL of zero (a non-finite
    sample never counts as at rest)."""
    loud = np.nonzero(~(np.abs(after) <= REST_LEVEL))[0]
    return 0.0 if len(loud) == 0 else 1000.0 * (loud[-1] + 1) / rate


def comes_to_rest(model, rate=48000):
    """Whether the output returns within REST_LEVEL of zero in under REST_MS after every rest case but
    the long noise (which never settles slowest and takes long to run)."""
    return all(tail_ms(after_input(model, x, rate)[1], rate) < REST_MS
               for x in rest_cases(rate, noise_seconds=0).values())


def esr_numpy(output, target):
    output = np.asarray(output, dtype=np.float64)
    target = np.asarray(target, dtype=np.float64)
    return float(np.sum((target - output) ** 2) / np.sum(target ** 2))


def esr_pre_numpy(output, target):
    def emph(v):
        v = np.asarray(v, dtype=np.float64)
        return v[1:] - PRE_EMPHASIS * v[:-1]
    return esr_numpy(emph(output), emph(target))


def settle_rest_output(model, rate=48000):
    """Moves the dense bias so the network's output at rest (silence in, state settled) is zero: the
    references are silent at rest, and a residual offset would never decay."""
    rest = run(model, np.zeros(rate, dtype=np.float32))[-1]
    with torch.no_grad():
        model.lin.bias -= float(rest)
    return float(rest)


def _floats(tensor):
    """Each single-precision weight as the double it equals; json writes the shortest decimal for it."""
    values = tensor.detach().cpu().numpy().astype(np.float32).astype(np.float64)
    return values.tolist()


def model_text(model):
    sd = model.state_dict()
    document = {
        "model_data": {
            "model": "SimpleRNN",
            "input_size": 1,
            "skip": 1,
            "output_size": 1,
            "unit_type": "LSTM",
            "num_layers": 1,
            "hidden_size": HIDDEN,
            "bias_fl": True,
        },
        "state_dict": {
            "rec.weight_ih_l0": _floats(sd["rec.weight_ih_l0"]),
            "rec.weight_hh_l0": _floats(sd["rec.weight_hh_l0"]),
            "rec.bias_ih_l0": _floats(sd["rec.bias_ih_l0"]),
            "rec.bias_hh_l0": _floats(sd["rec.bias_hh_l0"]),
            "lin.weight": _floats(sd["lin.weight"]),
            "lin.bias": _floats(sd["lin.bias"]),
        },
    }
    return json.dumps(document, separators=(", ", ": "), allow_nan=False)


def load_model_text(text):
    """Reads a model file back into a SkipLstm (for reports and fixtures)."""
    document = json.loads(text)
    model = SkipLstm()
    sd = {k: torch.tensor(np.asarray(v, dtype=np.float32)) for k, v in document["state_dict"].items()}
    model.load_state_dict(sd)
    return model
