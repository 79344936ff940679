#!/usr/bin/python3
"""Plays two DI tracks through every factory preset with the command-line host and measures the results.

Usage: /usr/bin/python3 tools/presets/measure_presets.py [--host PATH] [--report FILE]
(default host: build/dev/host/kez_host, built with `cmake --build build/dev --target kez_host`).

The DI tracks are examples/demo-di.wav and a second, quieter take of the same riff played with
another seed, 10 dB lower. For each preset it prints the integrated loudness (ITU-R BS.1770:
K-weighted, 400 ms blocks, absolute and relative gates) of the stereo output on both tracks, the
sample peak, the number of samples that reached full scale in the host's 24-bit file, the preset's
closest neighbour and a short character line.

The closeness of two presets is a residual after level matching: the two demo renders scaled to
the same energy, then the energy of their difference over the energy of one, in dB (0 dB and above:
unrelated; very negative: the same sound). It is taken of the magnitude spectrograms (2048-sample
Hann frames, hop 1024, mono mix), which hear tone, echoes, reverb and modulation but not phase.
The closest pair is also reported by two more residuals: of the long-term average spectra alone
(tone only; effects hardly count) and of the waveforms themselves (a null test).

Each render runs in a private home folder, so the factory presets the host installs there touch
neither the user's documents folder nor another render running at the same time.
"""

import argparse
import itertools
import os
import pathlib
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

import numpy as np
from scipy import signal

TOOLS = pathlib.Path(__file__).resolve().parents[1]
REPO = TOOLS.parent
sys.path.insert(0, str(TOOLS / "presets"))
sys.path.insert(0, str(TOOLS / "amp"))
sys.path.insert(0, str(TOOLS / "cabinets"))
import make_cabinets  # noqa: E402
import make_demo  # noqa: E402
import make_presets  # noqa: E402

RATE = 48000
QUIET_SEED = 4004
QUIET_DB = -10.0
WINDOW_DB = 2.0
CLOSEST_ALLOWED_DB = -12.0
# The host's play head runs at this tempo unless told otherwise; the delay follows it.
HOST_TEMPO = 120.0

# K-weighting at 48 kHz: the head's high shelf, then the revised low-frequency high-pass.
K_SHELF = ([1.53512485958697, -2.69169618940638, 1.19839281085285],
           [1.0, -1.69065929318241, 0.73248077421585])
K_HIGHPASS = ([1.0, -2.0, 1.0], [1.0, -1.99004745483398, 0.99007225036621])


def integrated_loudness(channels):
    """BS.1770 integrated loudness (LUFS) of a (frames, channels) signal at 48 kHz."""
    weighted = signal.lfilter(*K_HIGHPASS, signal.lfilter(*K_SHELF, channels, axis=0), axis=0)
    block, step = int(0.4 * RATE), int(0.1 * RATE)
    starts = range(0, len(weighted) - block + 1, step)
    powers = np.array([np.sum(np.mean(weighted[s:s + block] ** 2, axis=0)) for s in starts])
    loudness = -0.691 + 10.0 * np.log10(np.maximum(powers, 1e-20))
    gated = powers[loudness > -70.0]
    if len(gated) == 0:
        return -np.inf
    relative = -0.691 + 10.0 * np.log10(np.mean(gated)) - 10.0
    kept = powers[(loudness > -70.0) & (loudness > relative)]
    return -0.691 + 10.0 * np.log10(np.mean(kept))


def residual_db(a, b):
    """Energy of the difference of two arrays scaled to the same energy, relative to one of them."""
    a = a / np.sqrt(np.mean(a ** 2))
    b = b / np.sqrt(np.mean(b ** 2))
    return 10.0 * np.log10(np.mean((a - b) ** 2))


def spectrogram(channels, size=2048, hop=1024):
    mono = channels.mean(axis=1)
    frames = np.lib.stride_tricks.sliding_window_view(mono, size)[::hop] * np.hanning(size)
    return np.abs(np.fft.rfft(frames, axis=1)).astype(np.float32)


def average_spectrum(magnitudes):
    return np.sqrt(np.mean(magnitudes.astype(np.float64) ** 2, axis=0))


def read_wav(path):
    """A PCM WAV file (plain or extensible header, 16 or 24 bit) as floats of shape (frames, channels)."""
    data = pathlib.Path(path).read_bytes()
    pos, channels, bits, payload = 12, 0, 0, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "little")
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            channels = int.from_bytes(body[2:4], "little")
            bits = int.from_bytes(body[14:16], "little")
        elif tag == b"data":
            payload = body
        pos += 8 + size + (size & 1)
    width = bits // 8
    raw = np.frombuffer(payload, dtype=np.uint8)
    raw = raw[:len(raw) - len(raw) % (width * channels)].reshape(-1, width)
    padded = np.zeros((len(raw), 4), dtype=np.uint8)
    padded[:, 4 - width:] = raw
    values = padded.view("<i4").reshape(-1) / 2.0 ** 31
    return values.reshape(-1, channels)


def render(host, di, output, options, home):
    env = dict(os.environ, HOME=str(home))
    subprocess.run([str(host), *options, str(di), str(output)], check=True, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return read_wav(output)


def preset_values(number):
    """The parameter values of an embedded preset file; a PARAM without a value takes the default."""
    root = ElementTree.parse(REPO / "resources" / "presets" / ("%d.preset" % number)).getroot()
    defaults = {"compressor": 0.0, "chorus mix": 0.0, "delay mix": 0.0, "input gain": 0.0}
    values = dict(defaults)
    for param in root.iter("PARAM"):
        if "value" in param.attrib:
            values[param.attrib["id"]] = float(param.attrib["value"])
    return values


def delay_text(amount):
    """The echo the delay stage makes of its knob: note length, mix and feedback at the host's tempo.

    The knob is a single-precision value in the plug-in, and so are the limits it is compared with."""
    a = float(np.float32(amount))
    limit = {x: float(np.float32(x)) for x in (0.2, 0.25, 0.4, 0.5, 0.6, 0.8)}
    note = 0.125 if a <= limit[0.2] else 0.25 if a <= limit[0.4] else 0.5 if a <= limit[0.6] \
        else 0.75 if a <= limit[0.8] else 1.5
    mix = 0.9 * a if a <= limit[0.2] else 0.4 * a + 0.1 if a <= limit[0.5] else 0.2 * a + 0.2
    feedback = 0.8 * a if a <= limit[0.25] else 0.5714286 * a + 0.057142857 if a <= limit[0.6] \
        else a - 0.2 if a <= limit[0.8] else 0.75 * a
    return "echo %d ms mix %.2f fb %.2f" % (round(60.0 / HOST_TEMPO * note * 1000), mix, feedback)


def character(values, render_):
    """Amp, gain step, cabinet, tone, effects and two measured figures of the demo render."""
    amp = 1 if values["is amp 1"] > 0.5 else 2
    step = 1.0 + int((np.float32(values["amp gain"]) - np.float32(1.0)) * np.float32(2.0)) / 2.0
    cab_index = int(values["ir selection"])
    if cab_index < len(make_cabinets.CABINETS):
        cab = make_cabinets.CABINETS[cab_index]
        cab_text = "cab %d %dx12 %s %s %s" % (cab_index + 1, cab["size"], cab["back"], cab["speaker"],
                                              cab["mic"])
    else:
        cab_text = "no cab"
    parts = ["amp %d g%.1f" % (amp, step)]
    if values["input gain"] >= 0.05 or values["input gain"] <= -0.05:
        parts.append("in %+.1f dB" % values["input gain"])
    parts += [cab_text, "eq %+.1f/%+.1f" % (values["eq1"], values["eq2"])]
    for key, label in (("compressor", "comp"), ("chorus mix", "chorus"), ("reverb", "verb")):
        if values[key] > 0.001:
            parts.append("%s %.2f" % (label, values[key]))
    if values["delay mix"] > 0.001:
        parts.append(delay_text(values["delay mix"]))
    mono = render_.mean(axis=1)
    spectrum = np.abs(np.fft.rfft(mono)) ** 2
    freqs = np.fft.rfftfreq(len(mono), 1.0 / RATE)
    centroid = np.sum(freqs * spectrum) / np.sum(spectrum)
    crest = 20.0 * np.log10(np.max(np.abs(render_)) / np.sqrt(np.mean(render_ ** 2)))
    parts.append("centroid %d Hz, crest %.1f dB" % (round(centroid), crest))
    return ", ".join(parts)


def full_scale_count(channels):
    """Samples the 24-bit file holds at its largest magnitude, where the host's writer clamps."""
    return int(np.sum(np.abs(channels) >= 1.0 - 2.0 ** -23))


def quiet_di(path):
    take = make_demo.render(QUIET_SEED) * 10.0 ** (QUIET_DB / 20.0)
    make_demo.write_wav24(path, take)


def measure(host, work):
    names = [name for name, _ in make_presets.PRESETS]
    demo = REPO / "examples" / "demo-di.wav"
    quiet = work / "quiet-di.wav"
    quiet_di(quiet)
    rows, renders, spectrograms = [], [], []
    for number, name in enumerate(names, start=1):
        home = work / ("home-%d" % number)
        home.mkdir()
        loud = render(host, demo, work / "demo.wav", ["--preset", name], home)
        soft = render(host, quiet, work / "quiet.wav", ["--preset", name], home)
        renders.append(loud.astype(np.float32))
        spectrograms.append(spectrogram(loud))
        rows.append(dict(name=name, loud=integrated_loudness(loud), soft=integrated_loudness(soft),
                         peak=20.0 * np.log10(max(np.max(np.abs(loud)), np.max(np.abs(soft)))),
                         full=full_scale_count(loud) + full_scale_count(soft),
                         character="%s; %s" % (make_presets.SOUNDS[name],
                                               character(preset_values(number), loud))))
        print("rendered %2d/%d %s" % (number, len(names), name), file=sys.stderr)
    closest, pairs = {}, []
    for i, j in itertools.combinations(range(len(names)), 2):
        r = residual_db(spectrograms[i], spectrograms[j])
        tone = residual_db(average_spectrum(spectrograms[i]), average_spectrum(spectrograms[j]))
        pairs.append(dict(names=(names[i], names[j]), residual=r, tone=tone,
                          null=residual_db(renders[i], renders[j])))
        for a, b in ((i, j), (j, i)):
            if a not in closest or r < closest[a][1]:
                closest[a] = (names[b], r)
    for i, row in enumerate(rows):
        row["closest"], row["residual"] = closest[i]
    return rows, pairs


def pair_text(pair, key):
    return "%s and %s, %.1f dB" % (pair["names"][0], pair["names"][1], pair[key])


def report(rows, pairs):
    ours = rows[1:]
    median_loud = float(np.median([r["loud"] for r in rows]))
    median_soft = float(np.median([r["soft"] for r in rows]))
    inside = [r for r in ours
              if abs(r["loud"] - median_loud) <= WINDOW_DB and abs(r["soft"] - median_soft) <= WINDOW_DB]
    by_residual = sorted(pairs, key=lambda p: p["residual"])
    lines = [
        "# Factory presets: level, peaks and distinctness",
        "",
        "Generated by `tools/presets/measure_presets.py` from renders of the command-line host; the preset",
        "values come from `tools/presets/make_presets.py`.",
        "",
        "Demo: examples/demo-di.wav; quiet: the same riff played with seed %d, %d dB lower. Loudness is the"
        % (QUIET_SEED, -QUIET_DB),
        "BS.1770 integrated loudness of the stereo output (LUFS); peak is the highest sample of both renders",
        "(dBFS); full is the count of samples at full scale. The closest preset is the one with the lowest",
        "spectrogram residual after level matching (dB; the further below 0, the more alike); the script's",
        "description says how the residuals are taken. The character line says what the name promises, then",
        "what the preset does: the amp and the gain step it runs, the input gain when set, the cabinet, the",
        "two tone knobs, the effects (the echo at the host's %d bpm), and the spectral centroid and the"
        % HOST_TEMPO,
        "crest factor of the demo render.",
        "",
        "The -12 dB limit applies to the spectrogram residual: on the long-term spectrum alone the limit",
        "is out of reach for any set of 31 (a search over every amp, gain step, cabinet and tone setting,",
        "names aside, stopped near -12 dB for its closest pair), so tone-only closeness is reported beside it.",
        "",
        "- Median loudness: demo %.1f LUFS, quiet %.1f LUFS; window +-%.0f dB." % (
            median_loud, median_soft, WINDOW_DB),
        "- Demo loudness of the 30 presets besides Neo Soul: %.1f to %.1f LUFS; quiet: %.1f to %.1f LUFS." % (
            min(r["loud"] for r in ours), max(r["loud"] for r in ours),
            min(r["soft"] for r in ours), max(r["soft"] for r in ours)),
        "- Within the window on both tracks: %d of %d; Neo Soul (fixed values): demo %+.1f dB, quiet %+.1f dB"
        " from the medians." % (len(inside), len(ours), rows[0]["loud"] - median_loud,
                                rows[0]["soft"] - median_soft),
        "- Highest peak of the 30: %.1f dBFS; their samples at full scale: %d; Neo Soul peaks at %.1f dBFS"
        " with %d samples at full scale." % (max(r["peak"] for r in ours), sum(r["full"] for r in ours),
                                             rows[0]["peak"], rows[0]["full"]),
        "- Closest pairs (spectrogram residual, limit %.0f dB): %s." % (
            CLOSEST_ALLOWED_DB, "; ".join(pair_text(p, "residual") for p in by_residual[:3])),
        "- Closest in tone alone (long-term spectrum): %s; closest by null test: %s." % (
            pair_text(min(pairs, key=lambda p: p["tone"]), "tone"),
            pair_text(min(pairs, key=lambda p: p["null"]), "null")),
        "",
        "| # | preset | demo LUFS | quiet LUFS | peak dBFS | full | closest | residual dB | character |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for number, r in enumerate(rows, start=1):
        lines.append("| %d | %s | %.1f | %.1f | %.1f | %d | %s | %.1f | %s |" % (
            number, r["name"], r["loud"], r["soft"], r["peak"], r["full"], r["closest"], r["residual"],
            r["character"]))
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", type=pathlib.Path, default=REPO / "build" / "dev" / "host" / "kez_host")
    parser.add_argument("--report", type=pathlib.Path, help="also write the table to this file")
    args = parser.parse_args()
    if not args.host.exists():
        sys.exit("no host at %s: build it with `cmake --build build/dev --target kez_host`" % args.host)
    with tempfile.TemporaryDirectory(prefix="kez-presets-") as work:
        text = report(*measure(args.host.resolve(), pathlib.Path(work)))
    print(text, end="")
    if args.report:
        args.report.write_text(text)


if __name__ == "__main__":
    main()
