"""The three reference drive stages and their six variants, run through the C simulator in circuits.c.

Each variant maps model input (the signal after the plug-in's drive gain) to model output. The
circuits run at the audio rate times OVERSAMPLING; the input is upsampled and the output
decimated with polyphase FIR filters.
"""
import ctypes
import os
import subprocess
import sys

import numpy as np
from scipy.signal import bilinear, lfilter, resample_poly

HERE = os.path.dirname(os.path.abspath(__file__))
OVERSAMPLING = 8

MODEL_NAMES = ["t", "p1", "p2", "t_overdrive", "p1_overdrive", "p2_overdrive"]
MODEL_TITLES = ["T", "P1", "P2", "T OverDrive", "P1 OverDrive", "P2 OverDrive"]

# OverDrive variants push 15 dB (valves) or 12 dB (clipper) more into the non-linearity.
VALVE_OVERDRIVE = 10.0 ** (15.0 / 20.0)
CLIPPER_OVERDRIVE = 10.0 ** (12.0 / 20.0)
# ... and end in an RC treble cut, as high-gain stages do to tame the fizz of hard clipping: the top
# octave of a hard-clipped signal is harsh to the ear and, near the Nyquist limit, beyond what a
# 40-unit network follows closely.
OVERDRIVE_TREBLE_CUT = dict(seriesR=10e3, shuntC=1.5e-9)


class GridLaw(ctypes.Structure):
    _fields_ = [("gg", ctypes.c_double), ("cg", ctypes.c_double), ("xi", ctypes.c_double)]


class TriodeParams(ctypes.Structure):
    _fields_ = [(n, ctypes.c_double) for n in (
        "inputGain", "outputGain", "supply", "plateR", "cathodeR", "cathodeC", "gridStopR", "couplingCutoff",
        "outputC", "loadR", "mu", "ex", "kg1", "kp", "kvb")] + [("grid", GridLaw)]


class PentodeParams(ctypes.Structure):
    _fields_ = [(n, ctypes.c_double) for n in (
        "inputGain", "outputGain", "supply", "screen", "cathodeR", "cathodeC", "gridStopR", "couplingCutoff",
        "plateToPlateR", "mu", "ex", "kg1", "kp", "kvb")] + [("grid", GridLaw)]


class ClipperParams(ctypes.Structure):
    _fields_ = [(n, ctypes.c_double) for n in (
        "inputGain", "outputGain", "feedbackR", "groundR", "groundC", "rail", "seriesR", "shuntC",
        "saturationI", "emission", "thermalV", "couplingCutoff")]


# Grid conduction law shared by the valves (a smoothed power law, fitted to small-signal valves).
GRID = dict(gg=6.06e-4, cg=13.9, xi=1.354)

# T: 12AX7-type triode (Koren's parameters), common cathode, partly bypassed cathode resistor.
TRIODE = dict(supply=250.0, plateR=100e3, cathodeR=1.5e3, cathodeC=1.0e-6, gridStopR=68e3, couplingCutoff=40.0,
              outputC=4e-9, loadR=1e6, mu=100.0, ex=1.4, kg1=1060.0, kp=600.0, kvb=300.0)

# P1: a pair of power pentodes in push-pull, shared cathode resistor with bypass, ideal output transformer.
PENTODE = dict(supply=300.0, screen=290.0, cathodeR=150.0, cathodeC=47e-6, gridStopR=10e3, couplingCutoff=40.0,
               plateToPlateR=8e3, mu=19.0, ex=1.35, kg1=600.0, kp=200.0, kvb=20.0)

# P2: op-amp gain stage with a bass-cutting ground leg, rail-limited, into an RC and a silicon diode pair.
CLIPPER = dict(feedbackR=47e3, groundR=4.7e3, groundC=220e-9, rail=4.5, seriesR=1e3, shuntC=10e-9,
               saturationI=2.52e-9, emission=1.752, thermalV=0.02585, couplingCutoff=40.0)

# Drive into each non-linearity (volts per unit of model input) and output scaling (model units per volt),
# chosen so the plug-in's per-type level compensation lands every model at about the same loudness.
VARIANTS = [
    ("triode", dict(inputGain=10.0, outputGain=1.0 / 167.0)),
    ("pushpull", dict(inputGain=40.0, outputGain=1.0 / 278.0)),
    ("clipper", dict(inputGain=1.0, outputGain=0.3236)),
    ("triode", dict(inputGain=10.0 * VALVE_OVERDRIVE, outputGain=1.0 / 200.5, trebleCut=OVERDRIVE_TREBLE_CUT)),
    ("pushpull", dict(inputGain=40.0 * VALVE_OVERDRIVE, outputGain=1.0 / 1425.0, trebleCut=OVERDRIVE_TREBLE_CUT)),
    ("clipper", dict(inputGain=CLIPPER_OVERDRIVE, outputGain=0.8375, trebleCut=OVERDRIVE_TREBLE_CUT)),
]

_lib = None


def build_directory():
    """Scratch space for the compiled simulator and cached audio (inside the repo's ignored build tree)."""
    path = os.environ.get("QM_MODELS_BUILD", os.path.join(HERE, "..", "..", "build", "models"))
    os.makedirs(path, exist_ok=True)
    return os.path.abspath(path)


def _library():
    global _lib
    if _lib is None:
        source = os.path.join(HERE, "circuits.c")
        build_dir = build_directory()
        os.makedirs(build_dir, exist_ok=True)
        target = os.path.join(build_dir, "libqmcircuits.so")
        if not os.path.exists(target) or os.path.getmtime(target) < os.path.getmtime(source):
            temp = target + ".%d" % os.getpid()
            subprocess.check_call(["gcc", "-O2", "-shared", "-fPIC", "-o", temp, source, "-lm"])
            os.replace(temp, target)
        _lib = ctypes.CDLL(target)
        for name, struct in (("qm_triode", TriodeParams), ("qm_pushpull", PentodeParams),
                             ("qm_clipper", ClipperParams)):
            fn = getattr(_lib, name)
            fn.restype = ctypes.c_long
            fn.argtypes = [ctypes.POINTER(struct), ctypes.POINTER(ctypes.c_double),
                           ctypes.POINTER(ctypes.c_double), ctypes.c_long, ctypes.c_double]
    return _lib


def _params(kind, overrides):
    if kind == "triode":
        values = dict(TRIODE, **overrides)
        return "qm_triode", TriodeParams(grid=GridLaw(**GRID), **values)
    if kind == "pushpull":
        values = dict(PENTODE, **overrides)
        return "qm_pushpull", PentodeParams(grid=GridLaw(**GRID), **values)
    values = dict(CLIPPER, **overrides)
    return "qm_clipper", ClipperParams(**values)


def variant_params(index, **extra):
    kind, overrides = VARIANTS[index]
    return kind, dict(overrides, **extra)


def treble_cut(y, rate, seriesR, shuntC):
    """A series resistor into a shunt capacitor (into a high-impedance load), bilinear at `rate`."""
    b, a = bilinear([1.0], [seriesR * shuntC, 1.0], rate)
    return lfilter(b, a, y)


def run_oversampled(kind, overrides, x, rate, oversampling=OVERSAMPLING):
    """Runs one circuit at rate * oversampling over x (float array at rate); returns the output at rate."""
    overrides = dict(overrides)
    cut = overrides.pop("trebleCut", None)
    fn_name, params = _params(kind, overrides)
    up = resample_poly(np.asarray(x, dtype=np.float64), oversampling, 1)
    up = np.ascontiguousarray(up, dtype=np.float64)
    out = np.empty_like(up)
    failures = getattr(_library(), fn_name)(
        ctypes.byref(params), up.ctypes.data_as(ctypes.POINTER(ctypes.c_double)),
        out.ctypes.data_as(ctypes.POINTER(ctypes.c_double)), len(up), float(rate * oversampling))
    if failures:
        print("warning: %s: %d samples did not converge" % (kind, failures), file=sys.stderr)
    if cut:
        out = treble_cut(out, rate * oversampling, **cut)
    return resample_poly(out, 1, oversampling)[: len(x)]


def run_variant(index, x, rate=48000, **extra):
    """The reference output of model `index` (0..5) for model input x at `rate`."""
    kind, overrides = variant_params(index, **extra)
    return run_oversampled(kind, overrides, x, rate)


def static_curve(index, levels, rate=48000):
    """Transfer curve: output at the crest of a slow 50 Hz sine for each input level (for the plots)."""
    n = int(rate * 0.2)
    t = np.arange(n) / rate
    values = []
    for level in levels:
        y = run_variant(index, level * np.sin(2 * np.pi * 50 * t), rate)
        values.append(y[n - int(rate / 50) + int(rate / 200)])
    return np.array(values)
