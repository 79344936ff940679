"""Writes examples/demo-di.wav: a short seeded guitar riff as a dry DI track (mono, 48 kHz, 24-bit)."""
import sys
import wave
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import guitar_di  # noqa: E402

REPO = Path(__file__).resolve().parents[2]
BPM = 110.0
# (beat, string, fret, beats long, velocity, chord): a palm-muted power-chord riff, a lead line, a ringing chord.
RIFF = ([(b * 0.5, 0, 0, 0.5, 0.8, "power") for b in range(8)]
        + [(4.0, 0, 3, 1.0, 1.0, "power"), (5.0, 0, 5, 1.0, 1.0, "power"), (6.0, 0, 0, 2.0, 0.9, "power")]
        + [(8.0 + i * 0.5, s, f, 0.5, 0.7, None) for i, (s, f) in
           enumerate([(3, 2), (3, 4), (4, 2), (4, 5), (5, 3), (4, 5), (4, 3), (3, 4)])]
        + [(12.0, 0, 0, 4.0, 0.9, "open"), (16.0, 1, 3, 2.0, 0.6, "power"), (18.0, 1, 5, 2.0, 0.8, "power"),
           (20.0, 0, 7, 4.0, 1.0, "power")])
SHAPES = {None: [0], "power": [0, 2, 2], "open": [0, 2, 2, 1, 0, 0]}


def render(seed: int = guitar_di.DEMO_SEED) -> np.ndarray:
    rng = np.random.default_rng(seed)
    beat = 60.0 / BPM
    total = int((RIFF[-1][0] + RIFF[-1][3] + 2.0) * beat * guitar_di.SAMPLE_RATE)
    out = np.zeros(total)
    for start, string, fret, length, velocity, chord in RIFF:
        muted = chord == "power" and length <= 0.5
        for k, offset in enumerate(SHAPES[chord]):
            s = string + k
            if s > 5:
                break
            note = guitar_di.pluck(guitar_di.OPEN_STRINGS_HZ[s] * 2 ** ((fret + offset) / 12), length * beat + 0.8,
                                   velocity * rng.uniform(0.85, 1.0), rng.uniform(0.1, 0.2), rng.uniform(0.5, 0.9),
                                   0.12 if muted else 3.0, rng)
            fade = np.ones(len(note))
            release = int(0.05 * guitar_di.SAMPLE_RATE)
            stop = int(length * beat * guitar_di.SAMPLE_RATE)
            fade[stop:stop + release] = np.linspace(1, 0, len(fade[stop:stop + release]))
            fade[stop + release:] = 0
            at = int((start * beat + k * 0.008) * guitar_di.SAMPLE_RATE)
            end = min(total, at + len(note))
            out[at:end] += (note * fade)[: end - at] * 0.7
    out = guitar_di._pickup(out, rng)
    return 0.7 * out / np.max(np.abs(out))


def write_wav24(path: Path, x: np.ndarray) -> None:
    ints = np.clip(np.round(x * 8388607.0), -8388608, 8388607).astype(np.int32)
    raw = ints.astype("<i4").view(np.uint8).reshape(-1, 4)[:, :3].tobytes()
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(3)
        w.setframerate(guitar_di.SAMPLE_RATE)
        w.writeframes(raw)


if __name__ == "__main__":
    (REPO / "examples").mkdir(exist_ok=True)
    write_wav24(REPO / "examples" / "demo-di.wav", render())
