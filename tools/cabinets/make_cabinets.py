#!/usr/bin/python3
"""Synthesises the 18 factory cabinet impulse responses.

Usage: /usr/bin/python3 tools/cabinets/make_cabinets.py [output folder]
(default: resources/cabinets of this repository).

Each cabinet is a loudspeaker model (cone resonance in its box, cone break-up peaks, the steep
top-end roll-off of a guitar driver), a box model (closed-back resonance and panel modes, or the
open-back dipole loss and the back wave bouncing off the wall behind), the geometry of one to
four drivers seen from a microphone at a given place and distance (path delays, driver beaming
off axis, floor bounce, room reflections and a short diffuse tail for distant mics) and a
microphone model (dynamic, condenser or ribbon, with proximity bass when close). Everything is
seeded, so every run writes the same files.

Writes "Kez N.wav" (48 kHz, mono, 24-bit PCM, 24,000 frames) and the matching "Kez N.bin"
through convert_wav_to_bin.py, so the raw files are exactly the recordings over 2^23 - 1.
"""

import math
import pathlib
import struct
import sys

import numpy as np
from scipy import signal

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import convert_wav_to_bin  # noqa: E402

RATE = 48000
FRAMES = 24000                # half a second, the raw layout's fixed length
WORK = 32768                  # FFT length for the path sums, longer than any response we keep
SPEED_OF_SOUND = 343.0
CONE_RADIUS = 0.13            # effective radiating radius of a 12" cone, metres
FULL_SCALE = (1 << 23) - 1
LEAD_IN = 8                   # samples of silence before the direct sound
FADE_START_S = 0.120          # everything is faded out by FADE_END_S, well inside 170 ms
FADE_END_S = 0.160

# Guitar drivers: box resonance shaping is applied separately.
SPEAKERS = {
    # Smooth, chimey, early roll-off.
    "alnico": dict(peaks=[(1300, 2.0, 1.0), (2600, 4.0, 1.8), (4200, -5.0, 3.0)],
                   lowpass=4800, order=4, cone_modes=[(620, 1.5, 6.0), (1750, 1.2, 8.0)]),
    # Mid-forward, throaty upper mids.
    "british": dict(peaks=[(850, 2.0, 1.2), (2000, 5.0, 1.5), (3300, 3.0, 3.0), (4700, -6.0, 3.0)],
                    lowpass=5400, order=4, cone_modes=[(480, 1.5, 7.0), (1450, 1.5, 9.0)]),
    # Scooped mids, tight lows, extended top.
    "american": dict(peaks=[(500, -3.0, 0.8), (2800, 3.0, 1.0), (4500, 2.0, 2.0)],
                     lowpass=6500, order=4, cone_modes=[(700, 1.0, 6.0), (2300, 1.2, 9.0)]),
    # High-power ceramic: aggressive upper-mid bite, very steep top cut.
    "modern": dict(peaks=[(160, 1.0, 1.0), (1800, 3.0, 1.2), (3800, 5.0, 2.5), (5200, -4.0, 3.0)],
                   lowpass=6000, order=6, cone_modes=[(540, 1.5, 7.0), (2600, 2.0, 10.0)]),
}

# Driver centres on the baffle (metres, x right, y up) for each size.
LAYOUTS = {
    1: [(0.0, 0.0)],
    2: [(-0.17, 0.0), (0.17, 0.0)],
    4: [(-0.17, 0.17), (0.17, 0.17), (-0.17, -0.17), (0.17, -0.17)],
}

# Box resonance and panel modes by size and back.
BOXES = {
    (1, "open"): dict(fc=105.0, q=0.6, panel=[(230, 1.5, 5.0), (520, 1.0, 6.0)]),
    (1, "closed"): dict(fc=110.0, q=1.1, panel=[(190, 2.0, 6.0), (430, 1.0, 7.0)]),
    (2, "open"): dict(fc=92.0, q=0.65, panel=[(170, 1.5, 5.0), (380, 1.0, 6.0)]),
    (2, "closed"): dict(fc=95.0, q=1.05, panel=[(150, 2.5, 6.0), (330, 1.2, 7.0)]),
    (4, "closed"): dict(fc=82.0, q=1.2, panel=[(118, 2.0, 5.0), (260, 1.5, 7.0)]),
}

# Microphones: presence peak, top roll-off, bass lift when close (0..1 share of the full effect)
# and polar pattern.
MICS = {
    "dynamic": dict(peaks=[(5000, 4.0, 1.2), (9000, -3.0, 2.0)], lowpass=13000, lowpass_q=0.8,
                    highpass=50, proximity=0.4, pattern="cardioid"),
    "condenser": dict(peaks=[(10000, 2.0, 0.7)], lowpass=19000, lowpass_q=0.7, highpass=25,
                      proximity=0.3, pattern="cardioid"),
    "ribbon": dict(peaks=[(4000, -3.0, 0.6)], lowpass=8000, lowpass_q=0.6, highpass=30,
                   proximity=0.7, pattern="figure eight"),
}

# Where on the driver a close mic points: lateral offset from the driver axis (metres), an extra
# top-end shelf (dB at 3.5 kHz) and a scale of the roll-off frequencies.
POSITIONS = {
    "cap centre": dict(offset=0.0, shelf=3.0, lowpass_scale=1.15),
    "cap edge": dict(offset=0.035, shelf=0.0, lowpass_scale=1.0),
    "cone": dict(offset=0.085, shelf=-4.0, lowpass_scale=0.8),
    "off axis": dict(offset=0.035, shelf=-3.0, lowpass_scale=0.75),
}

# The 18 cabinets, in file order (Kez 1 ... Kez 18).
CABINETS = [
    dict(size=1, back="open", speaker="alnico", mic="dynamic", position="cap centre", distance=0.02),
    dict(size=1, back="open", speaker="alnico", mic="dynamic", position="cap edge", distance=0.04),
    dict(size=1, back="open", speaker="american", mic="condenser", position="cap edge", distance=0.30),
    dict(size=1, back="closed", speaker="british", mic="dynamic", position="cap edge", distance=0.02),
    dict(size=1, back="closed", speaker="british", mic="ribbon", position="cap edge", distance=0.10),
    dict(size=2, back="open", speaker="american", mic="dynamic", position="cap centre", distance=0.02),
    dict(size=2, back="open", speaker="american", mic="ribbon", position="cap edge", distance=0.20),
    dict(size=2, back="open", speaker="alnico", mic="condenser", position="cap edge", distance=0.60),
    dict(size=2, back="closed", speaker="british", mic="dynamic", position="cap centre", distance=0.01),
    dict(size=2, back="closed", speaker="british", mic="dynamic", position="off axis", distance=0.03),
    dict(size=2, back="closed", speaker="alnico", mic="condenser", position="cap edge", distance=0.40),
    dict(size=4, back="closed", speaker="british", mic="dynamic", position="cap centre", distance=0.02),
    dict(size=4, back="closed", speaker="british", mic="dynamic", position="cap edge", distance=0.02),
    dict(size=4, back="closed", speaker="british", mic="dynamic", position="cone", distance=0.05),
    dict(size=4, back="closed", speaker="modern", mic="dynamic", position="cap edge", distance=0.03),
    dict(size=4, back="closed", speaker="modern", mic="ribbon", position="cap edge", distance=0.12),
    dict(size=4, back="closed", speaker="british", mic="condenser", position="cap edge", distance=1.00),
    dict(size=4, back="closed", speaker="modern", mic="condenser", position="cap edge", distance=2.00),
]

# Share of cabinets whose loudness-matched level would clip and so end at full scale.
LOUDNESS_QUANTILE = 0.4


def peaking(f0, gain_db, q):
    a = 10 ** (gain_db / 40)
    w0 = 2 * math.pi * f0 / RATE
    alpha = math.sin(w0) / (2 * q)
    b = [1 + alpha * a, -2 * math.cos(w0), 1 - alpha * a]
    den = [1 + alpha / a, -2 * math.cos(w0), 1 - alpha / a]
    return np.array(b) / den[0], np.array(den) / den[0]


def shelf(f0, gain_db, high, slope=0.8):
    a = 10 ** (gain_db / 40)
    w0 = 2 * math.pi * f0 / RATE
    alpha = math.sin(w0) / 2 * math.sqrt((a + 1 / a) * (1 / slope - 1) + 2)
    c = math.cos(w0)
    s = 2 * math.sqrt(a) * alpha
    if high:
        b = [a * ((a + 1) + (a - 1) * c + s), -2 * a * ((a - 1) + (a + 1) * c),
             a * ((a + 1) + (a - 1) * c - s)]
        den = [(a + 1) - (a - 1) * c + s, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - s]
    else:
        b = [a * ((a + 1) - (a - 1) * c + s), 2 * a * ((a - 1) - (a + 1) * c),
             a * ((a + 1) - (a - 1) * c - s)]
        den = [(a + 1) + (a - 1) * c + s, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - s]
    return np.array(b) / den[0], np.array(den) / den[0]


def second_order(kind, f0, q):
    b, a = signal.iirfilter(2, f0, btype=kind, ftype="butter", fs=RATE, output="ba")
    if abs(q - 1 / math.sqrt(2)) < 1e-9:
        return b, a
    w0 = 2 * math.pi * f0 / RATE
    alpha = math.sin(w0) / (2 * q)
    c = math.cos(w0)
    if kind == "lowpass":
        b = [(1 - c) / 2, 1 - c, (1 - c) / 2]
    else:
        b = [(1 + c) / 2, -(1 + c), (1 + c) / 2]
    den = [1 + alpha, -2 * c, 1 - alpha]
    return np.array(b) / den[0], np.array(den) / den[0]


class Chain:
    """A cascade of IIR sections, applied to signals or evaluated on the FFT grid."""

    def __init__(self):
        self.sections = []

    def add(self, ba):
        self.sections.append(ba)
        return self

    def butter(self, order, f0, kind):
        sos = signal.butter(order, f0, btype=kind, fs=RATE, output="sos")
        for row in sos:
            self.sections.append((row[:3], row[3:]))
        return self

    def apply(self, x):
        for b, a in self.sections:
            x = signal.lfilter(b, a, x)
        return x

    def response(self, n):
        h = np.ones(n // 2 + 1, dtype=complex)
        for b, a in self.sections:
            _, hs = signal.freqz(b, a, worN=n // 2 + 1, whole=False, include_nyquist=True)
            h *= hs
        return h


def speaker_chain(spec, position):
    chain = Chain()
    for f0, gain, q in spec["peaks"] + spec["cone_modes"]:
        chain.add(peaking(f0, gain, q))
    chain.butter(spec["order"], spec["lowpass"] * position["lowpass_scale"], "lowpass")
    if position["shelf"]:
        chain.add(shelf(3500, position["shelf"], high=True))
    return chain


def box_chain(size, back):
    box = BOXES[(size, back)]
    chain = Chain().add(second_order("highpass", box["fc"], box["q"]))
    if back == "open":
        # Front and back waves cancel at low frequencies: a gentle first-order loss below 150 Hz.
        chain.butter(1, 40.0, "highpass").add(shelf(150.0, -3.0, high=False, slope=0.6))
    else:
        # The sealed air spring stiffens the cone: a resonant thump just above the cut-off.
        chain.add(peaking(box["fc"] * 1.35, 1.5, 1.4))
    for f0, gain, q in box["panel"]:
        chain.add(peaking(f0, gain, q))
    return chain


def mic_chain(spec, distance):
    chain = Chain().butter(1, spec["highpass"], "highpass")
    for f0, gain, q in spec["peaks"]:
        chain.add(peaking(f0, gain, q))
    chain.add(second_order("lowpass", spec["lowpass"], spec["lowpass_q"]))
    if distance < 0.3:
        # Proximity effect: a directional capsule lifts the bass more the closer it gets, up to a
        # limit reached within a few centimetres.
        lift = spec["proximity"] * min(9.0, 3.5 * math.log2(0.3 / distance))
        chain.add(shelf(220.0, lift, high=False, slope=0.7))
    return chain


def polar_gain(pattern, angle):
    if pattern == "cardioid":
        return 0.5 + 0.5 * math.cos(angle)
    return math.cos(angle)


def fractional_delay(n, seconds):
    k = np.arange(n // 2 + 1)
    return np.exp(-2j * math.pi * k * seconds * RATE / n)


def beaming(n, angle):
    """A 12" cone narrows its radiation as frequency rises, and a neighbouring cone seen along
    the baffle is shadowed by it: a two-pole loss that starts lower the further off axis."""
    cutoff = 600.0 + 16000.0 * math.cos(angle) ** 4
    s = 1j * np.arange(n // 2 + 1) * RATE / n / cutoff
    return 1.0 / (1.0 + math.sqrt(2.0) * s + s * s)


def geometry_paths(size, position, distance):
    """(delay s, gain, angle) of the direct sound of each driver, nearest first."""
    drivers = LAYOUTS[size]
    if distance < 0.25:
        # Close mic: in front of the first driver, moved off its axis by the position's offset.
        mic = (drivers[0][0] + position["offset"], drivers[0][1])
    else:
        mic = (0.0, 0.0)
    paths = []
    for x, y in drivers:
        lateral = math.hypot(mic[0] - x, mic[1] - y)
        r = math.hypot(lateral, distance)
        # Low-frequency pressure of a piston: flat in its near field, falling as 1/r beyond it.
        gain = math.sqrt(r * r + CONE_RADIUS * CONE_RADIUS) - r
        paths.append((r / SPEED_OF_SOUND, gain, math.atan2(lateral, distance)))
    paths.sort()
    nearest_gain = paths[0][1]
    return [(t, g / nearest_gain, a) for t, g, a in paths]


def room(rng, distance, base_spectrum, direct_delay):
    """Floor bounce, a few wall reflections and a short diffuse tail for distant mics."""
    n = WORK
    total = np.zeros(n // 2 + 1, dtype=complex)
    if distance < 0.25:
        return total
    height = 0.45
    floor_path = math.hypot(distance, 2 * height)
    floor_lp = 1.0 / (1.0 + 1j * np.arange(n // 2 + 1) * RATE / n / 4000.0)
    total += (0.55 * distance / floor_path) * floor_lp * base_spectrum * fractional_delay(
        n, floor_path / SPEED_OF_SOUND)
    wall_lp = 1.0 / (1.0 + 1j * np.arange(n // 2 + 1) * RATE / n / 2500.0)
    for extra in (3.1, 4.4, 5.6, 7.9, 9.5):
        path = distance + extra
        gain = 0.45 * distance / path * rng.uniform(0.7, 1.0)
        sign = rng.choice([-1.0, 1.0])
        total += sign * gain * wall_lp * base_spectrum * fractional_delay(n, path / SPEED_OF_SOUND)
    # Diffuse tail: decaying noise, darker as it goes, level rising with distance.
    t = np.arange(n) / RATE
    t60 = 0.09 + 0.03 * distance
    onset = direct_delay + 0.006
    envelope = np.where(t >= onset, np.exp(-6.91 * (t - onset) / t60), 0.0)
    envelope *= np.clip((t - onset) / 0.004, 0.0, 1.0)
    noise = rng.standard_normal(n) * envelope
    noise = signal.lfilter(*signal.butter(2, [150.0, 3500.0], btype="bandpass", fs=RATE), noise)
    tail = np.fft.rfft(noise) * base_spectrum
    # Direct-to-reverberant ratio: 15 dB at 30 cm, falling to about 5 dB at 2 m.
    ratio_db = 15.0 - 12.0 * math.log10(distance / 0.3)
    scale = math.sqrt(np.sum(np.abs(base_spectrum) ** 2) / np.sum(np.abs(tail) ** 2)
                      * 10 ** (-ratio_db / 10))
    return total + scale * tail


def synthesise(number, cab):
    rng = np.random.default_rng(1000 + number)
    position = POSITIONS[cab["position"]]
    impulse = np.zeros(WORK)
    impulse[0] = 1.0
    driver = box_chain(cab["size"], cab["back"]).apply(
        speaker_chain(SPEAKERS[cab["speaker"]], position).apply(impulse))
    base = np.fft.rfft(driver)

    paths = geometry_paths(cab["size"], position, cab["distance"])
    direct_delay = paths[0][0]
    spectrum = np.zeros_like(base)
    for delay, gain, angle in paths:
        # A close mic sits in the near field of its own cone: no beaming loss for that one.
        loss = beaming(WORK, angle) if (cab["distance"] >= 0.25 or delay != direct_delay) else 1.0
        gain *= polar_gain(MICS[cab["mic"]]["pattern"], angle)
        spectrum += gain * loss * base * fractional_delay(WORK, delay)
    if cab["back"] == "open":
        # The back wave, reflected off the wall behind the combo, arrives late and inverted.
        back_path = cab["distance"] + 0.35 + 2 * 0.25
        back_lp = 1.0 / (1.0 + 1j * np.arange(WORK // 2 + 1) * RATE / WORK / 1200.0)
        spectrum -= (0.3 * min(1.0, 0.25 / max(cab["distance"], 0.05)) ** 0.5) * back_lp * base \
            * fractional_delay(WORK, back_path / SPEED_OF_SOUND)
    spectrum += room(rng, cab["distance"], base, direct_delay)

    mic = mic_chain(MICS[cab["mic"]], cab["distance"]).response(WORK)
    # Trim the acoustic travel time so that every cabinet starts right away.
    spectrum *= mic * fractional_delay(WORK, LEAD_IN / RATE - direct_delay)
    response = np.fft.irfft(spectrum, WORK)[:FRAMES]

    t = np.arange(FRAMES) / RATE
    fade = np.clip((FADE_END_S - t) / (FADE_END_S - FADE_START_S), 0.0, 1.0)
    response *= 0.5 - 0.5 * np.cos(math.pi * fade)
    return response


def band_energy(response):
    """A rough loudness: the energy between 200 Hz and 5 kHz."""
    spectrum = np.fft.rfft(response, WORK)
    freqs = np.arange(len(spectrum)) * RATE / WORK
    band = (freqs >= 200) & (freqs <= 5000)
    return float(np.sum(np.abs(spectrum[band]) ** 2))


def level_match(responses):
    """Equal loudness where the peak allows it; louder-than-full-scale ones end at full scale."""
    peak_normal = [r / np.max(np.abs(r)) for r in responses]
    loudness = [band_energy(r) for r in peak_normal]
    target = float(np.quantile(loudness, LOUDNESS_QUANTILE))
    matched = []
    for r, energy in zip(peak_normal, loudness):
        matched.append(r * min(1.0, math.sqrt(target / energy)))
    return matched


def wav_bytes(ints):
    payload = bytearray()
    for value in ints:
        payload += int(value).to_bytes(3, "little", signed=True)
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 3, 3, 24)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt \
        + b"data" + struct.pack("<I", len(payload)) + bytes(payload)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def describe(cab):
    return "%dx12 %s back, %s speaker, %s mic at %s, %g cm" % (
        cab["size"], cab["back"], cab["speaker"], cab["mic"], cab["position"],
        cab["distance"] * 100)


def main():
    root = pathlib.Path(__file__).resolve().parents[2]
    out_dir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "resources" / "cabinets"
    out_dir.mkdir(parents=True, exist_ok=True)
    responses = level_match([synthesise(n, cab) for n, cab in enumerate(CABINETS, start=1)])
    for number, (cab, response) in enumerate(zip(CABINETS, responses), start=1):
        ints = np.clip(np.round(response * FULL_SCALE), -FULL_SCALE, FULL_SCALE).astype(np.int64)
        wav = wav_bytes(ints)
        (out_dir / ("Kez %d.wav" % number)).write_bytes(wav)
        (out_dir / ("Kez %d.bin" % number)).write_bytes(convert_wav_to_bin.wav_to_bin_bytes(wav))
        print("Kez %2d: %s, peak %.3f" % (number, describe(cab), np.max(np.abs(ints)) / FULL_SCALE))


if __name__ == "__main__":
    main()
