"""Synthetic guitar DI signals: plucked strings, chords, sweeps and noise, all seeded.

Strings are extended Karplus-Strong loops (a damping low-pass and a fractional delay in
the loop), excited by a noise burst that is combed at the pick position. A resonant
low-pass stands in for the pickup and cable.
"""
import numpy as np
from scipy import signal

SAMPLE_RATE = 48000
OPEN_STRINGS_HZ = [82.41, 110.0, 146.83, 196.0, 246.94, 329.63]


def _pickup(x: np.ndarray, rng: np.random.Generator) -> np.ndarray:
    fc = rng.uniform(3000.0, 5500.0)
    b, a = signal.iirpeak(fc, rng.uniform(1.0, 2.5), fs=SAMPLE_RATE)
    lp = signal.butter(2, fc * 1.3, btype="lowpass", fs=SAMPLE_RATE, output="sos")
    return signal.sosfilt(lp, x + 0.5 * signal.lfilter(b, a, x))


def pluck(freq: float, seconds: float, velocity: float, pick_position: float,
          brightness: float, sustain_s: float, rng: np.random.Generator) -> np.ndarray:
    """One plucked note; velocity in 0..1, pick_position as a fraction of the string."""
    n = int(seconds * SAMPLE_RATE)
    period = SAMPLE_RATE / freq
    # Loop: y[n] = x[n] + g * (lowpass * fractional delay)(y[n - N]).
    damping = 0.5 + 0.45 * brightness
    delay = period - (1.0 - damping)  # the damping filter adds about (1 - damping) samples
    whole = int(np.floor(delay))
    frac = delay - whole
    loop = np.convolve([damping, 1.0 - damping], [1.0 - frac, frac])
    g = 10.0 ** (-3.0 * period / (sustain_s * SAMPLE_RATE))
    a = np.zeros(whole + len(loop))
    a[0] = 1.0
    a[whole:] -= g * loop
    burst_len = max(int(period), 2)
    burst = rng.uniform(-1.0, 1.0, burst_len)
    burst = signal.lfilter([1.0 - 0.6 * (1 - velocity)], [1.0, -0.6 * (1 - velocity)], burst)
    comb = max(1, int(round(pick_position * burst_len)))
    burst[comb:] -= burst[:-comb].copy()
    excitation = np.zeros(n)
    excitation[:burst_len] = burst[: min(burst_len, n)]
    y = signal.lfilter([1.0], a, excitation)
    peak = np.max(np.abs(y)) or 1.0
    return velocity * y / peak


def _note_hz(string: int, fret: int) -> float:
    return OPEN_STRINGS_HZ[string] * 2.0 ** (fret / 12.0)


def _place(out: np.ndarray, sound: np.ndarray, at: int) -> None:
    end = min(len(out), at + len(sound))
    if at < end:
        out[at:end] += sound[: end - at]


def _phrase_notes(rng: np.random.Generator, seconds: float) -> np.ndarray:
    out = np.zeros(int(seconds * SAMPLE_RATE))
    t = 0.0
    while t < seconds - 0.2:
        velocity = rng.uniform(0.15, 1.0) ** 0.7
        length = rng.choice([0.12, 0.25, 0.5, 1.0, 2.0])
        sustain = 0.15 if rng.random() < 0.25 else rng.uniform(1.0, 4.0)  # palm mute or ringing
        common = dict(velocity=velocity, pick_position=rng.uniform(0.06, 0.35),
                      brightness=rng.uniform(0.0, 1.0), sustain_s=sustain, rng=rng)
        if rng.random() < 0.4:
            root_string = int(rng.integers(0, 3))
            fret = int(rng.integers(0, 12))
            shape = [0, 2, 2] if rng.random() < 0.5 else [0, 2, 2, 1, 0, 0]
            strum = rng.uniform(0.004, 0.03) * (1 if rng.random() < 0.7 else -1)
            strings = list(range(root_string, min(6, root_string + len(shape))))
            for k, s in enumerate(strings if strum > 0 else strings[::-1]):
                note = pluck(_note_hz(s, fret + shape[s - root_string]), length + 1.0, **common)
                _place(out, note * rng.uniform(0.5, 0.8), int((t + k * abs(strum)) * SAMPLE_RATE))
        else:
            note = pluck(_note_hz(int(rng.integers(0, 6)), int(rng.integers(0, 18))), length + 1.0, **common)
            _place(out, note, int(t * SAMPLE_RATE))
        t += length
    return out


def _sweep(rng: np.random.Generator, seconds: float) -> np.ndarray:
    tt = np.arange(int(seconds * SAMPLE_RATE)) / SAMPLE_RATE
    f0, f1 = 40.0, 12000.0
    k = np.log(f1 / f0) / seconds
    phase = 2 * np.pi * f0 * (np.exp(k * tt) - 1) / k
    envelope = np.linspace(rng.uniform(0.05, 0.3), rng.uniform(0.4, 0.9), len(tt))
    return envelope * np.sin(phase)


def _noise(rng: np.random.Generator, seconds: float) -> np.ndarray:
    n = int(seconds * SAMPLE_RATE)
    level = np.repeat(rng.uniform(0.0, 0.5, 8), n // 8 + 1)[:n]
    b, a = signal.butter(1, rng.uniform(1000, 8000), fs=SAMPLE_RATE)
    return level * signal.lfilter(b, a, rng.standard_normal(n)) * 0.5


def corpus(seed: int, seconds: float) -> np.ndarray:
    """About seconds of DI: mostly playing, with a sweep, noise and a pause in it."""
    rng = np.random.default_rng(seed)
    playing = seconds * 0.8
    parts = [_phrase_notes(rng, playing * 0.5), _sweep(rng, seconds * 0.06),
             _phrase_notes(rng, playing * 0.5), _noise(rng, seconds * 0.08),
             np.zeros(int(seconds * 0.06 * SAMPLE_RATE))]
    x = np.concatenate([_pickup(p, rng) if i != 1 else p for i, p in enumerate(parts)])
    return (0.9 * x / np.max(np.abs(x))).astype(np.float32)


def sweep_region(n: int) -> tuple:
    """Sample range of the sweep inside a corpus of n samples."""
    return int(0.4 * n), int(0.46 * n)


TRAIN_SEED, VALIDATION_SEED, DEMO_SEED = 1001, 2002, 3003


def training_set() -> np.ndarray:
    return corpus(TRAIN_SEED, 60.0)


def validation_set() -> np.ndarray:
    return corpus(VALIDATION_SEED, 15.0)
