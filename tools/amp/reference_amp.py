"""Reference guitar amplifier used as the training target of the factory amp models.

Two voicings, each at 19 gain settings (1.0 to 10.0 in steps of 0.5). The chain is an
input filter, a few preamp triode-like waveshaping stages with coupling and Miller
filters between them, a passive-style tone stack, and a push-pull power stage with its
output transformer band limits. There is no cabinet: that comes after the model.

Every filter is short-lived (lowest corner 30 Hz), so the amp's memory stays well inside
the receptive field of the network that learns it (about 132 ms at 48 kHz).
"""
from dataclasses import dataclass, field
from typing import List, Tuple

import numpy as np
from scipy import signal

SAMPLE_RATE = 48000
GAINS = [1.0 + 0.5 * i for i in range(19)]
AMPS = (1, 2)


def _biquad(kind: str, f0: float, q: float = 0.707, gain_db: float = 0.0) -> np.ndarray:
    """One second-order section (b0 b1 b2 a0 a1 a2) after the usual audio-EQ formulas."""
    a = 10.0 ** (gain_db / 40.0)
    w0 = 2.0 * np.pi * f0 / SAMPLE_RATE
    cw, sw = np.cos(w0), np.sin(w0)
    alpha = sw / (2.0 * q)
    if kind == "peak":
        b = [1 + alpha * a, -2 * cw, 1 - alpha * a]
        den = [1 + alpha / a, -2 * cw, 1 - alpha / a]
    elif kind == "lowshelf":
        s = 2 * np.sqrt(a) * alpha
        b = [a * ((a + 1) - (a - 1) * cw + s), 2 * a * ((a - 1) - (a + 1) * cw), a * ((a + 1) - (a - 1) * cw - s)]
        den = [(a + 1) + (a - 1) * cw + s, -2 * ((a - 1) + (a + 1) * cw), (a + 1) + (a - 1) * cw - s]
    elif kind == "highshelf":
        s = 2 * np.sqrt(a) * alpha
        b = [a * ((a + 1) + (a - 1) * cw + s), -2 * a * ((a - 1) + (a + 1) * cw), a * ((a + 1) + (a - 1) * cw - s)]
        den = [(a + 1) - (a - 1) * cw + s, 2 * ((a - 1) - (a + 1) * cw), (a + 1) - (a - 1) * cw - s]
    elif kind == "lowpass":
        b = [(1 - cw) / 2, 1 - cw, (1 - cw) / 2]
        den = [1 + alpha, -2 * cw, 1 - alpha]
    elif kind == "highpass":
        b = [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2]
        den = [1 + alpha, -2 * cw, 1 - alpha]
    else:
        raise ValueError(kind)
    return np.concatenate([np.array(b) / den[0], np.array(den) / den[0]])


def _one_pole(kind: str, fc: float) -> np.ndarray:
    """First-order high- or low-pass (bilinear) as a second-order section."""
    b, a = signal.butter(1, fc, btype=kind, fs=SAMPLE_RATE)
    return np.array([b[0], b[1], 0.0, 1.0, a[1], 0.0])


def _triode(x: np.ndarray, bias: float) -> np.ndarray:
    """Asymmetric soft clipper: grid conduction squashes one polarity harder than the other."""
    pos = np.tanh(x + bias) - np.tanh(bias)
    return np.where(x > 0, pos, np.tanh(1.6 * x) / 1.6 * (1.0 - np.tanh(bias) ** 2))


def _power(x: np.ndarray) -> np.ndarray:
    """Symmetric push-pull saturation with a softer knee than tanh."""
    return x / (1.0 + np.abs(x) ** 2.5) ** (1.0 / 2.5)


@dataclass
class Stage:
    gain: float
    bias: float
    highpass_hz: float
    lowpass_hz: float


@dataclass
class Voicing:
    input_highpass_hz: float
    input_lowpass_hz: float
    drive_at_1: float
    drive_at_10: float
    stages: List[Stage]
    tone_stack: List[Tuple[str, float, float, float]]
    power_drive: float
    output_band: Tuple[float, float]
    output_level: float
    extra: dict = field(default_factory=dict)


VOICINGS = {
    # Two-stage preamp with wide coupling filters: clean at gain 1, crunch at 10.
    1: Voicing(
        input_highpass_hz=30.0, input_lowpass_hz=12000.0,
        drive_at_1=0.7, drive_at_10=9.0,
        stages=[Stage(1.0, 0.25, 40.0, 9000.0), Stage(2.2, 0.35, 70.0, 7000.0)],
        tone_stack=[("lowshelf", 150.0, 0.7, 2.5), ("peak", 550.0, 0.6, -4.5), ("highshelf", 2800.0, 0.7, 3.0)],
        power_drive=1.1, output_band=(45.0, 9500.0), output_level=0.55,
    ),
    # Three cascaded stages with a tight low cut and a mid push: edge of break-up to lead.
    2: Voicing(
        input_highpass_hz=30.0, input_lowpass_hz=10000.0,
        drive_at_1=2.2, drive_at_10=30.0,
        stages=[Stage(1.0, 0.2, 120.0, 8000.0), Stage(2.5, 0.4, 90.0, 6000.0), Stage(1.6, 0.3, 60.0, 5500.0)],
        tone_stack=[("lowshelf", 120.0, 0.7, -2.0), ("peak", 800.0, 0.8, 3.5), ("highshelf", 3500.0, 0.7, -1.5)],
        power_drive=1.4, output_band=(60.0, 8000.0), output_level=0.5,
    ),
}


def drive_for(voicing: Voicing, gain: float) -> float:
    """Geometric sweep of the first stage's drive across the gain knob."""
    t = (gain - 1.0) / 9.0
    return voicing.drive_at_1 * (voicing.drive_at_10 / voicing.drive_at_1) ** t


def render(amp: int, gain: float, x: np.ndarray) -> np.ndarray:
    """The amp's output for a mono DI signal x (float array at 48 kHz)."""
    v = VOICINGS[amp]
    y = signal.sosfilt(np.stack([_one_pole("highpass", v.input_highpass_hz),
                                 _one_pole("lowpass", v.input_lowpass_hz)]), np.asarray(x, dtype=np.float64))
    y = y * drive_for(v, gain)
    for stage in v.stages:
        y = _triode(stage.gain * y, stage.bias)
        y = signal.sosfilt(np.stack([_one_pole("highpass", stage.highpass_hz),
                                     _one_pole("lowpass", stage.lowpass_hz)]), y)
    y = signal.sosfilt(np.stack([_biquad(kind, f0, q, g) for kind, f0, q, g in v.tone_stack]), y)
    y = _power(v.power_drive * y)
    lo, hi = v.output_band
    y = signal.sosfilt(np.stack([_one_pole("highpass", lo), _biquad("lowpass", hi, 0.6)]), y)
    return v.output_level * y


def model_file_name(amp: int, gain: float) -> str:
    return f"AMP{amp}-GAIN{gain:.1f}.wav.model"
