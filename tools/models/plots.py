#!/usr/bin/python3
"""Plots of the reference circuits (and, when given, the trained models): transfer curves and spectra.

    plots.py [--models DIR] [--out DIR]

For each type: the transfer curve (output against input over one cycle of a 300 Hz sine at three
levels, normal and OverDrive variant) and the spectrum of a 1 kHz sine at two levels.
"""
import os

# One thread per process: the machine runs several trainings side by side, and a multi-threaded BLAS
# in each of them oversubscribes the cores many times over.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import argparse  # noqa: E402
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import circuits  # noqa: E402
import network  # noqa: E402

RATE = 48000
TRANSFER_FREQUENCY = 300
SPECTRUM_LEVELS = (0.5 * 2.5 * 0.0531, 0.5 * 2.5 * 0.5)  # -6 dBFS at the default drive and at drive 0.5


def transfer(ax, index, levels):
    n = RATE // 5
    t = np.arange(n) / RATE
    period = RATE // TRANSFER_FREQUENCY
    for level in levels:
        x = level * np.sin(2 * np.pi * TRANSFER_FREQUENCY * t)
        y = circuits.run_variant(index, x, RATE)
        ax.plot(x[-period:], y[-period:], label="peak %.2f" % level)
    ax.set_title("%s: transfer (%d Hz sine, one cycle)" % (circuits.MODEL_TITLES[index], TRANSFER_FREQUENCY))
    ax.set_xlabel("model input")
    ax.set_ylabel("output")
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize=7)


def spectrum(ax, index, model=None):
    n = RATE
    t = np.arange(2 * n) / RATE
    for level in reversed(SPECTRUM_LEVELS):
        x = level * np.sin(2 * np.pi * 1000 * t)
        y = circuits.run_variant(index, x, RATE)[n:]
        s = np.abs(np.fft.rfft(y)) / n * 2
        f = np.fft.rfftfreq(n, 1.0 / RATE)
        ax.plot(f, 20 * np.log10(s + 1e-12), lw=0.8, label="circuit, in %.3f" % level)
        if model is not None:
            ym = network.run(model, x)[n:]
            sm = np.abs(np.fft.rfft(ym)) / n * 2
            ax.plot(f, 20 * np.log10(sm + 1e-12), lw=0.6, ls="--", label="model, in %.3f" % level)
    ax.set_xscale("log")
    ax.set_xlim(200, RATE / 2)
    ax.set_ylim(-140, 10)
    ax.set_title("%s: 1 kHz sine" % circuits.MODEL_TITLES[index])
    ax.set_xlabel("Hz")
    ax.set_ylabel("dB")
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize=7)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--models", default=None, help="folder of model files to overlay on the spectra")
    parser.add_argument("--out", default=os.path.join(HERE, "plots"))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    levels = {0: (0.066, 0.3, 1.25), 1: (0.066, 0.3, 1.25), 2: (0.066, 0.3, 1.25)}
    for kind in range(3):
        fig, axes = plt.subplots(2, 2, figsize=(11, 8))
        for row, index in enumerate((kind, kind + 3)):
            model = None
            if args.models:
                path = os.path.join(args.models, circuits.MODEL_NAMES[index] + ".json")
                with open(path) as f:
                    model = network.load_model_text(f.read())
            transfer(axes[row][0], index, levels[kind])
            spectrum(axes[row][1], index, model)
        fig.tight_layout()
        path = os.path.join(args.out, "%s.png" % circuits.MODEL_NAMES[kind])
        fig.savefig(path, dpi=90)
        plt.close(fig)
        print("wrote %s" % path)


if __name__ == "__main__":
    main()
