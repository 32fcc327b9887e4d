"""Training, validation and test sets for each model: synthetic input and the reference circuit's output.

Sets are cached as .npy files in the build directory, keyed by seed, length and rate, so parallel
training processes and the reports share one synthesis.
"""
import hashlib
import os

import numpy as np

import audio
import circuits

TRAIN_SEED = 1000
VALID_SEED = 2000
TEST_SEED = 3000
VALID_SECONDS = 30


def digest(*files):
    h = hashlib.sha1()
    for f in files:
        with open(os.path.join(circuits.HERE, f), "rb") as fh:
            h.update(fh.read())
    return h.hexdigest()[:10]


AUDIO_KEY = digest("audio.py", "data.py")
CIRCUIT_KEY = digest("audio.py", "data.py", "circuits.py", "circuits.c")


def cached(name, make):
    path = os.path.join(circuits.build_directory(), "cache", name + ".npy")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        return np.load(path)
    value = np.asarray(make(), dtype=np.float32)
    temp = path + ".%d.npy" % os.getpid()
    np.save(temp, value)
    os.replace(temp, path)
    return value


def inputs(kind, seconds, rate=48000):
    if kind == "train":
        return cached("in_train_%d_%d_%s" % (seconds, rate, AUDIO_KEY), lambda: audio.make_material(TRAIN_SEED, seconds, rate))
    if kind == "valid":
        return cached("in_valid_%d_%d_%s" % (seconds, rate, AUDIO_KEY), lambda: audio.make_material(VALID_SEED, seconds, rate))
    return cached("in_test_%d_%s" % (rate, AUDIO_KEY), lambda: audio.test_material(TEST_SEED, rate))


def target(index, kind, seconds, rate=48000):
    x = inputs(kind, seconds, rate)
    tag = "%s_%d_%d" % (kind, seconds, rate) if kind != "test" else "test_%d" % rate
    return cached("out_%s_%s_%s" % (circuits.MODEL_NAMES[index], tag, CIRCUIT_KEY), lambda: circuits.run_variant(index, x, rate))
