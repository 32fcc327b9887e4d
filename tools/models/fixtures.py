#!/usr/bin/python3
"""Writes the C++ cross-check fixtures: a short input and PyTorch's output for each committed model.

    fixtures.py [--models DIR] [--out DIR]

One file per model, "<name>.txt": a line per sample, "input output", each a single-precision value.
"""
import os

# One thread per process: the machine runs several trainings side by side, and a multi-threaded BLAS
# in each of them oversubscribes the cores many times over.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import argparse  # noqa: E402
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import audio  # noqa: E402
import circuits  # noqa: E402
import network  # noqa: E402

RATE = 48000


def fixture_input():
    """Quiet and loud tones, a sweep, noise, a step and its release, and a plucked note: every gate regime."""
    rng = np.random.default_rng(5)
    t = np.arange(512) / RATE
    phrase = audio.guitar_phrase(77, 0.05, RATE)[:1024]
    parts = [
        0.066 * np.sin(2 * np.pi * 220 * t),
        0.6 * np.sin(2 * np.pi * 1000 * t),
        1.5 * rng.uniform(-1.0, 1.0, 512),
        np.full(256, 3.0),
        np.zeros(256),
        0.3 * phrase,
        np.full(128, -10.0),
        np.zeros(512),
    ]
    return np.concatenate(parts).astype(np.float32)


def write(models_dir, out_dir):
    import torch
    torch.set_num_threads(1)
    os.makedirs(out_dir, exist_ok=True)
    x = fixture_input()
    for name in circuits.MODEL_NAMES:
        with open(os.path.join(models_dir, name + ".json")) as f:
            model = network.load_model_text(f.read())
        y = network.run(model, x)
        path = os.path.join(out_dir, name + ".txt")
        with open(path, "w") as f:
            for a, b in zip(x, y):
                f.write("%.9g %.9g\n" % (a, b))
        print("wrote %s" % path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--models", default=os.path.join(HERE, "..", "..", "Resources", "models"))
    parser.add_argument("--out", default=os.path.join(HERE, "..", "..", "tests", "model", "fixtures", "embedded"))
    args = parser.parse_args()
    write(args.models, args.out)


if __name__ == "__main__":
    main()
