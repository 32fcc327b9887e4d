"""Listening material and test signals for the report, never used in training.

Guitar phrases of three kinds (plucked single notes, strummed chords, a bright mix with palm mutes)
and a bass riff, all from their own seeds; stepped sine sweeps for distortion against level; prime-
frequency sines whose harmonics above the Nyquist limit fold back between the true harmonics.
"""
import numpy as np
from scipy.signal import butter, lfilter

import audio

PHRASE_SECONDS = 5.0
PHRASE_PEAK = 0.5  # -6 dBFS into the plug-in
# Model-input peaks of the distortion sweep: from far below the default drive's range to beyond drive 0.5.
SWEEP_LEVELS = [0.003, 0.01, 0.03, 0.066, 0.1, 0.3, 0.625, 1.0, 2.5]
SWEEP_FREQUENCIES = [220.0, 1000.0]
# Each sweep step settles for SETTLE seconds, then WINDOW seconds are analysed: a whole number of cycles
# of both frequencies, so every harmonic falls on an FFT bin.
SETTLE = 0.15
WINDOW = 0.2
# Primes near 1, 3 and 7 kHz: their folded harmonics land between the true ones.
PRIME_FREQUENCIES = [997.0, 2999.0, 7001.0]
PRIME_SETTLE = 0.2
PRIME_WINDOW = 1.0


def _normalise(y, peak=PHRASE_PEAK):
    return (y / max(np.max(np.abs(y)), 1e-12) * peak).astype(np.float32)


def _sequence(rng, rate, clip, seconds):
    pieces, total = [], 0
    while total < seconds * rate:
        c = clip(rng, rate)
        c = c / max(np.max(np.abs(c)), 1e-9) * rng.uniform(0.5, 1.0)
        pieces.append(c)
        total += len(c)
    return np.concatenate(pieces)[: int(seconds * rate)]


def _bright(y, rate):
    """A treble lift (bridge pickup, bright amp input): first-order shelf of about +8 dB above 2 kHz."""
    b, a = butter(1, 2000.0 / (rate / 2), btype="high")
    return y + 1.5 * lfilter(b, a, y)


def plucked_phrase(rate):
    return _normalise(_bright(_sequence(np.random.default_rng(7101), rate, audio.pluck_clip, PHRASE_SECONDS), rate))


def strummed_phrase(rate):
    return _normalise(_bright(_sequence(np.random.default_rng(7102), rate, audio.chord_clip, PHRASE_SECONDS), rate))


def mixed_phrase(rate):
    rng = np.random.default_rng(7103)
    kinds = [audio.pluck_clip, audio.chord_clip, audio.palm_mute_clip]
    return _normalise(_bright(_sequence(rng, rate, lambda r, s: kinds[r.integers(0, 3)](r, s), PHRASE_SECONDS),
                              rate))


def bass_riff(rate):
    """Plucked bass notes from E1 (41 Hz) to about A2, with rests and the odd octave jump."""
    rng = np.random.default_rng(7104)
    riff = [41.2, 41.2, 55.0, 61.7, 41.2, 82.4, 73.4, 49.0]
    out = np.zeros(int(PHRASE_SECONDS * rate))
    position, k = 0, 0
    while position < len(out):
        length = int(rng.uniform(0.15, 0.45) * rate)
        note = audio._pluck_fast(rng, rate, riff[k % len(riff)], min(length, len(out) - position) / rate,
                                 rng.uniform(0.2, 0.6), rng.uniform(1.0, 3.0))
        note *= np.exp(-np.arange(len(note)) / (0.3 * rate)) * rng.uniform(0.7, 1.0)
        out[position:position + len(note)] += note
        position += length
        k += 1
    b, a = butter(2, 2500.0 / (rate / 2))
    return _normalise(lfilter(b, a, out))


PHRASES = {"plucked guitar": plucked_phrase, "strummed guitar": strummed_phrase, "mixed guitar": mixed_phrase,
           "bass riff": bass_riff}


def stepped_sines(frequency, levels=SWEEP_LEVELS, rate=48000):
    """One sine per level, each to be run from rest; returns the signals and the analysis window."""
    t = np.arange(int((SETTLE + WINDOW) * rate)) / rate
    signals = [(level * np.sin(2 * np.pi * frequency * t)).astype(np.float32) for level in levels]
    return signals, slice(int(SETTLE * rate), len(t))


def prime_sines(level, frequencies=PRIME_FREQUENCIES, rate=48000):
    """One sine per frequency at `level`; returns the signals and the analysis window."""
    t = np.arange(int((PRIME_SETTLE + PRIME_WINDOW) * rate)) / rate
    signals = [(level * np.sin(2 * np.pi * f * t)).astype(np.float32) for f in frequencies]
    return signals, slice(int(PRIME_SETTLE * rate), len(t))


def spectrum(y):
    """Amplitude spectrum of a rectangular window holding whole cycles (bins are exact)."""
    y = np.asarray(y, dtype=np.float64)
    return np.abs(np.fft.rfft(y - np.mean(y))) * 2.0 / len(y)


def harmonic_amplitudes(y, frequency, rate=48000):
    """Amplitudes of the fundamental and every harmonic below the Nyquist limit."""
    s = spectrum(y)
    bin0 = int(round(frequency * len(y) / rate))
    return s[bin0: len(s) - 1: bin0]


def non_harmonic_db(y, frequency, rate=48000):
    """Energy in every bin that is not a harmonic (folded harmonics, noise) relative to the fundamental, dB."""
    s = spectrum(y)
    bin0 = int(round(frequency * len(y) / rate))
    mask = np.ones(len(s), dtype=bool)
    mask[0] = False
    mask[bin0::bin0] = False
    return 10.0 * np.log10(max(np.sum(s[mask] ** 2), 1e-30) / s[bin0] ** 2)
