#!/usr/bin/python3
"""Measures the six committed models and writes reports/REPORT.md, reports/metrics.json and the plots.

    report.py [--models DIR] [--out DIR]

Per model: error-to-signal ratio (plain and pre-emphasised) on the held-out test audio at 48 kHz,
and at 44.1 kHz against the circuit simulated at 44.1 kHz; level through the plug-in's default chain
on a guitar-like phrase peaking at -6 dBFS, and at drive 0.5; harmonic profile of a 1 kHz sine;
stability (silence, DC, +-10 steps, loud white noise, decay of the tail).

Against the goals of the second generation, each next to the circuit's own figure: H2 and the
even/odd balance over a level sweep (0.003 to 2.5 model input at 220 Hz and 1 kHz), THD against level,
the output from the zero state with silent input (and what leaks through the plug-in's fade after a
load), the level spread of the six on three guitar phrases and a bass riff at 48 and 44.1 kHz (with
the output trims per circuit that would calibrate it), non-harmonic (folded) energy on prime-frequency
sines at the default and the largest drive, and the error split into frequency bands.
"""
import os

# One thread per process: the machine runs several trainings side by side, and a multi-threaded BLAS
# in each of them oversubscribes the cores many times over.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import argparse  # noqa: E402
import itertools
import json
import sys

import numpy as np
import scipy.optimize
from scipy.signal import lfilter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import audio  # noqa: E402
import chain  # noqa: E402
import circuits  # noqa: E402
import data  # noqa: E402
import network  # noqa: E402
import probes  # noqa: E402

LEVEL_PHRASE_SEED = 4242
DEFAULT_DRIVE = 0.0531
# Model input of a -6 dBFS signal at the default drive and at drive 0.5.
HARMONIC_LEVELS = {"default drive": 0.5 * 2.5 * DEFAULT_DRIVE, "drive 0.5": 0.5 * 2.5 * 0.5}


def db(v):
    return 20.0 * np.log10(max(float(v), 1e-12))


def load(models_dir, index):
    with open(os.path.join(models_dir, circuits.MODEL_NAMES[index] + ".json")) as f:
        return network.load_model_text(f.read())

# Output trim (linear) the models under test were trained with, by index: their circuits are the
# reference circuits scaled by it.
REFERENCE_GAINS = [1.0] * 6
RUN_PIECE = 24000


def reference(index, x, rate=48000):
    return REFERENCE_GAINS[index] * circuits.run_variant(index, x, rate)


def reference_test(index, rate):
    return np.float32(REFERENCE_GAINS[index]) * data.target(index, "test", 0, rate)


def run_many(model, signals):
    """Runs each signal from the zero state, all as one batch (a batch of one runs an LSTM several times
    slower per sample); each output is exactly what the signal alone would give."""
    import torch
    length = max(len(s) for s in signals)
    rows = np.zeros((len(signals), length), dtype=np.float32)
    for r, s in enumerate(signals):
        rows[r, :len(s)] = s
    out = np.empty_like(rows)
    state = None
    model.eval()
    with torch.no_grad():
        # In pieces with the state carried over: the whole batch at once would hold every step's activations.
        for start in range(0, length, RUN_PIECE):
            piece, state = model(torch.from_numpy(rows[:, start:start + RUN_PIECE]).unsqueeze(-1), state)
            out[:, start:start + RUN_PIECE] = piece.squeeze(-1).numpy()
    return [out[r, :len(s)].copy() for r, s in enumerate(signals)]


def run_long(model, x, rows=8, warmup_seconds=1.0, rate=48000):
    """A long signal as parallel rows, each led in by the second of audio before it (far longer than any
    model's memory), so the result matches a continuous run."""
    x = np.asarray(x, dtype=np.float32)
    warmup = int(warmup_seconds * rate)
    length = -(-len(x) // rows)
    pieces = [x[max(0, r * length - warmup): (r + 1) * length] for r in range(rows)]
    outs = run_many(model, pieces)
    return np.concatenate([o[min(r * length, warmup):] for r, o in enumerate(outs)])


def accuracy(model, index, rate, outputs=None):
    x = data.inputs("test", 0, rate)
    y = reference_test(index, rate)
    out = run_long(model, x, rate=rate)
    if outputs is not None:
        outputs[rate] = out
    result = {"esr": network.esr_numpy(out, y), "esr_pre": network.esr_pre_numpy(out, y)}
    if rate == 48000:
        # The guitar phrases at the end of the test audio, one per drive setting.
        phrase = len(audio.guitar_phrase(data.TEST_SEED + 1, 6.0, rate)) + int(0.2 * rate)
        tail = len(x) - 5 * phrase
        names = ["drive 0.0531", "drive 0.15", "drive 0.3", "drive 0.5", "drive 0.5 +12 dB trim"]
        result["guitar"] = {}
        for k, name in enumerate(names):
            s = slice(tail + k * phrase, tail + (k + 1) * phrase)
            result["guitar"][name] = {"esr": network.esr_numpy(out[s], y[s]),
                                      "esr_pre": network.esr_pre_numpy(out[s], y[s])}
    return result


def level_match(model, index):
    rate = 48000
    phrase = audio.guitar_phrase(LEVEL_PHRASE_SEED, 8.0, rate) * 0.5  # -6 dBFS
    skip = rate // 5  # past the fade-in and the first gain ramps
    result = {}
    for name, drive in (("default", DEFAULT_DRIVE), ("drive 0.5", 0.5)):
        y = chain.process(phrase, lambda m: run_long(model, m, rows=4), index, rate, drive=drive)[skip:]
        ref = chain.process(phrase, lambda m: reference(index, m, rate), index, rate, drive=drive)[skip:]
        result[name] = {"peak_dbfs": db(np.max(np.abs(y))), "rms_dbfs": db(np.sqrt(np.mean(y ** 2))),
                        "circuit_peak_dbfs": db(np.max(np.abs(ref))),
                        "circuit_rms_dbfs": db(np.sqrt(np.mean(ref.astype(np.float64) ** 2)))}
    return result


def harmonics(signal, rate, f0, count=20):
    spectrum = np.abs(np.fft.rfft(signal)) / len(signal) * 2
    bin0 = int(round(f0 * len(signal) / rate))
    return np.array([spectrum[bin0 * k] for k in range(1, count + 1) if bin0 * k < len(spectrum)])


def harmonic_profile(run, level, rate=48000, f0=1000.0):
    n = rate
    t = np.arange(2 * n) / rate
    y = run(level * np.sin(2 * np.pi * f0 * t))[n:]
    h = harmonics(y - np.mean(y), rate, f0)
    even = np.sqrt(np.sum(h[1::2] ** 2))
    odd = np.sqrt(np.sum(h[2::2] ** 2))
    return {"thd_percent": 100.0 * np.sqrt(np.sum(h[1:] ** 2)) / h[0], "even_to_odd_db": db(even) - db(odd),
            "h2_db": db(h[1] / h[0]), "h3_db": db(h[2] / h[0]), "h4_db": db(h[3] / h[0]), "h5_db": db(h[4] / h[0])}


def stability(model, rate=48000):
    """The C++ test over the committed files is the gate; this gives the same figures for the report."""
    result = {}
    cases = network.rest_cases(rate)
    # The long noise as parallel rows led in by the audio before them; the short cases exactly, as one batch.
    padded = {name: np.concatenate([x, np.zeros(rate // 2, dtype=np.float32)]) for name, x in cases.items()}
    short = [name for name, x in cases.items() if len(x) <= 10 * rate]
    outputs = dict(zip(short, run_many(model, [padded[n] for n in short])))
    outputs.update({n: run_long(model, padded[n], rows=16, rate=rate) for n in cases if n not in short})
    for name, x in cases.items():
        body, after = outputs[name][:len(x)], outputs[name][len(x):]
        result[name] = {"finite": bool(np.all(np.isfinite(body)) and np.all(np.isfinite(after))),
                        "max_abs": float(np.max(np.abs(body))), "tail_ms_to_1e-4": network.tail_ms(after, rate),
                        "tail_end_abs": float(np.abs(after[-1]))}
    return result


def training_summary(log_dir, name):
    """Training time and outcome; runs continued from earlier weights (logs in "continued*/") add on."""
    summary = None
    stages = sorted(d for d in os.listdir(log_dir) if d.startswith("continued")) if os.path.isdir(log_dir) else []
    for path in [os.path.join(log_dir, name + ".json")] + [os.path.join(log_dir, d, name + ".json") for d in stages]:
        if not os.path.exists(path):
            continue
        with open(path) as f:
            log = json.load(f)
        best = log.get("best_valid_score", log.get("best_valid_esr_pre"))
        best_row = log["history"][log["best_epoch"] - 1]
        if summary is None:
            summary = {"training_seconds": 0.0, "epochs": 0, "samples_per_second": log["samples_per_second"],
                       "stages": 0}
        summary["training_seconds"] += log["training_seconds"]
        summary["epochs"] += len(log["history"])
        summary["stages"] += 1
        summary["best_epoch"] = summary["epochs"] - len(log["history"]) + log["best_epoch"]
        summary["best_valid_esr_pre"] = best_row["valid_esr_pre"]
        summary["best_valid_esr"] = best_row["valid_esr"]
    return summary

SYMMETRIC = ["p1", "p2", "p1_overdrive", "p2_overdrive"]
ASYMMETRIC = ["t", "t_overdrive"]
# Model input of a -6 dBFS sine at the default drive and at the largest, drive 0.5.
PRIME_LEVELS = {"default drive": 0.5 * 2.5 * DEFAULT_DRIVE, "max drive": 0.5 * 2.5 * 0.5}
# Below 20 Hz the plug-in's DC blocker takes away whatever the model does; the bass band starts there.
BANDS = [(0.0, 20.0), (20.0, 200.0), (200.0, 2000.0), (2000.0, 8000.0), (8000.0, 24000.0)]
LOW_BAND = "20-200 Hz"
LOAD_BLOCK = 64
GOALS = dict(h2_db=-80.0, even_odd_gap_db=3.0, thd_gap_percent=0.5, zero_start_peak=1e-4,
             guitar_spread_db=1.5, bass_spread_db=2.5, non_harmonic_gap_db=10.0, low_band_esr=0.02)


def distortion_sweep(run_list, rate=48000):
    """THD, H2 and even/odd balance at every level of the sweep, for each sweep frequency. run_list maps a
    list of signals to the list of outputs."""
    result = {}
    for f in probes.SWEEP_FREQUENCIES:
        signals, window = probes.stepped_sines(f, rate=rate)
        outputs = run_list(signals)
        rows = []
        for level, y in zip(probes.SWEEP_LEVELS, outputs):
            h = probes.harmonic_amplitudes(y[window], f, rate)
            even, odd = np.sqrt(np.sum(h[1::2] ** 2)), np.sqrt(np.sum(h[2::2] ** 2))
            rows.append({"level": level, "thd_percent": 100.0 * float(np.sqrt(np.sum(h[1:] ** 2)) / h[0]),
                         "h2_db": db(h[1] / h[0]), "h3_db": db(h[2] / h[0]), "even_to_odd_db": db(even) - db(odd)})
        result["%g Hz" % f] = rows
    return result


def zero_start(model, index, rate=48000):
    """The model's output from the zero state (as after every load and prepare) with silent input, and
    what of it passes the DC blocker and the three-block fade at 64-sample blocks and default settings."""
    y = run_many(model, [np.zeros(rate // 2, dtype=np.float32)])[0]
    loud = np.nonzero(np.abs(y) > network.REST_LEVEL)[0]
    b, a = chain._dc_blocker(rate)
    z = lfilter(b, a, y[:LOAD_BLOCK * 16].astype(np.float64))
    fade = np.full(len(z), 0.4)
    fade[:LOAD_BLOCK] = 0.0
    fade[LOAD_BLOCK:2 * LOAD_BLOCK] = np.linspace(0.0, 0.2, LOAD_BLOCK, endpoint=False)
    fade[2 * LOAD_BLOCK:3 * LOAD_BLOCK] = np.linspace(0.2, 0.4, LOAD_BLOCK, endpoint=False)
    leak = z * fade * 10.0 ** (chain.TYPE_GAIN_OFFSETS[index] / 20.0)
    return {"peak": float(np.max(np.abs(y))), "ms_above_1e-4": 1000.0 * (loud[-1] + 1) / rate if len(loud) else 0.0,
            "leak_dbfs": db(np.max(np.abs(leak)))}


def phrase_levels(model, index):
    """RMS and peak through the default chain, model and circuit, for each listening phrase and rate."""
    result = {}
    skip_seconds = 0.2  # past the fade-in and the first gain ramps
    for rate in (48000, 44100):
        for name, make in probes.PHRASES.items():
            x = make(rate)
            skip = int(skip_seconds * rate)
            y = chain.process(x, lambda m: run_long(model, m, rows=4, rate=rate), index, rate)[skip:]
            y = y.astype(np.float64)
            ref = chain.process(x, lambda m: reference(index, m, rate), index, rate)[skip:]
            ref = ref.astype(np.float64)
            result["%s, %g kHz" % (name, rate / 1000.0)] = {
                "rms_dbfs": db(np.sqrt(np.mean(y ** 2))), "peak_dbfs": db(np.max(np.abs(y))),
                "circuit_rms_dbfs": db(np.sqrt(np.mean(ref ** 2))), "circuit_peak_dbfs": db(np.max(np.abs(ref)))}
    return result


def non_harmonic(run_list, rate=48000):
    result = {}
    for drive, level in PRIME_LEVELS.items():
        signals, window = probes.prime_sines(level, rate=rate)
        outputs = run_list(signals)
        result[drive] = {"%g Hz" % f: probes.non_harmonic_db(y[window], f, rate)
                         for f, y in zip(probes.PRIME_FREQUENCIES, outputs)}
    return result


def band_errors(out, target, rate=48000):
    """Error-to-signal ratio in each band, and the share of the pre-emphasised error in each band."""
    e = np.fft.rfft(np.asarray(target, np.float64) - out)
    t = np.fft.rfft(np.asarray(target, np.float64))
    f = np.fft.rfftfreq(len(out), 1.0 / rate)
    emphasis = np.abs(1.0 - network.PRE_EMPHASIS * np.exp(-2j * np.pi * f / rate)) ** 2
    pre_total = np.sum(np.abs(e) ** 2 * emphasis)
    result = {}
    for lo, hi in BANDS:
        band = (f >= lo) & (f < hi) if hi < rate / 2 else (f >= lo)
        result["%g-%g Hz" % (lo, hi)] = {
            "esr": float(np.sum(np.abs(e[band]) ** 2) / max(np.sum(np.abs(t[band]) ** 2), 1e-30)),
            "pre_error_share": float(np.sum(np.abs(e[band]) ** 2 * emphasis[band]) / pre_total)}
    return result


def band_split(out, index):
    """Band errors on the whole held-out test audio (steps and offsets included), on its five guitar phrases
    (-6 dBFS at drive 0.0531 to 0.5, full scale at drive 0.5 with +12 dB trim) and on the loudest of them,
    from the model's output on the test audio."""
    rate = 48000
    x = data.inputs("test", 0, rate)
    y = reference_test(index, rate)
    out = np.asarray(out, dtype=np.float64)
    phrase = len(audio.guitar_phrase(data.TEST_SEED + 1, 6.0, rate)) + int(0.2 * rate)
    phrases, loud = slice(len(x) - 5 * phrase, len(x)), slice(len(x) - phrase, len(x))
    return {"test audio": band_errors(out, y), "guitar phrases": band_errors(out[phrases], y[phrases]),
            "loud guitar": band_errors(out[loud], y[loud])}


def measure_one(job):
    index, models_dir, log_dir, trims = job
    REFERENCE_GAINS[index] = 10.0 ** (trims.get(circuits.MODEL_NAMES[index], 0.0) / 20.0)
    import torch
    torch.set_num_threads(1)
    name = circuits.MODEL_NAMES[index]
    model = load(models_dir, index)
    outputs = {}
    model_list = lambda signals: run_many(model, signals)  # noqa: E731
    circuit_list = lambda signals: [reference(index, s) for s in signals]  # noqa: E731
    result = {
        "title": circuits.MODEL_TITLES[index],
        "accuracy_48k": accuracy(model, index, 48000, outputs),
        "accuracy_44k1": accuracy(model, index, 44100),
        "level": level_match(model, index),
        "harmonics": {k: harmonic_profile(lambda s: network.run(model, s), v) for k, v in HARMONIC_LEVELS.items()},
        "circuit_harmonics": {k: harmonic_profile(lambda s: reference(index, s), v)
                              for k, v in HARMONIC_LEVELS.items()},
        "stability": stability(model),
        "sweep": distortion_sweep(model_list),
        "circuit_sweep": distortion_sweep(circuit_list),
        "zero_start": zero_start(model, index),
        "phrase_levels": phrase_levels(model, index),
        "non_harmonic": non_harmonic(model_list),
        "circuit_non_harmonic": non_harmonic(circuit_list),
        "bands": band_split(outputs[48000], index),
        "training": training_summary(log_dir, name),
    }
    print("measured %s" % name, flush=True)
    return name, result


def measure(models_dir, log_dir, jobs, indices=range(6), trims=None):
    from concurrent.futures import ProcessPoolExecutor
    with ProcessPoolExecutor(max_workers=jobs) as pool:
        results = dict(pool.map(measure_one, [(i, models_dir, log_dir, trims or {}) for i in indices]))
    metrics = {name: results[name] for name in circuits.MODEL_NAMES if name in results}
    cal = calibration(metrics)
    for name in metrics:
        metrics[name]["trained_trim_db"] = (trims or {}).get(name, 0.0)
        if cal:
            metrics[name]["calibration_trim_db"] = cal["trims_db"][name]
    return metrics


def verdicts(metrics):
    rms = [m["level"]["default"]["rms_dbfs"] for m in metrics.values()]
    spread = max(rms) - min(rms)
    lines = []
    for name, m in metrics.items():
        a = m["accuracy_48k"]
        peak = m["level"]["default"]["peak_dbfs"]
        stable = all(s["finite"] and s["tail_ms_to_1e-4"] < network.REST_MS for s in m["stability"].values())
        lines.append((m["title"], a["esr"] <= 0.01, a["esr_pre"] <= 0.03, within_peak_bar(peak), stable))
    return spread, lines


PEAK_BAR = (-12.0, -3.0)  # dBFS, at default settings
PEAK_MARGIN = 0.2  # dB kept for the models' own error when the circuits' peaks are placed
PEAK_BOUNDS = (PEAK_BAR[0] + PEAK_MARGIN, PEAK_BAR[1] - PEAK_MARGIN)


def within_peak_bar(peak):
    return PEAK_BAR[0] <= peak <= PEAK_BAR[1]


def calibration(metrics, peak_bounds=PEAK_BOUNDS):
    """Output trims per circuit (dB) that make the worst RMS spread of the circuits over the guitar
    phrases (both rates) as small as it can be while each circuit's default-chain peak stays within
    peak_bounds (None: anywhere) and the bass riff's spread within its goal: a linear programme, as
    every spread is a difference of trims plus a measured level. Equal RMS alone would put the
    hardest-limited circuit's peak (lowest crest factor) below -12 dBFS and the softest's above -3.
    Training targets scaled by these trims give models whose level spread is this one."""
    names = list(metrics)
    keys = list(next(iter(metrics.values()))["phrase_levels"])
    level = {(n, k): metrics[n]["phrase_levels"][k]["circuit_rms_dbfs"] for n in names for k in keys}
    peak = {n: metrics[n]["level"]["default"]["circuit_peak_dbfs"] for n in names}
    guitar = [k for k in keys if "guitar" in k]
    count = len(names)
    # Variables: the trims, the worst guitar spread, then each guitar phrase's spread. The worst is the
    # goal; a little weight on the others keeps them as narrow as the worst allows.
    size = count + 1 + len(guitar)
    rows, limits = [], []
    for k in keys:
        for a, b in itertools.permutations(range(count), 2):
            row = np.zeros(size)  # level[a] + t[a] - level[b] - t[b] <= that phrase's spread
            row[a], row[b] = 1.0, -1.0
            if k in guitar:
                row[count + 1 + guitar.index(k)] = -1.0
            rows.append(row)
            limits.append(level[names[b], k] - level[names[a], k] + (0.0 if k in guitar else GOALS["bass_spread_db"]))
    for g in range(len(guitar)):
        row = np.zeros(size)
        row[count + 1 + g], row[count] = 1.0, -1.0
        rows.append(row)
        limits.append(0.0)
    bounds = [(None, None) if peak_bounds is None else (peak_bounds[0] - peak[n], peak_bounds[1] - peak[n])
              for n in names] + [(0.0, None)] * (1 + len(guitar))
    objective = np.r_[np.zeros(count), 1.0, np.full(len(guitar), 0.01)]
    solution = scipy.optimize.linprog(objective, A_ub=np.array(rows), b_ub=np.array(limits), bounds=bounds)
    if not solution.success:
        return None
    trims = {n: float(t) for n, t in zip(names, solution.x[:count])}
    spreads = {k: float(max(level[n, k] + trims[n] for n in names) - min(level[n, k] + trims[n] for n in names))
               for k in keys}
    return {"trims_db": trims, "spread_db": spreads, "peak_dbfs": {n: peak[n] + trims[n] for n in names}}


def goal_rows(metrics):
    """Each goal: per-model figure (model, and the circuit's where it has one), the bar, and whether it holds."""
    rows = []

    def worst(sweep, key, pick):
        return pick(r[key] for rows_ in sweep.values() for r in rows_)

    def spread(keys, source):
        levels = [[metrics[n]["phrase_levels"][k][source] for n in metrics] for k in keys]
        return max(max(v) - min(v) for v in levels)

    per_model = {}
    for n, m in metrics.items():
        s, c = m["sweep"], m["circuit_sweep"]
        pairs = [(a, b) for f in s for a, b in zip(s[f], c[f])]
        per_model[n] = {
            "h2": worst(s, "h2_db", max), "circuit_h2": worst(c, "h2_db", max),
            "even_odd_gap": max(abs(a["even_to_odd_db"] - b["even_to_odd_db"]) for a, b in pairs),
            "thd_gap": max(abs(a["thd_percent"] - b["thd_percent"]) for a, b in pairs),
            "zero_peak": m["zero_start"]["peak"],
            "nh_gap": {d: float(np.mean([m["non_harmonic"][d][f] - m["circuit_non_harmonic"][d][f]
                                         for f in m["non_harmonic"][d]])) for d in PRIME_LEVELS},
            "low_band": {k: m["bands"][k][LOW_BAND]["esr"] for k in ("test audio", "guitar phrases")},
        }
    g = GOALS
    symmetric = [n for n in SYMMETRIC if n in metrics]
    asymmetric = [n for n in ASYMMETRIC if n in metrics]
    rows.append(("H2 of the symmetric models, worst over the sweep (dB re fundamental)",
                 {n: "%.1f (circuit %.0f)" % (per_model[n]["h2"], per_model[n]["circuit_h2"]) for n in symmetric},
                 "< %.0f dB" % g["h2_db"], all(per_model[n]["h2"] < g["h2_db"] for n in symmetric)))
    rows.append(("even/odd balance of T, largest gap to the circuit over the sweep (dB)",
                 {n: "%.1f" % per_model[n]["even_odd_gap"] for n in asymmetric},
                 "<= %.0f dB" % g["even_odd_gap_db"], all(per_model[n]["even_odd_gap"] <= g["even_odd_gap_db"]
                                                          for n in asymmetric)))
    rows.append(("THD, largest gap to the circuit over the sweep (percentage points)",
                 {n: "%.2f" % per_model[n]["thd_gap"] for n in metrics},
                 "<= %.1f" % g["thd_gap_percent"], all(v["thd_gap"] <= g["thd_gap_percent"] for v in per_model.values())))
    rows.append(("peak output from the zero state, silent input",
                 {n: "%.1e" % per_model[n]["zero_peak"] for n in metrics},
                 "< %.0e" % g["zero_start_peak"], all(v["zero_peak"] < g["zero_start_peak"] for v in per_model.values())))
    keys = list(next(iter(metrics.values()))["phrase_levels"])
    for rate in ("48 kHz", "44.1 kHz"):
        guitar = [k for k in keys if "guitar" in k and k.endswith(rate)]
        bass = [k for k in keys if "bass" in k and k.endswith(rate)]
        value, circuit = spread(guitar, "rms_dbfs"), spread(guitar, "circuit_rms_dbfs")
        rows.append(("RMS spread of the six, guitar phrases, worst of three, %s (dB)" % rate,
                     {"all": "%.2f (circuits %.2f)" % (value, circuit)}, "<= %.1f dB" % g["guitar_spread_db"],
                     value <= g["guitar_spread_db"]))
        value, circuit = spread(bass, "rms_dbfs"), spread(bass, "circuit_rms_dbfs")
        rows.append(("RMS spread of the six, bass riff, %s (dB)" % rate,
                     {"all": "%.2f (circuits %.2f)" % (value, circuit)}, "<= %.1f dB" % g["bass_spread_db"],
                     value <= g["bass_spread_db"]))
    for d in PRIME_LEVELS:
        rows.append(("non-harmonic energy on 997/2999/7001 Hz sines, mean gap to the circuit, %s (dB)" % d,
                     {n: "%.1f" % per_model[n]["nh_gap"][d] for n in metrics}, "<= %.0f dB" % g["non_harmonic_gap_db"],
                     all(v["nh_gap"][d] <= g["non_harmonic_gap_db"] for v in per_model.values())))
    for material in ("test audio", "guitar phrases"):
        rows.append(("ESR 20-200 Hz, held-out %s" % material,
                     {n: "%.2f %%" % (100.0 * per_model[n]["low_band"][material]) for n in metrics},
                     "<= %.0f %%" % (100.0 * g["low_band_esr"]),
                     all(v["low_band"][material] <= g["low_band_esr"] for v in per_model.values())))
    # What holds today and must keep holding.
    rows.append(("plain ESR, held-out test audio 48 kHz",
                 {n: "%.2f %%" % (100.0 * m["accuracy_48k"]["esr"]) for n, m in metrics.items()}, "<= 1 %",
                 all(m["accuracy_48k"]["esr"] <= 0.01 for m in metrics.values())))
    rows.append(("pre-emphasised ESR, held-out test audio 48 kHz",
                 {n: "%.2f %%" % (100.0 * m["accuracy_48k"]["esr_pre"]) for n, m in metrics.items()}, "<= 3 %",
                 all(m["accuracy_48k"]["esr_pre"] <= 0.03 for m in metrics.values())))
    tails = {n: max(s["tail_ms_to_1e-4"] for s in m["stability"].values()) for n, m in metrics.items()}
    rows.append(("longest tail to 1e-4 after holds, steps and noise (ms)", {n: "%.0f" % v for n, v in tails.items()},
                 "< 100 ms", all(v < network.REST_MS for v in tails.values())))
    peaks = {n: m["level"]["default"]["peak_dbfs"] for n, m in metrics.items()}
    rows.append(("peak at default settings, -6 dBFS guitar-like phrase (dBFS)",
                 {n: "%.1f" % v for n, v in peaks.items()}, "%g..%g" % PEAK_BAR,
                 all(within_peak_bar(v) for v in peaks.values())))
    peaks = {n: [p["peak_dbfs"] for k, p in m["phrase_levels"].items() if "guitar" in k] for n, m in metrics.items()}
    rows.append(("peaks at default settings, the three -6 dBFS listening guitar phrases (dBFS)",
                 {n: "%.1f..%.1f" % (min(v), max(v)) for n, v in peaks.items()}, "%g..%g" % PEAK_BAR,
                 all(within_peak_bar(p) for v in peaks.values() for p in v)))
    return rows


def write_goals(metrics, w):
    titles = {n: m["title"] for n, m in metrics.items()}
    w("## Goals at a glance\n")
    w("Every figure is the model's unless marked as the circuit's. Sweep: sines at 220 Hz and 1 kHz, model "
      "input %s. Level spread: through the default chain." % ", ".join("%g" % v for v in probes.SWEEP_LEVELS))
    w("")
    w("| measure | " + " | ".join(titles.values()) + " | goal | holds |")
    w("|---" * (len(titles) + 3) + "|")
    for label, values, goal, holds in goal_rows(metrics):
        if "all" in values:
            cells = [values["all"]] + [""] * (len(titles) - 1)
        else:
            cells = [values.get(n, "-") for n in titles]
        w("| %s | %s | %s | %s |" % (label, " | ".join(cells), goal, "yes" if holds else "NO"))
    w("")


def write_second_generation(metrics, w):
    w("## Distortion against level\n")
    w("THD % (model / circuit) and H2 dB re the fundamental (model / circuit) for each model-input peak.\n")
    levels = probes.SWEEP_LEVELS
    for f in ["%g Hz" % v for v in probes.SWEEP_FREQUENCIES]:
        w("\n%s, THD %%:\n" % f)
        w("| model | " + " | ".join("%g" % v for v in levels) + " |")
        w("|---" * (len(levels) + 1) + "|")
        for m in metrics.values():
            w("| %s | " % m["title"] + " | ".join("%.2f / %.2f" % (a["thd_percent"], b["thd_percent"])
                                                  for a, b in zip(m["sweep"][f], m["circuit_sweep"][f])) + " |")
        w("\n%s, H2 dB:\n" % f)
        w("| model | " + " | ".join("%g" % v for v in levels) + " |")
        w("|---" * (len(levels) + 1) + "|")
        for m in metrics.values():
            w("| %s | " % m["title"] + " | ".join("%.0f / %.0f" % (a["h2_db"], b["h2_db"])
                                                  for a, b in zip(m["sweep"][f], m["circuit_sweep"][f])) + " |")
        w("\n%s, even/odd balance dB (model / circuit):\n" % f)
        w("| model | " + " | ".join("%g" % v for v in levels) + " |")
        w("|---" * (len(levels) + 1) + "|")
        for m in metrics.values():
            w("| %s | " % m["title"] + " | ".join("%.1f / %.1f" % (a["even_to_odd_db"], b["even_to_odd_db"])
                                                  for a, b in zip(m["sweep"][f], m["circuit_sweep"][f])) + " |")
    w("\n## Start from the zero state\n")
    w("Silent input from the zero state (every load and prepare resets the models to it). Leak: the peak "
      "that passes the DC blocker and the three-block fade at %d-sample blocks, default output and type "
      "compensation.\n" % LOAD_BLOCK)
    w("| model | peak | ms above 1e-4 | leak after a load (dBFS) |")
    w("|---|---|---|---|")
    for m in metrics.values():
        z = m["zero_start"]
        w("| %s | %.2e | %.1f | %.1f |" % (m["title"], z["peak"], z["ms_above_1e-4"], z["leak_dbfs"]))
    w("\n## Level on listening phrases\n")
    w("RMS dBFS at default settings, model (circuit); phrases peak at -6 dBFS.\n")
    keys = list(next(iter(metrics.values()))["phrase_levels"])
    w("| model | " + " | ".join(keys) + " |")
    w("|---" * (len(keys) + 1) + "|")
    for m in metrics.values():
        p = m["phrase_levels"]
        w("| %s | " % m["title"] + " | ".join("%.2f (%.2f)" % (p[k]["rms_dbfs"], p[k]["circuit_rms_dbfs"])
                                              for k in keys) + " |")
    w("\nThe models were trained against their circuits with output trims of "
      + ", ".join("%s %+.2f dB" % (m["title"], m.get("trained_trim_db", 0.0)) for m in metrics.values()) + ".")
    for bounds, what in ((PEAK_BOUNDS, "with peaks in %.1f..%.1f dBFS (the bar less the models' own error)"
                          % PEAK_BOUNDS), (PEAK_BAR, "with peaks anywhere in %g..%g dBFS" % PEAK_BAR),
                         (None, "with no peak bar")):
        cal = calibration(metrics, bounds)
        if not cal:
            w("No further trims meet the bass goal %s." % what)
            continue
        w("Further trims per circuit for the least worst spread on the guitar phrases %s: " % what
          + ", ".join("%s %+.2f dB" % (metrics[n]["title"], t) for n, t in cal["trims_db"].items())
          + "; the circuits' spread would be " + ", ".join("%s %.2f dB" % (k, v) for k, v in cal["spread_db"].items())
          + "; their peaks on the guitar-like phrase of the level table "
          + ", ".join("%s %.1f dBFS" % (metrics[n]["title"], p) for n, p in cal["peak_dbfs"].items()) + ".")
    w("")
    w("## Non-harmonic energy on prime-frequency sines\n")
    w("Energy outside the harmonics (folded harmonics, noise) re the fundamental, dB, model / circuit; "
      "-6 dBFS sine at the default drive (model input %.3f) and at drive 0.5 (%.3f).\n"
      % tuple(PRIME_LEVELS.values()))
    freqs = ["%g Hz" % f for f in probes.PRIME_FREQUENCIES]
    w("| model | drive | " + " | ".join(freqs) + " | mean gap |")
    w("|---" * (len(freqs) + 3) + "|")
    for m in metrics.values():
        for d in PRIME_LEVELS:
            a, b = m["non_harmonic"][d], m["circuit_non_harmonic"][d]
            w("| %s | %s | " % (m["title"], d) + " | ".join("%.1f / %.1f" % (a[f], b[f]) for f in freqs)
              + " | %.1f |" % np.mean([a[f] - b[f] for f in freqs]))
    w("\n## Error by band\n")
    w("ESR within each band, and (in brackets) the band's share of the pre-emphasised error.\n")
    bands = list(next(iter(metrics.values()))["bands"]["test audio"])
    w("| model | material | " + " | ".join(bands) + " |")
    w("|---" * (len(bands) + 2) + "|")
    for m in metrics.values():
        for material, b in m["bands"].items():
            w("| %s | %s | " % (m["title"], material) + " | ".join(
                "%.2f %% (%.0f %%)" % (100.0 * b[k]["esr"], 100.0 * b[k]["pre_error_share"]) for k in bands) + " |")
    w("")


def write_markdown(metrics, path):
    spread, checks = verdicts(metrics)
    out = []
    w = out.append
    w("# Embedded models: measurements\n")
    w("Generated by `tools/models/report.py` from the committed model files. ESR = error-to-signal ratio "
      "against the reference circuit on held-out audio; \"pre\" with the pre-emphasis filter 1 - 0.85 z^-1.\n")
    write_goals(metrics, w)
    w("## Accuracy\n")
    w("| model | ESR 48 kHz | ESR pre 48 kHz | ESR 44.1 kHz | ESR pre 44.1 kHz |")
    w("|---|---|---|---|---|")
    for m in metrics.values():
        a, b = m["accuracy_48k"], m["accuracy_44k1"]
        w("| %s | %.4f | %.4f | %.4f | %.4f |" % (m["title"], a["esr"], a["esr_pre"], b["esr"], b["esr_pre"]))
    w("\nGuitar-like phrases of the test audio at 48 kHz, -6 dBFS into the drive (ESR / ESR pre):\n")
    names = list(next(iter(metrics.values()))["accuracy_48k"]["guitar"].keys())
    w("| model | " + " | ".join(names) + " |")
    w("|---" * (len(names) + 1) + "|")
    for m in metrics.values():
        g = m["accuracy_48k"]["guitar"]
        w("| %s | " % m["title"] + " | ".join("%.4f / %.4f" % (g[n]["esr"], g[n]["esr_pre"]) for n in names) + " |")
    w("\n## Level through the plug-in's default chain\n")
    w("Guitar-like phrase peaking at -6 dBFS; drive 0.0531, output 0.4, the type's level compensation. "
      "Circuit = the same chain with the reference circuit in place of the model.\n")
    w("| model | peak dBFS | RMS dBFS | circuit peak | circuit RMS | drive 0.5 peak | drive 0.5 RMS | "
      "RMS rise at drive 0.5 (dB) |")
    w("|---|---|---|---|---|---|---|---|")
    for m in metrics.values():
        d, h = m["level"]["default"], m["level"]["drive 0.5"]
        w("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.1f |" % (
            m["title"], d["peak_dbfs"], d["rms_dbfs"], d["circuit_peak_dbfs"], d["circuit_rms_dbfs"],
            h["peak_dbfs"], h["rms_dbfs"], h["rms_dbfs"] - d["rms_dbfs"]))
    w("\nA linear stage would rise by %.1f dB from drive 0.0531 to 0.5; the smaller the rise, the harder "
      "the stage limits." % (20.0 * np.log10(0.5 / DEFAULT_DRIVE)))
    w("\nSpread of the six RMS levels at default settings: %.2f dB.\n" % spread)
    w("## Harmonic profile (1 kHz sine, model output)\n")
    w("| model | level | THD % | even/odd dB | H2 dB | H3 dB | H4 dB | H5 dB | circuit THD % |")
    w("|---|---|---|---|---|---|---|---|---|")
    for m in metrics.values():
        for level, h in m["harmonics"].items():
            c = m["circuit_harmonics"][level]
            w("| %s | %s | %.2f | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f |" % (
                m["title"], level, h["thd_percent"], h["even_to_odd_db"], h["h2_db"], h["h3_db"], h["h4_db"],
                h["h5_db"], c["thd_percent"]))
    w("\nLevels: model input of a -6 dBFS sine at the default drive (0.066) and at drive 0.5 (0.625).\n")
    w("## Stability (model alone, float32)\n")
    w("| model | case | finite | max abs | tail to 1e-4 (ms) |")
    w("|---|---|---|---|---|")
    for m in metrics.values():
        for case, s in m["stability"].items():
            w("| %s | %s | %s | %.3f | %.1f |" % (m["title"], case, "yes" if s["finite"] else "NO", s["max_abs"],
                                                  s["tail_ms_to_1e-4"]))
    write_second_generation(metrics, w)
    w("\n## Training\n")
    w("| model | epochs | best epoch | valid ESR / ESR pre at best | training time (min) | samples/s |")
    w("|---|---|---|---|---|---|")
    total = 0.0
    for m in metrics.values():
        t = m["training"]
        if t:
            total += t["training_seconds"]
            w("| %s | %d | %d | %.4f / %.4f | %.1f%s | %.0f |" % (
                m["title"], t["epochs"], t["best_epoch"], t["best_valid_esr"], t["best_valid_esr_pre"],
                t["training_seconds"] / 60.0, " (%d runs)" % t["stages"] if t["stages"] > 1 else "",
                t["samples_per_second"]))
    w("\nTotal training time: %.1f CPU-minutes (one core per model).\n" % (total / 60.0))
    w("## Bars\n")
    w("| model | ESR <= 1 % | ESR pre <= 3 % | peak in -12..-3 dBFS | stable |")
    w("|---|---|---|---|---|")
    for title, *ok in checks:
        w("| %s | " % title + " | ".join("yes" if v else "NO" for v in ok) + " |")
    w("\nRMS spread within 3 dB: %s (%.2f dB).\n" % ("yes" if spread <= 3.0 else "NO", spread))
    with open(path, "w") as f:
        f.write("\n".join(out))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--models", default=os.path.join(HERE, "..", "..", "Resources", "models"))
    parser.add_argument("--out", default=os.path.join(HERE, "reports"))
    parser.add_argument("--log-dir", default=os.path.join(HERE, "reports", "training"))
    parser.add_argument("--index", type=int, nargs="+", default=list(range(6)),
                        help="measure only these models (spreads and trims then cover only them)")
    parser.add_argument("--level-trims", help="the JSON file of output trims (dB by model name) the models were "
                        "trained with; the references are scaled by them")
    parser.add_argument("--from-metrics", action="store_true",
                        help="rewrite REPORT.md from the metrics.json in --out without measuring again")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    if args.from_metrics:
        with open(os.path.join(args.out, "metrics.json")) as f:
            metrics = json.load(f)
    else:
        trims = None
        if args.level_trims:
            with open(args.level_trims) as f:
                trims = json.load(f)
        metrics = measure(args.models, args.log_dir, int(os.environ.get("QM_TRAIN_JOBS", "4")), args.index, trims)
        with open(os.path.join(args.out, "metrics.json"), "w") as f:
            json.dump(metrics, f, indent=1)
    write_markdown(metrics, os.path.join(args.out, "REPORT.md"))
    print(open(os.path.join(args.out, "REPORT.md")).read())


if __name__ == "__main__":
    main()
