"""Trains the factory amp models against the reference amplifier and writes the model files.

Trains the listed gains of one amp in order. Each model warm-starts from the model file of
the nearest gain already on disk, and gains whose file exists are skipped, so an interrupted
run simply starts again. The time left until --finish-by is shared out among the models still
to train, so several runs can share one amp (say one walking up from gain 1.0 and one down
from 10.0). --refine trains existing files further and keeps each net only if it improved.

    /usr/bin/python3 tools/amp/train.py --amp 1 --gains 1.0 1.5 2.0 --finish-by 12:30
    /usr/bin/python3 tools/amp/train.py --fixtures    # rewrite the golden fixtures from the files
"""
import argparse
import datetime
import json
import os
import sys
import time
from pathlib import Path

import numpy as np
import torch
from scipy import signal

sys.path.insert(0, str(Path(__file__).resolve().parent))
import guitar_di  # noqa: E402
import reference_amp  # noqa: E402
import wavenet  # noqa: E402

REPO = Path(__file__).resolve().parents[2]
MODEL_DIR = REPO / "resources" / "models"
FIXTURE_DIR = REPO / "tests" / "resources" / "fixtures"
FIXTURE_MODELS = {(1, 1.0), (1, 10.0), (2, 10.0)}
FIXTURE_SAMPLES = 2048
SEGMENT = 12288
BATCH = 6
LARGE_SHARE = 0.85
# Loud high sine tones are the hardest part to learn and a small part of the corpus: draw extra segments there.
SWEEP_SEGMENTS = 2
EVALUATION_SECONDS = 20.0


def esr(target: np.ndarray, prediction: np.ndarray) -> float:
    return float(np.sum((target - prediction) ** 2) / np.sum(target ** 2))


def k_weighted_loudness(y: np.ndarray) -> float:
    """Ungated loudness in dB of a 48 kHz signal, with the usual two-stage K weighting."""
    y = signal.lfilter([1.53512485958697, -2.69169618940638, 1.19839281085285],
                       [1.0, -1.69065929318241, 0.73248077421585], y)
    y = signal.lfilter([1.0, -2.0, 1.0], [1.0, -1.99004745483398, 0.99007225036621], y)
    return float(-0.691 + 10.0 * np.log10(np.mean(y ** 2)))


def run_net(net: wavenet.WaveNet, x: np.ndarray, chunk: int = 1 << 16) -> np.ndarray:
    """Output for x as if silence came before it, computed in overlapping chunks."""
    pad = wavenet.RECEPTIVE_FIELD - 1
    u = np.concatenate([np.zeros(pad, np.float32), x.astype(np.float32)])
    out = []
    with torch.no_grad():
        for start in range(0, len(x), chunk):
            stop = min(len(x), start + chunk)
            out.append(net(torch.from_numpy(u[start:stop + pad]).unsqueeze(0))[0].numpy())
    return np.concatenate(out)


def train(net: wavenet.WaveNet, x: np.ndarray, y: np.ndarray, seconds: float, lr: float,
          rng: np.random.Generator) -> int:
    """Adam on random segments, ESR loss, cosine learning-rate decay over the time budget."""
    opt = torch.optim.Adam(net.parameters(), lr=lr)
    span = SEGMENT + wavenet.RECEPTIVE_FIELD - 1
    sweep_lo, sweep_hi = guitar_di.sweep_region(len(x))
    start_time, steps = time.time(), 0
    while (elapsed := time.time() - start_time) < seconds:
        for group in opt.param_groups:
            group["lr"] = lr * (0.05 + 0.95 * 0.5 * (1 + np.cos(np.pi * min(1.0, elapsed / seconds))))
        starts = np.concatenate([rng.integers(0, len(x) - span, BATCH - SWEEP_SEGMENTS),
                                 rng.integers(sweep_lo - span // 2, sweep_hi - span // 2, SWEEP_SEGMENTS)])
        u = torch.from_numpy(np.stack([x[s:s + span] for s in starts]))
        t = torch.from_numpy(np.stack([y[s + span - SEGMENT:s + span] for s in starts]))
        loss = torch.sum((net(u) - t) ** 2) / (torch.sum(t ** 2) + 1e-9)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
        opt.step()
        steps += 1
        if steps % 100 == 0:
            print(f"  step {steps} loss {loss.item():.5f} lr {opt.param_groups[0]['lr']:.2e}", flush=True)
    return steps


def read_model_file(path: Path):
    doc = json.loads(path.read_text())
    nets = []
    for sub in doc["config"]["submodels"]:
        model = sub["model"]
        net = wavenet.WaveNet(model["config"]["layers"][0]["channels"])
        wavenet.load_stream(net, model["weights"])
        nets.append(net)
    return nets


def write_fixture(name: str, net: wavenet.WaveNet, x_val: np.ndarray) -> None:
    """A note attack out of the held-out set and the net's output for it after silence."""
    start = int(np.argmax(np.abs(x_val[: len(x_val) // 2]))) - FIXTURE_SAMPLES // 4
    u = x_val[start:start + FIXTURE_SAMPLES].astype(np.float32)
    out = run_net(net, u)
    numbers = lambda values: "[" + ",".join(wavenet.float_text(np.float32(v)) for v in values) + "]"
    FIXTURE_DIR.mkdir(parents=True, exist_ok=True)
    (FIXTURE_DIR / (name.replace(".wav.model", "") + ".json")).write_text(
        '{"model":"%s","input":%s,"output":%s}\n' % (name, numbers(u), numbers(out)))


def main_fixtures() -> None:
    """Rewrites the golden fixtures from the model files on disk."""
    x_val = guitar_di.validation_set()
    for amp, gain in sorted(FIXTURE_MODELS):
        name = reference_amp.model_file_name(amp, gain)
        if (MODEL_DIR / name).exists():
            write_fixture(name, read_model_file(MODEL_DIR / name)[1], x_val)


def atomic_write(path: Path, text: str) -> None:
    tmp = path.with_suffix(path.suffix + ".part")
    tmp.write_text(text)
    os.replace(tmp, path)


def nearest_trained(amp: int, gain: float):
    """The model file of this amp whose gain is nearest, or None."""
    done = [g for g in reference_amp.GAINS if (MODEL_DIR / reference_amp.model_file_name(amp, g)).exists()]
    if not done:
        return None, None
    g = min(done, key=lambda d: (abs(d - gain), d))
    return MODEL_DIR / reference_amp.model_file_name(amp, g), abs(g - gain)


def best_start(amp: int, gain: float, x_val: np.ndarray, y_val: np.ndarray):
    """Per net size, the weights of this gain or of a neighbouring gain that fit this gain best."""
    candidates = [reference_amp.model_file_name(amp, g) for g in (gain, gain - 0.5, gain + 0.5)]
    nets = [read_model_file(MODEL_DIR / name) for name in candidates if (MODEL_DIR / name).exists()]
    return tuple(min((pair[size] for pair in nets), key=lambda net: esr(y_val, run_net(net, x_val)))
                 for size in (0, 1))


def finish_time(text: str) -> float:
    hours, minutes = (int(v) for v in text.split(":"))
    now = datetime.datetime.now()
    return now.replace(hour=hours, minute=minutes, second=0, microsecond=0).timestamp()


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--amp", type=int, choices=reference_amp.AMPS, required=True)
    parser.add_argument("--gains", type=float, nargs="+", default=reference_amp.GAINS)
    parser.add_argument("--finish-by", required=True, help="HH:MM local time by which the list should be done")
    parser.add_argument("--cold-factor", type=float, default=2.0,
                        help="time weight of a model with no trained neighbour within one gain step")
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--refine", action="store_true",
                        help="train the listed existing models further; keep each net only where it improved")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    torch.set_flush_denormal(True)
    seed = int(args.amp * 1000 + args.gains[0] * 10)
    torch.manual_seed(seed)
    rng = np.random.default_rng(seed)
    deadline = finish_time(args.finish_by)

    x_train, x_val = guitar_di.training_set(), guitar_di.validation_set()
    MODEL_DIR.mkdir(parents=True, exist_ok=True)
    exists = lambda g: (MODEL_DIR / reference_amp.model_file_name(args.amp, g)).exists()
    todo = [g for g in args.gains if exists(g) == args.refine]
    for index, gain in enumerate(todo):
        name = reference_amp.model_file_name(args.amp, gain)
        path = MODEL_DIR / name
        began = time.time()
        y_train = reference_amp.render(args.amp, gain, x_train).astype(np.float32)
        y_val = reference_amp.render(args.amp, gain, x_val).astype(np.float32)
        previous, distance = nearest_trained(args.amp, gain)
        if args.refine:
            before = json.loads(path.read_text())["metadata"]["training"]
            small, large = best_start(args.amp, gain, x_val, y_val)
            kept_small, kept_large = read_model_file(path)
            lr = 1e-3
        elif previous is None:
            small, large = wavenet.WaveNet(3), wavenet.WaveNet(8)
            lr = 4e-3
        else:
            small, large = read_model_file(previous)
            lr = 1.5e-3 if distance <= 0.5 else 3e-3
        weight = 1.0 if previous is not None and distance <= 0.5 else args.cold_factor
        units_left = weight + (len(todo) - index - 1)
        budget = max(60.0, (deadline - time.time()) * weight / units_left - EVALUATION_SECONDS)
        steps_large = train(large, x_train, y_train, budget * LARGE_SHARE, lr, rng)
        steps_small = train(small, x_train, y_train, budget * (1 - LARGE_SHARE), lr, rng)
        out_large = run_net(large, x_val)
        esr_large, esr_small = esr(y_val, out_large), esr(y_val, run_net(small, x_val))
        if args.refine:
            if esr_large > before["esr_validation_8"]:
                large, esr_large = kept_large, before["esr_validation_8"]
                out_large = run_net(large, x_val)
            if esr_small > before["esr_validation_3"]:
                small, esr_small = kept_small, before["esr_validation_3"]
            steps_large += before["steps_8"]
            steps_small += before["steps_3"]
            previous = MODEL_DIR / before["warm_start"] if before["warm_start"] else None
        seconds = time.time() - began + (before["seconds"] if args.refine else 0.0)
        metadata = {
            "date": datetime.date.today().isoformat(),
            "loudness": round(k_weighted_loudness(out_large), 3),
            "gain": gain,
            "training": {"esr_validation_8": round(esr_large, 6), "esr_validation_3": round(esr_small, 6),
                         "steps_8": steps_large, "steps_3": steps_small, "seconds": round(seconds, 1),
                         "warm_start": previous.name if previous else None,
                         "training_seconds_of_audio": round(len(x_train) / wavenet.SAMPLE_RATE, 1),
                         "validation_seconds_of_audio": round(len(x_val) / wavenet.SAMPLE_RATE, 1)},
        }
        atomic_write(path, wavenet.model_file_text(small, large, metadata))
        if (args.amp, gain) in FIXTURE_MODELS:
            write_fixture(name, large, x_val)
        print(f"{name}: ESR 8ch {esr_large:.5f} 3ch {esr_small:.5f} steps {steps_large}/{steps_small} "
              f"{seconds:.0f}s", flush=True)


if __name__ == "__main__":
    if sys.argv[1:] == ["--fixtures"]:
        main_fixtures()
    else:
        main()
