#!/usr/bin/python3
"""Measures the six committed models and writes reports/REPORT.md, reports/metrics.json and the plots.

    report.py [--models DIR] [--out DIR]

Per model: error-to-signal ratio (plain and pre-emphasised) on the held-out test audio at 48 kHz,
and at 44.1 kHz against the circuit simulated at 44.1 kHz; level through the plug-in's default chain
on a guitar-like phrase peaking at -6 dBFS, and at drive 0.5; harmonic profile of a 1 kHz sine;
stability (silence, DC, +-10 steps, loud white noise, decay of the tail).
"""
import os

# One thread per process: the machine runs several trainings side by side, and a multi-threaded BLAS
# in each of them oversubscribes the cores many times over.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import argparse  # noqa: E402
import json
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import audio  # noqa: E402
import chain  # noqa: E402
import circuits  # noqa: E402
import data  # noqa: E402
import network  # noqa: E402

LEVEL_PHRASE_SEED = 4242
DEFAULT_DRIVE = 0.0531
# Model input of a -6 dBFS signal at the default drive and at drive 0.5.
HARMONIC_LEVELS = {"default drive": 0.5 * 2.5 * DEFAULT_DRIVE, "drive 0.5": 0.5 * 2.5 * 0.5}


def db(v):
    return 20.0 * np.log10(max(float(v), 1e-12))


def load(models_dir, index):
    with open(os.path.join(models_dir, circuits.MODEL_NAMES[index] + ".json")) as f:
        return network.load_model_text(f.read())


def accuracy(model, index, rate):
    x = data.inputs("test", 0, rate)
    y = data.target(index, "test", 0, rate)
    out = network.run(model, x)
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
        y = chain.process(phrase, lambda m: network.run(model, m), index, rate, drive=drive)[skip:]
        ref = chain.process(phrase, lambda m: circuits.run_variant(index, m, rate), index, rate, drive=drive)[skip:]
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
    for name, x in network.rest_cases(rate).items():
        body, after = network.after_input(model, x, rate)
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


def measure_one(job):
    index, models_dir, log_dir = job
    import torch
    torch.set_num_threads(1)
    name = circuits.MODEL_NAMES[index]
    model = load(models_dir, index)
    result = {
        "title": circuits.MODEL_TITLES[index],
        "accuracy_48k": accuracy(model, index, 48000),
        "accuracy_44k1": accuracy(model, index, 44100),
        "level": level_match(model, index),
        "harmonics": {k: harmonic_profile(lambda s: network.run(model, s), v) for k, v in HARMONIC_LEVELS.items()},
        "circuit_harmonics": {k: harmonic_profile(lambda s: circuits.run_variant(index, s), v)
                              for k, v in HARMONIC_LEVELS.items()},
        "stability": stability(model),
        "training": training_summary(log_dir, name),
    }
    print("measured %s" % name, flush=True)
    return name, result


def measure(models_dir, log_dir, jobs):
    from concurrent.futures import ProcessPoolExecutor
    with ProcessPoolExecutor(max_workers=jobs) as pool:
        results = dict(pool.map(measure_one, [(i, models_dir, log_dir) for i in range(6)]))
    return {name: results[name] for name in circuits.MODEL_NAMES}


def verdicts(metrics):
    rms = [m["level"]["default"]["rms_dbfs"] for m in metrics.values()]
    spread = max(rms) - min(rms)
    lines = []
    for name, m in metrics.items():
        a = m["accuracy_48k"]
        peak = m["level"]["default"]["peak_dbfs"]
        stable = all(s["finite"] and s["tail_ms_to_1e-4"] < network.REST_MS for s in m["stability"].values())
        lines.append((m["title"], a["esr"] <= 0.01, a["esr_pre"] <= 0.03, -12.0 <= peak <= -3.0, stable))
    return spread, lines


def write_markdown(metrics, path):
    spread, checks = verdicts(metrics)
    out = []
    w = out.append
    w("# Embedded models: measurements\n")
    w("Generated by `tools/models/report.py` from the committed model files. ESR = error-to-signal ratio "
      "against the reference circuit on held-out audio; \"pre\" with the pre-emphasis filter 1 - 0.85 z^-1.\n")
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
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    metrics = measure(args.models, args.log_dir, int(os.environ.get("QM_TRAIN_JOBS", "4")))
    with open(os.path.join(args.out, "metrics.json"), "w") as f:
        json.dump(metrics, f, indent=1)
    write_markdown(metrics, os.path.join(args.out, "REPORT.md"))
    print(open(os.path.join(args.out, "REPORT.md")).read())


if __name__ == "__main__":
    main()
