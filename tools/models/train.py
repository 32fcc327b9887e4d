#!/usr/bin/python3
"""Trains one model against its reference circuit and exports it.

    train.py INDEX --minutes M [--train-seconds S] [--out DIR]

Truncated back-propagation through time: each segment first runs a warm-up without gradients,
then the weights are updated after every 512-sample chunk. The learning rate follows a cosine
over the time budget. The weights with the best validation score, the mean of the plain and the
pre-emphasised error-to-signal ratios, are exported; weights that come back to rest within 100 ms
after held offsets and +-10 steps are preferred to any that do not.
"""
import os

# One thread per process: the machine runs several trainings side by side, and a multi-threaded BLAS
# in each of them oversubscribes the cores many times over.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import argparse  # noqa: E402
import json
import math
import random
import sys
import time

import numpy as np
import torch
from scipy.signal import butter, lfilter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import audio  # noqa: E402
import circuits  # noqa: E402
import data  # noqa: E402
import network  # noqa: E402

WARMUP = 1024
# 64 x 512 keeps the back-propagation's activations in cache: about three times the samples per second
# of 64 x 1024 on these machines, and twice the updates.
CHUNK = 512
CHUNKS_PER_SEGMENT = 16
BATCH = 64
VALID_ROWS = 16
# The rest-decay term is a squared log-norm: an excess of one time constant per 10 ms weighs about
# as much as the error ratios do late in training.
REST_DECAY_WEIGHT = 0.02
ZERO_START_EVERY = 8


def dc_hold_material(index, seconds, rate=48000):
    """Offsets held for up to 1.5 s (up to 10 times full scale), each followed by silence, and the
    circuit's answer: without them a network can latch after a long offset instead of coming to rest."""
    rng = np.random.default_rng(4000 + index)
    pieces = []
    total = 0
    while total < seconds * rate:
        level = rng.choice([-1.0, 1.0]) * 10.0 ** rng.uniform(-1.5, 1.0)
        pieces.append(np.full(int(rng.uniform(0.2, 1.5) * rate), level))
        pieces.append(np.zeros(int(rng.uniform(0.3, 0.6) * rate)))
        total += len(pieces[-2]) + len(pieces[-1])
    return _with_target(index, "holds_%d" % seconds, np.concatenate(pieces), rate)


def _with_target(index, tag, x, rate):
    """The material and the circuit's answer, cached beside the other sets (the circuits take minutes)."""
    key = "%s_%s_%d_%s_%s" % (circuits.MODEL_NAMES[index], tag, rate, data.CIRCUIT_KEY, data.digest("train.py"))
    x = x.astype(np.float32)
    return x, data.cached("extra_" + key, lambda: circuits.run_variant(index, x, rate))


def loud_material(index, seconds, seed, rate=48000):
    """Noise bursts and sweeps between -12 dB and the largest model input the plug-in can give. They are
    rare in the general material but carry most of the pre-emphasised signal energy wherever they occur,
    so a network that has seen too few of them gets its largest errors there."""
    rng = np.random.default_rng(seed + index)
    pieces = []
    total = 0
    while total < seconds * rate:
        clip = audio.noise_clip(rng, rate) if rng.random() < 0.75 else audio.sweep_clip(rng, rate)
        clip = clip / max(np.max(np.abs(clip)), 1e-9) * 10.0 ** rng.uniform(np.log10(0.25), np.log10(audio.MAX_MODEL_INPUT))
        pieces.append(clip)
        pieces.append(np.zeros(int(rng.uniform(0.02, 0.2) * rate)))
        total += len(pieces[-2]) + len(pieces[-1])
    return _with_target(index, "loud_%d_%d" % (seconds, seed), np.concatenate(pieces), rate)


def loud_treble_material(index, seconds, seed, rate=48000):
    """Loud material whose energy lies high: noise bursts high-passed at 2 to 8 kHz, high sines and sweeps,
    and treble-lifted plucks, from -12 dB up to the largest model input. The folded harmonics a network
    makes and most of its pre-emphasised error at loud input live up there."""
    rng = np.random.default_rng(seed + index)
    pieces = []
    total = 0
    while total < seconds * rate:
        kind = rng.random()
        if kind < 0.4:
            b, a = butter(2, rng.uniform(2000.0, 8000.0) / (rate / 2), btype="high")
            clip = lfilter(b, a, audio.noise_clip(rng, rate))
        elif kind < 0.7:
            n = int(rng.uniform(0.1, 0.5) * rate)
            f = np.exp(rng.uniform(np.log(2000.0), np.log(12000.0)))
            clip = np.sin(2 * np.pi * f * np.arange(n) / rate + rng.uniform(0, 2 * np.pi)) * np.hanning(n)
        else:
            b, a = butter(1, 2000.0 / (rate / 2), btype="high")
            clip = audio.pluck_clip(rng, rate)
            clip = clip + 3.0 * lfilter(b, a, clip)
        clip = clip / max(np.max(np.abs(clip)), 1e-9) * 10.0 ** rng.uniform(np.log10(0.25), np.log10(audio.MAX_MODEL_INPUT))
        pieces.append(clip)
        pieces.append(np.zeros(int(rng.uniform(0.02, 0.2) * rate)))
        total += len(pieces[-2]) + len(pieces[-1])
    return _with_target(index, "treble_%d_%d" % (seconds, seed), np.concatenate(pieces), rate)


def level_trim(index, path):
    """Output trim in dB for this model's targets from a file of trims by model name (none: 0 dB)."""
    if not path:
        return 0.0
    with open(path) as f:
        return float(json.load(f).get(circuits.MODEL_NAMES[index], 0.0))


def seed_everything(seed):
    random.seed(seed)
    np.random.seed(seed)
    torch.manual_seed(seed)


def with_negated(t, sign_flip):
    """The batch and, when sign_flip, its negation stacked after it (the rows of a symmetric circuit's pairs)."""
    return torch.cat([t, -t]) if sign_flip else t


def segments(x, y, rng, warmup, sign_flip=False):
    """Random-offset segments of warm-up + chunks; one epoch covers the material once. With sign_flip half
    the batch is fresh segments and half their negations."""
    length = warmup + CHUNK * CHUNKS_PER_SEGMENT
    offset = int(rng.integers(0, length))
    starts = np.arange(offset, len(x) - length, length)
    rng.shuffle(starts)
    rows = BATCH // 2 if sign_flip else BATCH
    for b in range(0, len(starts) - rows + 1, rows):
        idx = starts[b:b + rows, None] + np.arange(length)[None, :]
        yield (with_negated(torch.from_numpy(x[idx]).unsqueeze(-1), sign_flip),
               with_negated(torch.from_numpy(y[idx]).unsqueeze(-1), sign_flip))


def validate(model, x, y):
    """The validation audio as VALID_ROWS parallel rows, each with a warm-up from the audio before it
    (a batch of one runs an LSTM several times slower)."""
    length = len(x) // VALID_ROWS
    rows = np.stack([x[max(0, r * length - WARMUP): (r + 1) * length] if r else
                     np.concatenate([np.zeros(WARMUP, np.float32), x[:length]]) for r in range(VALID_ROWS)])
    model.eval()
    with torch.no_grad():
        out, _ = model(torch.from_numpy(rows).unsqueeze(-1))
    out = out.squeeze(-1).numpy()[:, WARMUP:].reshape(-1)
    target = y[:VALID_ROWS * length]
    return network.esr_pre_numpy(out, target), network.esr_numpy(out, target)


def export(state, name, out_dir, log_dir, log, final=False):
    """Writes the model file (output at rest moved into the dense bias) and the training log; the best
    weights so far are on disk after every improvement, so a stopped run still leaves its best."""
    model = network.SkipLstm()
    model.load_state_dict(state)
    offset = network.settle_rest_output(model)
    os.makedirs(out_dir, exist_ok=True)
    os.makedirs(log_dir, exist_ok=True)
    for path, text in ((os.path.join(out_dir, name + ".json"), network.model_text(model)),
                       (os.path.join(log_dir, name + ".json"), json.dumps(log, indent=1))):
        with open(path + ".tmp", "w") as f:
            f.write(text)
        os.replace(path + ".tmp", path)
    if final:
        print("[%s] output at rest was %.3g, moved into the dense bias" % (name, offset), flush=True)


def stateful_chunks(x, y, rng, warmup, sign_flip=False):
    """The material as BATCH contiguous streams walked chunk by chunk with the state carried over, so
    every update starts from the state the whole history left (long offsets included). With sign_flip
    half the streams are the negations of the other half."""
    streams = BATCH // 2 if sign_flip else BATCH
    length = len(x) // streams
    xs = with_negated(torch.from_numpy(x[:streams * length].reshape(streams, length)).unsqueeze(-1), sign_flip)
    ys = with_negated(torch.from_numpy(y[:streams * length].reshape(streams, length)).unsqueeze(-1), sign_flip)
    position = int(rng.integers(0, CHUNK))
    yield xs[:, position:position + warmup], None
    position += warmup
    while position + CHUNK <= length:
        yield xs[:, position:position + CHUNK], ys[:, position:position + CHUNK]
        position += CHUNK


def weights_of(model):
    return {k: v.clone() for k, v in model.state_dict().items()}


def scale_down_huge_gradient(model, largest_kept=1e15):
    """Divides a finite gradient by its largest element when its squared norm could overflow a float, so
    clipping keeps its direction: summed in single precision, the squares of elements beyond about 1e19
    make the norm infinite, and clipping by an infinite norm zeroes the whole step. A network whose
    recurrence runs away for a chunk (odd networks early on) would otherwise learn from nothing. False
    when an element is not finite."""
    grads = [p.grad for p in model.parameters() if p.grad is not None]
    largest = max(float(g.abs().max()) for g in grads)
    if not math.isfinite(largest):
        return False
    if largest > largest_kept:
        for g in grads:
            g.div_(largest)
    return True


def train(index, minutes, train_seconds, out_dir, log_dir, seed, learning_rate, init=None, dc_holds=0,
          warmup=WARMUP, stateful=False, loud_seconds=0, rest_weight=0.0, rest_floor=network.REST_FLOOR,
          pre_weight=0.5, rest_decay=0.0, sign_flip=False, odd_weight=0.0, zero_start_weight=0.0,
          zero_rest=False, low_weight=0.0, loud_treble_seconds=0, level_trims=None, odd_gates=False,
          gradient_bound_every=0, row_floor=None):
    torch.set_num_threads(1)
    seed_everything(seed + index)
    name = circuits.MODEL_NAMES[index]
    print("[%s] preparing data" % name, flush=True)
    x_train = data.inputs("train", train_seconds)
    y_train = data.target(index, "train", train_seconds)
    if dc_holds:
        x_dc, y_dc = dc_hold_material(index, dc_holds)
        x_train = np.concatenate([x_train, x_dc])
        y_train = np.concatenate([y_train, y_dc])
    x_valid = data.inputs("valid", data.VALID_SECONDS)
    y_valid = data.target(index, "valid", data.VALID_SECONDS)
    if loud_seconds:
        x_loud, y_loud = loud_material(index, loud_seconds, 5000)
        x_train, y_train = np.concatenate([x_train, x_loud]), np.concatenate([y_train, y_loud])
        x_loud, y_loud = loud_material(index, max(2, loud_seconds // 8), 6000)
        x_valid, y_valid = np.concatenate([x_valid, x_loud]), np.concatenate([y_valid, y_loud])
    if loud_treble_seconds:
        x_hf, y_hf = loud_treble_material(index, loud_treble_seconds, 7000)
        x_train, y_train = np.concatenate([x_train, x_hf]), np.concatenate([y_train, y_hf])
        x_hf, y_hf = loud_treble_material(index, max(2, loud_treble_seconds // 8), 8000)
        x_valid, y_valid = np.concatenate([x_valid, x_hf]), np.concatenate([y_valid, y_hf])
    # The circuits' output levels differ more than the plug-in's per-type compensation allows for; the
    # targets carry the calibration, so every model lands at the same loudness.
    trim = np.float32(10.0 ** (level_trim(index, level_trims) / 20.0))
    y_train, y_valid = y_train * trim, y_valid * trim

    model = network.SkipLstm()
    model.gradient_bound_every = gradient_bound_every
    if init:
        with open(init) as f:
            model.load_state_dict(network.load_model_text(f.read()).state_dict())
    if zero_rest:
        network.project_zero_rest(model)
    if odd_gates:
        network.project_odd(model) if init else network.start_odd(model)
    optimiser = torch.optim.Adam(model.parameters(), lr=learning_rate)
    updates = 0
    rng = np.random.default_rng(seed + index)
    budget = minutes * 60.0
    start = time.time()
    best = (math.inf, None, 0)
    best_rests = False
    history = []
    epoch = 0
    samples = 0
    skipped = 0

    def log_fields():
        elapsed = time.time() - start
        return dict(model=name, index=index, command=" ".join(sys.argv[1:]), seed=seed, minutes=minutes,
                    train_seconds=train_seconds,
                    best_epoch=best[2], best_valid_score=best[0], training_seconds=elapsed,
                    samples_per_second=samples / elapsed, skipped_chunks=skipped, history=history)
    def update(xb, yb, state):
        """One truncated back-propagation step on a chunk; returns the state to carry into the next."""
        nonlocal samples, updates
        frac = min(1.0, (time.time() - start) / budget)
        for group in optimiser.param_groups:
            group["lr"] = learning_rate * (0.02 + 0.98 * 0.5 * (1.0 + math.cos(math.pi * frac)))
        out, state = model(xb, state)
        loss = network.training_loss(out, yb, pre_weight, row_floor)
        if rest_weight:
            loss = loss + rest_weight * network.rest_loss(out, xb, yb, rest_floor)
        if rest_decay:
            loss = loss + REST_DECAY_WEIGHT * network.rest_decay_loss(model, rest_decay)
        if odd_weight:
            loss = loss + odd_weight * network.odd_loss(out, yb)
        if low_weight:
            loss = loss + low_weight * network.low_band_esr(out, yb)
        # A run of silence from the zero state costs several updates' time: every ZERO_START_EVERY-th update.
        if zero_start_weight and updates % ZERO_START_EVERY == 0:
            loss = loss + zero_start_weight * network.zero_start_loss(model)
        optimiser.zero_grad()
        samples += BATCH * CHUNK
        updates += 1
        if not torch.isfinite(loss):
            return skipped_update()
        loss.backward()
        if odd_gates:
            network.mask_odd_gradient(model)
        if not scale_down_huge_gradient(model):
            return skipped_update()
        if not torch.isfinite(torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)):
            return skipped_update()
        optimiser.step()
        if zero_rest:
            network.project_zero_rest(model)
        if odd_gates:
            network.project_odd(model)
        losses.append(loss.item())
        return tuple(s.detach() for s in state)

    def skipped_update():
        """A chunk whose loss or gradient is not finite teaches nothing and would make every weight NaN for
        good (clipping scales an infinite gradient by zero): no step, and the next chunk starts from the zero
        state."""
        nonlocal skipped
        optimiser.zero_grad()
        skipped += 1
        return None

    if init:
        # A later stage keeps the weights it starts from unless one of its epochs beats them on its own
        # validation material.
        v_pre, v_plain = validate(model, x_valid, y_valid)
        best_rests = network.comes_to_rest(model)
        best = (0.5 * (v_pre + v_plain), weights_of(model), 0)
        print("[%s] starting weights  valid ESR pre %.5f plain %.5f%s"
              % (name, v_pre, v_plain, "" if best_rests else "  (does not come to rest)"), flush=True)

    while time.time() - start < budget:
        epoch += 1
        model.train()
        losses = []
        if stateful:
            state = None
            for xb, yb in stateful_chunks(x_train, y_train, rng, warmup, sign_flip):
                if yb is None:
                    with torch.no_grad():
                        _, state = model(xb, state)
                    continue
                state = update(xb, yb, state)
                if time.time() - start >= budget:
                    break
        for xb, yb in ([] if stateful else segments(x_train, y_train, rng, warmup, sign_flip)):
            with torch.no_grad():
                _, state = model(xb[:, :warmup, :])
            for c in range(CHUNKS_PER_SEGMENT):
                lo = warmup + c * CHUNK
                state = update(xb[:, lo:lo + CHUNK, :], yb[:, lo:lo + CHUNK, :], state)
            if time.time() - start >= budget:
                break
        v_pre, v_plain = validate(model, x_valid, y_valid)
        elapsed = time.time() - start
        rests = network.comes_to_rest(model)
        history.append(dict(epoch=epoch, train_loss=float(np.mean(losses)), valid_esr_pre=v_pre,
                            valid_esr=v_plain, seconds=elapsed, comes_to_rest=rests))
        marker = "" if rests else "  (does not come to rest)"
        score = 0.5 * (v_pre + v_plain)
        # An epoch that comes to rest beats any that does not; among either, the validation score decides.
        if (not rests, score) < (not best_rests, best[0]):
            best, best_rests = (score, weights_of(model), epoch), rests
            marker += " *"
            export(best[1], name, out_dir, log_dir, log_fields())
        print("[%s] epoch %3d  train loss %.5f  valid ESR pre %.5f plain %.5f  lr %.2e  %6.0f s  %.0f samples/s%s"
              % (name, epoch, np.mean(losses), v_pre, v_plain, optimiser.param_groups[0]["lr"], elapsed,
                 samples / elapsed, marker + ("  (%d chunks skipped)" % skipped if skipped else "")), flush=True)

    export(best[1], name, out_dir, log_dir, log_fields(), final=True)
    print("[%s] done: best epoch %d, valid (ESR pre + ESR) / 2 %.5f" % (name, best[2], best[0]), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("index", type=int, choices=range(6))
    parser.add_argument("--minutes", type=float, default=40.0)
    parser.add_argument("--train-seconds", type=int, default=240)
    parser.add_argument("--out", default=os.path.join(HERE, "..", "..", "Resources", "models"))
    parser.add_argument("--log-dir", default=os.path.join(HERE, "reports", "training"))
    parser.add_argument("--seed", type=int, default=20261217)
    parser.add_argument("--lr", type=float, default=5e-3)
    parser.add_argument("--init", help="continue from the weights of this model file")
    parser.add_argument("--resume", action="store_true", help="continue from this model's file in --out")
    parser.add_argument("--dc-holds", type=int, default=60, help="seconds of long held offsets added to training")
    parser.add_argument("--stateful", action="store_true",
                        help="contiguous streams with the state carried from chunk to chunk instead of segments")
    parser.add_argument("--warmup", type=int, default=WARMUP,
                        help="samples run before each segment's first update (longer: the state after long holds)")
    parser.add_argument("--loud-noise", type=int, default=0,
                        help="seconds of loud noise bursts and sweeps added to training (and an eighth to validation)")
    parser.add_argument("--rest-weight", type=float, default=0.0,
                        help="weight of the error in chunks with silent input against a floor (see --rest-floor)")
    parser.add_argument("--rest-floor", type=float, default=network.REST_FLOOR,
                        help="mean square the rest term counts as silence (lower: tails must decay further)")
    parser.add_argument("--pre-weight", type=float, default=0.5,
                        help="share of the pre-emphasised ratio in the loss, the rest going to the plain ratio")
    parser.add_argument("--rest-decay", type=float, default=0.0,
                        help="time constant in ms the network's state at rest must die away within (0: no limit)")
    parser.add_argument("--sign-flip", action="store_true",
                        help="half of every batch the negation of the other half (for the symmetric circuits)")
    parser.add_argument("--odd-weight", type=float, default=0.0,
                        help="weight of the log even part of the answer to negated pairs (needs --sign-flip)")
    parser.add_argument("--zero-start-weight", type=float, default=0.0,
                        help="weight of the log deviation from rest of silence run from the zero state")
    parser.add_argument("--zero-rest", action="store_true",
                        help="hold the candidate gate's net bias at zero, so the zero state is the rest state")
    parser.add_argument("--odd-gates", action="store_true",
                        help="constant gates and no biases, so the network is exactly odd (the symmetric circuits)")
    parser.add_argument("--gradient-bound-every", type=int, default=0,
                        help="steps between the points where the gradient flowing back through the state is "
                             "bounded: float overflow in back-propagation then needs a growth of more than 15 "
                             "times per step within one piece")
    parser.add_argument("--row-floor", type=float,
                        help="error ratios per batch row, each row's energy floored at this per sample, so quiet "
                             "rows count as much as loud ones (default: one ratio over the whole batch)")
    parser.add_argument("--low-weight", type=float, default=0.0, help="weight of the error ratio below 200 Hz")
    parser.add_argument("--loud-treble", type=int, default=0,
                        help="seconds of loud high-frequency material added to training (and an eighth to validation)")
    parser.add_argument("--level-trims", help="JSON file of output trims in dB by model name, applied to the targets")
    args = parser.parse_args()
    if args.odd_weight and not args.sign_flip:
        parser.error("--odd-weight needs --sign-flip")
    if args.resume:
        args.init = os.path.join(args.out, circuits.MODEL_NAMES[args.index] + ".json")
    train(args.index, args.minutes, args.train_seconds, args.out, args.log_dir, args.seed, args.lr, args.init, args.dc_holds,
          args.warmup, args.stateful, args.loud_noise, args.rest_weight, args.rest_floor, args.pre_weight, args.rest_decay,
          args.sign_flip, args.odd_weight, args.zero_start_weight, args.zero_rest, args.low_weight, args.loud_treble,
          args.level_trims, args.odd_gates, args.gradient_bound_every, args.row_floor)


if __name__ == "__main__":
    main()
