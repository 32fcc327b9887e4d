#!/usr/bin/python3
"""Synthesises the training, validation and test audio and runs every reference circuit over it.

The results are cached in the build folder; training processes started afterwards only read them.
"""
import os
import sys

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

from concurrent.futures import ProcessPoolExecutor  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import circuits  # noqa: E402
import data  # noqa: E402

TRAIN_SECONDS = 240


def targets(index):
    data.target(index, "train", TRAIN_SECONDS)
    data.target(index, "valid", data.VALID_SECONDS)
    data.target(index, "test", 0, 48000)
    data.target(index, "test", 0, 44100)
    return circuits.MODEL_NAMES[index]


def main():
    data.inputs("train", TRAIN_SECONDS)
    data.inputs("valid", data.VALID_SECONDS)
    data.inputs("test", 0, 48000)
    data.inputs("test", 0, 44100)
    jobs = int(os.environ.get("QM_TRAIN_JOBS", "4"))
    with ProcessPoolExecutor(max_workers=jobs) as pool:
        for name in pool.map(targets, range(6)):
            print("reference audio ready: %s" % name, flush=True)


if __name__ == "__main__":
    main()
