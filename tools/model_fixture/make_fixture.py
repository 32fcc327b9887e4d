#!/usr/bin/python3
"""Writes the model cross-check fixtures: model files with random weights (hidden size 40) and the
outputs an independent float64 implementation computes for a short input.

The expected outputs use numpy's exact exp and tanh in double precision and the textbook LSTM
equations on the file's own matrices (gate rows i, f, g, o), so they share no code and no layout
with the C++ model. The C++ result must match them within 1e-5.

Run with Debian's python3 and python3-numpy:
    /usr/bin/python3 tools/model_fixture/make_fixture.py
"""

import json
import pathlib

import numpy as np

HIDDEN = 40
OUT_DIR = pathlib.Path(__file__).resolve().parents[2] / "tests" / "model" / "fixtures"


def random_weights(rng, input_size, scale):
    f32 = lambda *shape: rng.uniform(-scale, scale, size=shape).astype(np.float32)
    return {
        "rec.weight_ih_l0": f32(4 * HIDDEN, input_size) * np.float32(2.0),
        "rec.weight_hh_l0": f32(4 * HIDDEN, HIDDEN),
        "rec.bias_ih_l0": f32(4 * HIDDEN),
        "rec.bias_hh_l0": f32(4 * HIDDEN),
        "lin.weight": f32(1, HIDDEN),
        "lin.bias": f32(1),
    }


def model_file_text(weights, input_size):
    # float(np.float32) is the exact value as a double; its repr reads back to the same float.
    as_list = lambda a: json.loads(json.dumps(a.astype(np.float64).tolist()))
    model = {
        "model_data": {"model": "SimpleRNN", "input_size": input_size, "skip": 1, "output_size": 1,
                       "unit_type": "LSTM", "num_layers": 1, "hidden_size": HIDDEN, "bias_fl": True},
        "state_dict": {name: as_list(value) for name, value in weights.items()},
    }
    return json.dumps(model)


def sigmoid(x):
    return 1.0 / (1.0 + np.exp(-x))


class Lstm:
    def __init__(self, weights):
        d = lambda name: weights[name].astype(np.float64)
        self.w_ih, self.w_hh = d("rec.weight_ih_l0"), d("rec.weight_hh_l0")
        # The model stores the two biases' single-precision sum.
        self.bias = (weights["rec.bias_ih_l0"] + weights["rec.bias_hh_l0"]).astype(np.float64)
        self.w_out, self.b_out = d("lin.weight")[0], d("lin.bias")[0]
        self.h = np.zeros(HIDDEN)
        self.c = np.zeros(HIDDEN)

    def step(self, x):
        z = self.w_hh @ self.h + self.bias + self.w_ih @ np.asarray(x, dtype=np.float64)
        i, f, g, o = (z[k * HIDDEN:(k + 1) * HIDDEN] for k in range(4))
        self.c = sigmoid(f) * self.c + sigmoid(i) * np.tanh(g)
        self.h = sigmoid(o) * np.tanh(self.c)
        return float(self.w_out @ self.h + self.b_out)


def one_input_case(rng):
    weights = random_weights(rng, 1, 0.35)
    t = np.arange(256)
    signal = (0.6 * np.sin(2 * np.pi * 220.0 * t / 48000.0) + rng.uniform(-0.3, 0.3, size=t.size)).astype(np.float32)
    net = Lstm(weights)
    output = [net.step([float(x)]) + float(x) for x in signal]
    expected = {"input": [float(x) for x in signal], "output": output}
    return model_file_text(weights, 1), expected


def two_input_case(rng):
    weights = random_weights(rng, 2, 0.35)
    net = Lstm(weights)
    blocks = []
    last = np.float32(0.0)
    for conditioning, length in ((0.5, 4), (0.5, 32), (-0.75, 48), (0.25, 16), (0.25, 16)):
        p = np.float32(conditioning)
        signal = rng.uniform(-0.8, 0.8, size=length).astype(np.float32)
        # The conditioning ramp as the model forms it, in single precision.
        ramps = p != last
        step = np.float32((p - last) / np.float32(length))
        values = [np.float32(last + np.float32(np.float32(i + 1) * step)) if ramps else p for i in range(length)]
        output = [net.step([float(x), float(q)]) + float(x) for x, q in zip(signal, values)]
        blocks.append({"conditioning": float(p), "input": [float(x) for x in signal], "output": output})
        last = p
    return model_file_text(weights, 2), {"blocks": blocks}


def main():
    rng = np.random.default_rng(20261217)
    OUT_DIR.mkdir(parents=True, exist_ok=True)
    for name, make in (("one_input", one_input_case), ("two_input", two_input_case)):
        model_text, expected = make(rng)
        (OUT_DIR / f"{name}_model.json").write_text(model_text)
        (OUT_DIR / f"{name}_expected.json").write_text(json.dumps(expected, indent=1) + "\n")
        print(f"wrote {name}_model.json and {name}_expected.json")


if __name__ == "__main__":
    main()
