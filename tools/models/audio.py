"""Synthetic training and test material: guitar-like plucks, chords and palm mutes, sweeps, noise, silence.

Everything is generated from a seed, so the same seed gives the same audio. Clips are normalised to a
peak of 1 and then scaled by a level drawn over the whole range the plug-in can feed a model: up to
+12 dB of input trim times a drive gain of 0 to 1.25 on signals up to full scale (model input peaks
up to 5).
"""
import numpy as np
from scipy.signal import lfilter, butter

MAX_MODEL_INPUT = 4.0 * 1.25  # +12 dB trim, drive 0.5 (gain 2.5 x 0.5), full-scale input
PICKUP_CUTOFF = 6000.0


def _pluck_fast(rng, rate, freq, seconds, brightness, decay_seconds):
    """Karplus-Strong string, one period at a time: a filtered noise burst fed round a lossy loop."""
    n = int(round(seconds * rate))
    period = max(int(round(rate / freq)), 2)
    loss = 10.0 ** (-3.0 / (decay_seconds * freq))
    b, a = butter(1, min(0.95, 0.05 + 0.9 * brightness))
    cycle = lfilter(b, a, rng.uniform(-1.0, 1.0, period))
    pick = max(1, int(period * rng.uniform(0.08, 0.3)))
    cycle[pick:] -= cycle[:-pick].copy() * 0.9
    cycles = []
    total = 0
    while total < n:
        cycles.append(cycle)
        total += period
        # Loss filter: average of neighbours (a gentle low-pass per round trip) and the decay factor.
        cycle = loss * 0.5 * (cycle + np.roll(cycle, 1))
    return np.concatenate(cycles)[:n]


def _envelope(n, rate, attack, release_at=None, release=0.05):
    env = np.ones(n)
    na = max(1, int(attack * rate))
    env[:na] = np.linspace(0.0, 1.0, na)
    if release_at is not None:
        start = min(n, int(release_at * rate))
        nr = max(1, int(release * rate))
        tail = np.exp(-np.arange(n - start) / nr)
        env[start:] *= tail
    return env


def _body(x, rate):
    """A couple of broad resonances and a pickup-like low-pass, so plucks sound more like a guitar signal."""
    y = x.copy()
    for f0, gain in ((110.0, 0.5), (220.0, 0.3), (2500.0, 0.25)):
        b, a = butter(2, [f0 / 1.4 / (rate / 2), min(0.99, f0 * 1.4 / (rate / 2))], btype="band")
        y += gain * lfilter(b, a, x)
    b, a = butter(2, PICKUP_CUTOFF / (rate / 2))
    return lfilter(b, a, y)


def note_frequencies():
    # Standard-tuned guitar, frets 0..17: E2 (82 Hz) up to about A5.
    opens = [82.41, 110.0, 146.83, 196.0, 246.94, 329.63]
    return [f * 2.0 ** (k / 12.0) for f in opens for k in range(18)]


def pluck_clip(rng, rate):
    freqs = note_frequencies()
    seconds = rng.uniform(0.4, 2.5)
    f = rng.choice(freqs)
    y = _pluck_fast(rng, rate, f, seconds, rng.uniform(0.2, 1.0), rng.uniform(0.3, 4.0))
    return _body(y, rate)


def chord_clip(rng, rate):
    freqs = note_frequencies()
    seconds = rng.uniform(0.8, 3.0)
    n = int(seconds * rate)
    out = np.zeros(n)
    count = rng.integers(3, 7)
    root = rng.integers(0, 12)
    shape = [0, 7, 12, 16, 19, 24][:count]
    strum = rng.uniform(0.005, 0.03) * (1 if rng.random() < 0.7 else -1)
    brightness = rng.uniform(0.2, 1.0)
    decay = rng.uniform(0.8, 4.0)
    for k, step in enumerate(shape):
        f = 82.41 * 2.0 ** ((root + step) / 12.0)
        offset = int(abs(strum) * rate * (k if strum > 0 else count - 1 - k))
        if offset >= n:
            continue
        s = _pluck_fast(rng, rate, f, (n - offset) / rate, brightness, decay)
        out[offset:] += s * rng.uniform(0.6, 1.0)
    return _body(out, rate)


def palm_mute_clip(rng, rate):
    hits = rng.integers(2, 9)
    gap = rng.uniform(0.08, 0.25)
    n = int((hits * gap + 0.3) * rate)
    out = np.zeros(n)
    freqs = note_frequencies()[:30]
    f = rng.choice(freqs)
    for h in range(hits):
        start = int(h * gap * rate)
        length = n - start
        s = _pluck_fast(rng, rate, f * (2 if rng.random() < 0.3 else 1), length / rate, rng.uniform(0.1, 0.5),
                        rng.uniform(0.6, 2.0))
        s *= np.exp(-np.arange(length) / (rng.uniform(0.03, 0.12) * rate)) * rng.uniform(0.5, 1.0)
        out[start:] += s
    b, a = butter(2, 1500.0 / (rate / 2))
    return _body(lfilter(b, a, out), rate)


def sweep_clip(rng, rate):
    seconds = rng.uniform(1.0, 4.0)
    t = np.arange(int(seconds * rate)) / rate
    f0, f1 = 20.0, 20000.0
    if rng.random() < 0.5:
        f1 = rng.uniform(1000.0, 8000.0)
    k = np.log(f1 / f0) / seconds
    phase = 2 * np.pi * f0 * (np.exp(k * t) - 1.0) / k
    y = np.sin(phase)
    if rng.random() < 0.5:
        y = y[::-1].copy()
    if rng.random() < 0.4:
        y *= np.linspace(rng.uniform(0.0, 1.0), rng.uniform(0.0, 1.0), len(y))
    return y * _envelope(len(y), rate, 0.01, seconds - 0.02, 0.005)


def sine_clip(rng, rate):
    """Steady or level-ramped tones, the material the transfer and harmonic measurements use."""
    seconds = rng.uniform(0.5, 2.0)
    t = np.arange(int(seconds * rate)) / rate
    f = np.exp(rng.uniform(np.log(40.0), np.log(5000.0)))
    y = np.sin(2 * np.pi * f * t + rng.uniform(0, 2 * np.pi))
    if rng.random() < 0.5:
        y *= np.linspace(rng.uniform(0.0, 1.0), 1.0, len(y))
    return y * _envelope(len(y), rate, 0.005, seconds - 0.01, 0.003)


def noise_clip(rng, rate):
    seconds = rng.uniform(0.05, 0.6)
    n = int(seconds * rate)
    y = rng.standard_normal(n)
    choice = rng.random()
    if choice < 0.33:
        b, a = butter(1, rng.uniform(0.02, 0.9))
        y = lfilter(b, a, y)
    elif choice < 0.66:
        lo = rng.uniform(0.002, 0.2)
        b, a = butter(2, [lo, min(0.95, lo * rng.uniform(2.0, 20.0))], btype="band")
        y = lfilter(b, a, y)
    return y * _envelope(n, rate, rng.uniform(0.001, 0.05), seconds * rng.uniform(0.3, 0.9), rng.uniform(0.005, 0.1))


def step_clip(rng, rate, limit=10.0):
    """DC offsets, steps and pulse trains, by default up to 10 times full scale, then silence: teaches the
    network to come back to rest after inputs beyond the usual range."""
    pieces = []
    for _ in range(rng.integers(1, 5)):
        level = rng.uniform(-1.0, 1.0) * 10.0 ** rng.uniform(-2.0, np.log10(limit))
        pieces.append(np.full(int(rng.uniform(0.005, 0.2) * rate), level))
        if rng.random() < 0.5:
            pieces.append(np.zeros(int(rng.uniform(0.005, 0.1) * rate)))
    pieces.append(np.zeros(int(0.2 * rate)))
    return np.concatenate(pieces)


def silence_clip(rng, rate):
    return np.zeros(int(rng.uniform(0.05, 0.5) * rate))


CLIP_KINDS = [
    (pluck_clip, 0.30),
    (chord_clip, 0.22),
    (palm_mute_clip, 0.14),
    (sweep_clip, 0.08),
    (sine_clip, 0.08),
    (noise_clip, 0.10),
    (step_clip, 0.03),
    (silence_clip, 0.06),
]


def draw_level(rng):
    """Model-input peak level: log-uniform from -50 dB to +14 dB, with extra weight on the usual range."""
    if rng.random() < 0.6:
        return 10.0 ** (rng.uniform(-30.0, 2.0) / 20.0)
    return 10.0 ** (rng.uniform(-50.0, 20.0 * np.log10(MAX_MODEL_INPUT)) / 20.0)


def make_material(seed, seconds, rate=48000, step_limit=10.0):
    """A sequence of randomly chosen clips at random levels, `seconds` long; steps up to step_limit."""
    rng = np.random.default_rng(seed)
    kinds, weights = zip(*CLIP_KINDS)
    weights = np.array(weights) / np.sum(weights)
    pieces = []
    total = 0
    target = int(seconds * rate)
    while total < target:
        kind = kinds[rng.choice(len(kinds), p=weights)]
        clip = kind(rng, rate, step_limit) if kind is step_clip else kind(rng, rate)
        peak = np.max(np.abs(clip)) if len(clip) else 0.0
        if peak > 0 and kind is not step_clip:
            clip = clip / peak * draw_level(rng)
        pieces.append(clip)
        pieces.append(np.zeros(int(rng.uniform(0.0, 0.05) * rate)))
        total += len(clip) + len(pieces[-1])
    return np.concatenate(pieces)[:target]


def guitar_phrase(seed, seconds, rate=48000):
    """Guitar-like material only (plucks, chords, palm mutes), normalised to a peak of 1."""
    rng = np.random.default_rng(seed)
    pieces = []
    total = 0
    target = int(seconds * rate)
    kinds = [pluck_clip, chord_clip, palm_mute_clip]
    while total < target:
        clip = kinds[rng.integers(0, 3)](rng, rate)
        clip = clip / max(np.max(np.abs(clip)), 1e-9) * rng.uniform(0.4, 1.0)
        pieces.append(clip)
        total += len(clip)
    y = np.concatenate(pieces)[:target]
    return y / np.max(np.abs(y))


def test_material(seed, rate=48000):
    """Held-out test audio: new random material plus guitar phrases at several plug-in drive settings."""
    # Steps only within the plug-in's range here: beyond it only the return to rest matters.
    parts = [make_material(seed, 30.0, rate, MAX_MODEL_INPUT)]
    phrase = guitar_phrase(seed + 1, 6.0, rate)
    # -6 dBFS guitar at drive 0.0531 (default), 0.15, 0.3, 0.5; and full scale with +12 dB trim at drive 0.5.
    for scale in (0.5 * 2.5 * 0.0531, 0.5 * 2.5 * 0.15, 0.5 * 2.5 * 0.3, 0.5 * 2.5 * 0.5, 4.0 * 2.5 * 0.5):
        parts.append(phrase * scale)
        parts.append(np.zeros(int(0.2 * rate)))
    return np.concatenate(parts)
