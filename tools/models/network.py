"""The network the plug-in runs (LSTM of 40 units, dense output, skip connection), its loss and its export."""
import json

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

    def forward(self, x, state=None):
        h, state = self.rec(x, state)
        return self.lin(h) + x, state


def pre_emphasise(y):
    return y[:, 1:, :] - PRE_EMPHASIS * y[:, :-1, :]


def esr(output, target, eps=1e-10):
    return torch.sum((target - output) ** 2) / (torch.sum(target ** 2) + eps)


def training_loss(output, target, pre_weight=0.5):
    """Pre-emphasised error-to-signal ratio plus a DC term, and the plain ratio (by default at equal
    weight): the pre-emphasis all but ignores errors below 100 Hz, where the push-pull stage's cathode
    bias moves."""
    e_pre = esr(pre_emphasise(output), pre_emphasise(target), 1e-6)
    e_plain = esr(output, target, 1e-6)
    dc = torch.mean(target - output) ** 2 / (torch.mean(target ** 2) + 1e-8)
    return pre_weight * e_pre + (1.0 - pre_weight) * e_plain + dc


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
