#!/usr/bin/python3
"""Writes the 31 factory presets as the XML texts the plug-in embeds.

Usage: /usr/bin/python3 tools/presets/make_presets.py [output folder]
(default: resources/presets beside this repository's tools folder).

Each preset is the parameter tree's state as text: an XML declaration, an empty line, the root
element with its three properties and one PARAM line per parameter, "\n" line ends. The PARAM
order is fixed for every preset; parameters nothing reads are written without a value so that
they load their defaults.
"""

import pathlib
import sys

import numpy as np

STATE_TYPE = "ZAZivaveVav"

# Every PARAM child in file order. "is boost" names no parameter of the plug-in; presets carry it
# because older states did and a load keeps unknown children.
PARAM_ORDER = [
    "amp gain", "amp smooth", "boost gain", "custom ir selection", "eq state", "gain state",
    "gate state", "input gain", "ir selection", "ir visibility", "is amp 1", "is boost", "model id",
    "noise gate", "output gain", "p1 state", "p2 state", "p3 state", "p4 state", "p5 state",
    "eq2", "reverb", "reverb state", "eq1", "back state", "chorus mix", "compressor",
    "delay feedback", "delay mix", "delay state", "delay timing", "fx state", "is eq 1", "is fx 1",
    "is pre gate",
]

# Parameters that nothing reads and whose defaults every preset keeps.
ALWAYS_DEFAULT = {"back state", "delay feedback", "delay state", "delay timing", "is fx 1"}

# How each value is spelled: "bool" as 0/1, "int" as a bare integer, "decimal" as a float text
# (whole numbers keep a ".0", as the state writer of the first preset spelled them).
SPELLING = {
    "amp smooth": "bool", "eq state": "bool", "gain state": "bool", "gate state": "bool",
    "is amp 1": "bool", "p1 state": "bool", "p2 state": "bool", "p3 state": "bool",
    "p4 state": "bool", "p5 state": "bool", "reverb state": "bool", "fx state": "bool",
    "is eq 1": "bool", "is pre gate": "bool", "ir selection": "int",
}

# The preset the processor loads first, exactly as it has always been shipped.
NEO_SOUL_TEXT = {
    "amp gain": "1.700000047683716", "amp smooth": "0", "boost gain": "1.0",
    "custom ir selection": "1.0", "eq state": "0", "gain state": "1", "gate state": "0",
    "input gain": "2.980232238769531e-7", "ir selection": "10", "ir visibility": "0.0",
    "is amp 1": "1", "is boost": "0.0", "model id": "0.0", "noise gate": "-76.40000152587891",
    "output gain": "20.0", "p1 state": "1", "p2 state": "0", "p3 state": "0", "p4 state": "0",
    "p5 state": "0", "eq2": "1.900000095367432", "reverb": "0.1400000005960464",
    "reverb state": "0", "eq1": "-0.8999999165534973", "chorus mix": "0.08999999612569809",
    "compressor": "0.7799999713897705", "delay mix": "0.0", "fx state": "0", "is eq 1": "0",
    "is pre gate": "0",
}

# Settings shared by every preset unless it says otherwise: amp section and first slot lit.
COMMON = {
    "amp smooth": 0, "boost gain": 1.0, "custom ir selection": 1.0, "eq state": 0,
    "gain state": 1, "gate state": 0, "input gain": 0.0, "ir visibility": 0.0, "is boost": 0.0,
    "model id": 0.0, "p1 state": 1, "p2 state": 0, "p3 state": 0, "p4 state": 0, "p5 state": 0,
    "reverb state": 0, "fx state": 0, "is eq 1": 1, "is pre gate": 0, "chorus mix": 0.0,
    "compressor": 0.0, "delay mix": 0.0, "noise gate": -100.0,
}

# Cabinet indices (factory cabinet n + 1):
#  0-2 one 12" open back, 3-4 one 12" closed back, 5-7 two 12" open back,
#  8-10 two 12" closed back, 11-17 four 12" closed back (15-17 further away / ribbon / room).
# Amp 1 runs clean to crunch, amp 2 from break-up to lead; the amp picks the model of the gain's
# half step below. "input" is the input gain knob (it pushes the amp: 3 doubles the level), "out"
# the output gain in dB. fx is the effect the main knob drives: 0 delay, 1 reverb, 2 chorus.
# The delay's time follows its amount at the host's tempo (at 120 bpm: up to 0.2 a 62 ms slapback,
# to 0.4 125 ms, to 0.6 250 ms, to 0.8 a dotted eighth of 375 ms, above that 750 ms).
#
# Levels: tools/presets/measure_presets.py renders every preset on the demo DI and on a take 10 dB
# quieter. Clean settings lose more level on the quiet take than saturated ones, so "out" puts
# each preset's loudness on both takes inside +-2 dB of the set's median by placing clean ones a
# little above the median on the demo and saturated ones a little below; the set sits at about
# -16 LUFS on the demo, where the most dynamic clean preset still peaks below -1.5 dBFS.
# Distinctness: no two presets' level-matched spectrograms lie closer than -12 dB (same script).
PRESETS = [
    ("Neo Soul", None),
    ("Electric Gypsy", dict(amp=2, gain=5.5, ir=13, eq1=0.5, eq2=-3.0, reverb=0.25, delay=0.45,
                            out=0.7, gate=-70.0, fx=0)),
    ("Bliss", dict(amp=1, gain=2.0, ir=16, eq1=1.0, eq2=3.5, reverb=0.55, chorus=0.3, delay=0.5,
                   input=3.0, out=14.8, fx=1)),
    ("Tokyo Kissa", dict(amp=1, gain=1.0, ir=13, eq1=1.5, eq2=-3.0, reverb=0.2, compressor=0.3,
                         input=3.0, out=10.8, fx=1)),
    ("Beautiful Day", dict(amp=1, gain=6.0, ir=1, eq1=-1.0, eq2=1.5, reverb=0.25, delay=0.7,
                           compressor=0.35, input=3.0, out=5.9, fx=0, no_pre_gate=True)),
    ("Slap Rock", dict(amp=2, gain=2.5, ir=1, eq1=0.0, eq2=3.0, reverb=0.05, delay=0.2, out=3.2,
                       fx=0)),
    ("Afterglow", dict(amp=1, gain=7.5, ir=10, eq1=0.0, eq2=-1.5, reverb=0.45, chorus=0.1,
                       input=3.0, out=3.5, fx=1)),
    ("The Message", dict(amp=1, gain=2.5, ir=5, eq1=-2.5, eq2=4.5, reverb=0.05, compressor=0.65,
                         input=3.0, out=7.3, fx=1)),
    ("Kezstice", dict(amp=2, gain=5.5, ir=11, eq1=3.0, eq2=4.0, reverb=0.08, out=0.5, gate=-62.0,
                      fx=1, pre_gate=1, unset={"compressor"})),
    ("Chorus Overload", dict(amp=1, gain=9.0, ir=9, eq1=0.5, eq2=1.5, reverb=0.15, chorus=0.8,
                             input=3.0, out=2.8, fx=2)),
    ("Hard Rock Chorus", dict(amp=2, gain=5.5, ir=11, eq1=1.0, eq2=0.0, reverb=0.12, chorus=0.4,
                              out=3.0, gate=-65.0, fx=2, pre_gate=1)),
    ("Dark Tone", dict(amp=2, gain=3.0, ir=4, eq1=3.0, eq2=-6.0, reverb=0.15, out=-0.0, gate=-72.0,
                       fx=1, eq_first=0)),
    ("Queen Killer", dict(amp=1, gain=9.0, ir=12, eq1=-2.5, eq2=-1.5, reverb=0.2, delay=0.6,
                          out=4.4, gate=-70.0, fx=0, pre_gate=1)),
    ("Moonlit", dict(amp=1, gain=1.5, ir=4, eq1=0.0, eq2=-2.5, reverb=0.65, chorus=0.15, input=3.0,
                     out=13.6, fx=1)),
    ("Warm Waves", dict(amp=1, gain=2.5, ir=1, eq1=4.0, eq2=-1.5, reverb=0.3, chorus=0.6, input=3.0,
                        out=11.8, fx=2)),
    ("Azure", dict(amp=1, gain=2.0, ir=2, eq1=0.0, eq2=6.0, reverb=0.45, chorus=0.35, input=3.0,
                   out=11.7, fx=2)),
    ("Golden Hour", dict(amp=1, gain=6.0, ir=7, eq1=2.0, eq2=0.0, reverb=0.3, compressor=0.2,
                         input=3.0, out=3.4, fx=1)),
    ("Kezara", dict(amp=2, gain=3.0, ir=3, eq1=0.0, eq2=1.5, reverb=0.2, delay=0.3, out=3.6,
                    gate=-75.0, fx=0)),
    ("Tidal", dict(amp=1, gain=2.0, ir=5, eq1=1.0, eq2=0.0, reverb=0.45, chorus=1.0, input=3.0,
                   out=17.3, fx=2)),
    ("Endless Summer", dict(amp=1, gain=6.0, ir=1, eq1=0.0, eq2=4.0, reverb=0.85, input=3.0,
                            out=4.6, fx=1)),
    ("Tranquility", dict(amp=1, gain=1.5, ir=17, eq1=1.0, eq2=-2.0, reverb=0.6, compressor=0.4,
                         input=3.0, out=12.4, fx=1)),
    ("Dreamscape", dict(amp=1, gain=2.0, ir=16, eq1=-1.0, eq2=1.0, reverb=0.8, chorus=0.3,
                        delay=0.95, input=3.0, out=16.4, fx=0)),
    ("Zadoru Tavix", dict(amp=2, gain=5.5, ir=14, eq1=2.0, eq2=1.5, reverb=0.15, delay=0.75,
                          out=3.7, gate=-58.0, fx=0, pre_gate=1)),
    ("Sun Kissed", dict(amp=1, gain=5.0, ir=2, eq1=1.0, eq2=1.0, reverb=0.25, chorus=0.2, input=3.0,
                        out=6.6, fx=2)),
    ("Acoustic Oasis", dict(amp=1, gain=1.0, ir=7, eq1=-3.0, eq2=6.0, reverb=0.25, compressor=0.6,
                            input=3.0, out=10.0, fx=1)),
    ("Tropical Rain", dict(amp=1, gain=1.5, ir=0, eq1=0.0, eq2=2.5, reverb=0.35, chorus=0.15,
                           delay=0.5, input=3.0, out=14.1, fx=0)),
    ("Paradise", dict(amp=1, gain=2.0, ir=16, eq1=1.0, eq2=0.5, reverb=0.55, chorus=0.45, input=3.0,
                      out=13.7, fx=1)),
    ("Heatwave", dict(amp=2, gain=6.0, ir=13, eq1=4.0, eq2=3.0, reverb=0.35, out=-0.0, gate=-66.0,
                      fx=1, unset={"is eq 1"})),
    ("Clean as Folk", dict(amp=1, gain=1.0, ir=6, eq1=-1.0, eq2=0.5, reverb=0.25, compressor=0.4,
                           input=3.0, out=11.9, fx=1)),
    ("Canyonaro Delay", dict(amp=2, gain=3.5, ir=7, eq1=0.0, eq2=-1.0, reverb=0.3, delay=0.9,
                             out=4.2, gate=-75.0, fx=0, no_pre_gate=True)),
    ("Jamz", dict(amp=2, gain=4.0, ir=9, eq1=0.1, eq2=-0.9, reverb=0.16, compressor=0.15, out=-0.3,
                  gate=-71.4, fx=None, no_pre_gate=True, unset={"chorus mix", "delay mix"})),
]

# What each name promises, printed by tools/presets/measure_presets.py beside what it measures.
SOUNDS = {
    "Neo Soul": "the first preset, shipped as it always was",
    "Electric Gypsy": "psychedelic blues-rock: mid-heavy drive, 250 ms echo, reverb",
    "Bliss": "shimmering clean: bright, chorus, 250 ms echo, big room",
    "Tokyo Kissa": "jazz-cafe clean: warm and dark, small room",
    "Beautiful Day": "chiming edge of break-up with the dotted-eighth echo",
    "Slap Rock": "rockabilly crunch with one 62 ms slapback echo",
    "Afterglow": "warm, cranked amp-1 crunch with a glowing reverb tail",
    "The Message": "funk clean: tight bass, bright, squeezed, dry",
    "Kezstice": "modern high gain: scooped, tight, gated, dry",
    "Chorus Overload": "amp 1 driven hard into a deep chorus",
    "Hard Rock Chorus": "amp-2 rock rhythm through a 4x12 with a medium chorus",
    "Dark Tone": "dark: ribbon-miked closed back, treble rolled off, bass up",
    "Queen Killer": "treble-boosted singing lead: thin bass, pushed mids, 250 ms echo",
    "Moonlit": "soft dark clean in a large reverb",
    "Warm Waves": "warm clean with a slow, deep chorus",
    "Azure": "crystal-bright clean with chorus and reverb",
    "Golden Hour": "warm break-up from a roomy open back",
    "Kezara": "classic crunch with a 125 ms doubling echo",
    "Tidal": "clean under the deepest, slowest chorus",
    "Endless Summer": "surf: bright, gritty amp 1 drenched in reverb",
    "Tranquility": "calm, soft clean from a distant room mic, long reverb",
    "Dreamscape": "ambient wash: 750 ms echoes, long reverb, chorus",
    "Zadoru Tavix": "lead: amp 2 high gain with a dotted-eighth echo",
    "Sun Kissed": "warm-bright pop clean on the edge, light chorus",
    "Acoustic Oasis": "acoustic-like: bass cut, sparkle, squeezed, condenser room",
    "Tropical Rain": "bright clean with dripping 250 ms echoes",
    "Paradise": "lush clean: chorus and a large reverb",
    "Heatwave": "hot saturated drive, fat bass and sizzle, hazy reverb",
    "Clean as Folk": "natural clean: ribbon-miked open back, light squeeze, room",
    "Canyonaro Delay": "crunch calling across a canyon: 750 ms echoes",
    "Jamz": "plain amp-2 crunch for jamming, a touch of room",
}


def spell(param_id, value):
    kind = SPELLING.get(param_id, "decimal")
    if kind == "bool":
        return "1" if value else "0"
    if kind == "int":
        return str(int(value))
    single = float(np.float32(value))
    if single.is_integer():
        return "%d.0" % int(single)
    return "%.16g" % single


def values_of(settings):
    values = dict(COMMON)
    values.update({
        "is amp 1": 1 if settings["amp"] == 1 else 0,
        "amp gain": settings["gain"],
        "ir selection": settings["ir"],
        "eq1": settings["eq1"],
        "eq2": settings["eq2"],
        "reverb": settings.get("reverb", 0.0),
        "chorus mix": settings.get("chorus", 0.0),
        "delay mix": settings.get("delay", 0.0),
        "compressor": settings.get("compressor", 0.0),
        "input gain": settings.get("input", 0.0),
        "output gain": settings["out"],
        "noise gate": settings.get("gate", -100.0),
        "is pre gate": settings.get("pre_gate", 0),
        "is eq 1": settings.get("eq_first", 1),
    })
    texts = {}
    for param_id in PARAM_ORDER:
        if param_id in ALWAYS_DEFAULT or param_id in settings.get("unset", ()):
            texts[param_id] = None
        elif param_id == "is pre gate" and settings.get("no_pre_gate"):
            continue
        else:
            texts[param_id] = spell(param_id, values[param_id])
    return texts


def preset_text(values, fx_mode):
    attributes = ' version="1.0.0" lastTouchedDropdown="1"'
    if fx_mode is not None:
        attributes += ' currentFxMode="%d"' % fx_mode
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", "<%s%s>" % (STATE_TYPE, attributes)]
    for param_id in PARAM_ORDER:
        if param_id not in values:
            continue
        value = values[param_id]
        if value is None:
            lines.append('  <PARAM id="%s"/>' % param_id)
        else:
            lines.append('  <PARAM id="%s" value="%s"/>' % (param_id, value))
    lines.append("</%s>" % STATE_TYPE)
    return "\n".join(lines) + "\n"


def neo_soul_values():
    return {param_id: NEO_SOUL_TEXT.get(param_id) for param_id in PARAM_ORDER}


def main():
    root = pathlib.Path(__file__).resolve().parents[2]
    out_dir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "resources" / "presets"
    out_dir.mkdir(parents=True, exist_ok=True)
    for number, (name, settings) in enumerate(PRESETS, start=1):
        if settings is None:
            text = preset_text(neo_soul_values(), 0)
        else:
            text = preset_text(values_of(settings), settings["fx"])
        data = text.encode("utf-8")
        assert 1386 <= len(data) <= 1530, (name, len(data))
        (out_dir / ("%d.preset" % number)).write_bytes(data)
        print("%2d.preset  %-18s %5d bytes" % (number, name, len(data)))


if __name__ == "__main__":
    main()
