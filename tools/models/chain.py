"""The plug-in's signal chain for one channel, in single precision, for level and drive measurements.

Follows the processor block by block: input trim (20 ms ramp from silence after preparation), 20 Hz
first-order high-pass, drive gain 2.5 x drive (ramped from 0.5 on the first block), the model, the
35 Hz DC blocker, the master gain with its three-block fade-in, the 20 kHz first-order low-pass, the
(silent at default) dry path, and the output trim with the type's level compensation.
"""
import math

import numpy as np
from scipy.signal import lfilter

F32 = np.float32

# Level compensation per model index: the normal models (0..2) use the rows for "overDriveButton" on,
# the OverDrive models (3..5) the rows for it off.
TYPE_GAIN_OFFSETS = [17.0, 12.0, 17.0, 7.0, 14.0, 2.0]


def db_to_gain(db):
    return F32(0.0) if db <= -100.0 else F32(math.pow(10.0, F32(db) * F32(0.05)))


class SmoothedGain:
    def __init__(self, rate):
        self.steps = int(math.floor(0.02 * rate))
        self.current = F32(0.0)
        self.target = F32(0.0)
        self.step = F32(0.0)
        self.countdown = 0

    def set_target(self, value):
        value = F32(value)
        if value != self.target:
            self.target = value
            self.countdown = self.steps
            self.step = F32((self.target - self.current) / F32(self.steps))

    def gains(self, n):
        g = np.empty(n, dtype=F32)
        for i in range(n):
            if self.countdown > 0:
                self.countdown -= 1
                self.current = self.target if self.countdown == 0 else F32(self.current + self.step)
            g[i] = self.current
        return g


def _first_order(kind, cutoff, rate):
    n = F32(math.tan(F32(math.pi) * F32(cutoff) / F32(rate)))
    a1 = F32((n - F32(1.0)) / (n + F32(1.0)))
    if kind == "high":
        b0 = F32(F32(1.0) / (n + F32(1.0)))
        return np.array([b0, -b0], dtype=F32), np.array([1.0, a1], dtype=F32)
    b0 = F32(n / (n + F32(1.0)))
    return np.array([b0, b0], dtype=F32), np.array([1.0, a1], dtype=F32)


def _dc_blocker(rate):
    n = F32(math.tan(F32(math.pi) * F32(35.0) / F32(rate)))
    r2 = F32(math.sqrt(2.0))
    c = F32(F32(1.0) / (F32(1.0) + r2 * n + n * n))
    b = np.array([c, F32(-2.0) * c, c], dtype=F32)
    a = np.array([1.0, F32(F32(2.0) * c * (n * n - F32(1.0))), F32(c * (F32(1.0) - r2 * n + n * n))], dtype=F32)
    return b, a


def _ramp(a, b, n):
    g = np.empty(n, dtype=F32)
    v = F32(a)
    inc = F32((F32(b) - F32(a)) / F32(n)) if n else F32(0.0)
    for i in range(n):
        g[i] = v
        v = F32(v + inc)
    return g


def process(x, model, model_index, rate=48000, drive=0.0531, output=0.4, block=512):
    """Runs x (mono) through the chain. model(samples) -> samples runs the whole model input at once:
    nothing before the model depends on its output, so the chain runs in two passes around it."""
    x = np.asarray(x, dtype=F32)
    drive, output = F32(drive), F32(output)
    input_gain, output_gain = SmoothedGain(rate), SmoothedGain(rate)
    hp_b, hp_a = _first_order("high", 20.0, rate)
    lp_b, lp_a = _first_order("low", 20000.0, rate)
    dc_b, dc_a = _dc_blocker(rate)
    hp_z = np.zeros(1, dtype=F32)
    lp_z = np.zeros(1, dtype=F32)
    dc_z = np.zeros(2, dtype=F32)
    last_drive, last_output, fade = F32(0.5), F32(0.5), 3

    model_input = np.empty_like(x)
    for start in range(0, len(x), block):
        buf = x[start:start + block].copy()
        n = len(buf)
        input_gain.set_target(db_to_gain(0.0))
        buf *= input_gain.gains(n)
        buf, hp_z = lfilter(hp_b, hp_a, buf, zi=hp_z)
        buf = buf.astype(F32)
        if drive == last_drive:
            buf *= F32(F32(2.5) * drive)
        else:
            buf *= _ramp(F32(2.5) * last_drive, F32(2.5) * drive, n)
            last_drive = drive
        model_input[start:start + n] = buf

    model_output = np.asarray(model(model_input), dtype=F32)

    out = np.empty_like(x)
    for start in range(0, len(x), block):
        buf = model_output[start:start + block].copy()
        n = len(buf)
        output_gain.set_target(db_to_gain(0.0 + TYPE_GAIN_OFFSETS[model_index]))
        buf, dc_z = lfilter(dc_b, dc_a, buf, zi=dc_z)
        buf = buf.astype(F32)
        if fade > 0:
            if fade >= 3:
                buf[:] = 0.0
            elif fade == 2:
                buf *= _ramp(0.0, F32(0.5) * output, n)
            else:
                buf *= _ramp(F32(0.5) * output, output, n)
            fade -= 1
        elif output == last_output:
            buf *= output
        else:
            buf *= _ramp(last_output, output, n)
        last_output = output
        buf, lp_z = lfilter(lp_b, lp_a, buf, zi=lp_z)
        buf = buf.astype(F32)
        # The dry path adds nothing at default: "drymixKnob" -100 dB less the offset is below the floor.
        buf *= output_gain.gains(n)
        out[start:start + n] = buf
    return out
