#!/usr/bin/env bash
# Runs the command-line host as a user does and checks what it does to files and what it says.
# Usage: host_command_test.sh <kez_host>
set -euo pipefail
host=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The processor installs presets under the documents folder: a file where that folder would be makes it
# impossible to create, which factory presets must not depend on.
export HOME="$work/home"
mkdir -p "$HOME"
touch "$HOME/Documents"

fail() { echo "FAILED: $*" >&2; exit 1; }

# A hot 16-bit mono sine, 0.25 s at 48 kHz.
/usr/bin/python3 - <<'PY'
import math, struct, wave
with wave.open("in.wav", "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<h", int(30000 * math.sin(2 * math.pi * 220 * n / 48000))) for n in range(12000)))
PY
frames() { /usr/bin/python3 -c 'import sys, wave; print(wave.open(sys.argv[1]).getnframes())' "$1"; }
original=$(md5sum < in.wav)

# The input under another name is still the input: refused, and the input is kept.
ln -s in.wav symbolic.wav
ln in.wav hard.wav
for output in symbolic.wav hard.wav ./sub/../in.wav; do
  mkdir -p sub
  if "$host" in.wav "$output" 2>err.txt; then fail "writing to $output succeeded"; fi
  grep -qE "is the input file|must not be the input file" err.txt || fail "no reason given for $output: $(cat err.txt)"
  [[ "$(md5sum < in.wav)" == "$original" ]] || fail "the input changed when writing to $output"
done

# A file cut short renders what it holds and says how much that was.
head -c $((44 + 2 * 5000 + 1)) in.wav > cut.wav
"$host" cut.wav cut-out.wav 2>err.txt || fail "a cut file was refused: $(cat err.txt)"
grep -q "promises 12000 frames, 5000 were read" err.txt || fail "no word of the missing frames: $(cat err.txt)"
[[ "$(frames cut-out.wav)" == 5000 ]] || fail "the output of a cut file has $(frames cut-out.wav) frames"

# Clipping in the 24-bit output is counted; --float keeps the samples beyond full scale.
"$host" --set "output gain=24" in.wav loud.wav 2>err.txt || fail "loud render failed: $(cat err.txt)"
grep -q "samples were beyond full scale and clipped" err.txt || fail "clipping not reported: $(cat err.txt)"
"$host" --float --set "output gain=24" in.wav loud-float.wav 2>err.txt || fail "float render failed: $(cat err.txt)"
grep -q "clipped" err.txt && fail "float output reported clipping"
/usr/bin/python3 - <<'PY' || fail "the float output does not keep samples beyond full scale"
import struct
data = open("loud-float.wav", "rb").read()
chunks, position = {}, 12
while position + 8 <= len(data):
    name, size = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
    chunks[name] = data[position + 8:position + 8 + size]
    position += 8 + size + (size & 1)
fmt = chunks[b"fmt "]
tag, bits = struct.unpack_from("<H", fmt, 0)[0], struct.unpack_from("<H", fmt, 14)[0]
if tag == 0xFFFE:  # extensible: the sub-format names the sample type
    tag = struct.unpack_from("<H", fmt, 24)[0]
assert tag == 3 and bits == 32, (tag, bits)
samples = struct.unpack_from("<%df" % (len(chunks[b"data"]) // 4), chunks[b"data"])
assert max(abs(x) for x in samples) > 1.0
PY

# Factory presets load although the preset folder cannot be made, and sound different from each other.
"$host" --preset "Neo Soul" in.wav neo.wav 2>err.txt || fail "factory preset refused: $(cat err.txt)"
"$host" --preset "Slap Rock" in.wav clean.wav 2>err.txt || fail "factory preset refused: $(cat err.txt)"
[[ "$(md5sum < neo.wav)" != "$(md5sum < clean.wav)" ]] || fail "two factory presets rendered the same"
if "$host" --preset "Nobody's Preset" in.wav none.wav 2>err.txt; then fail "a missing preset succeeded"; fi

# Nothing is left beside the outputs.
leftovers=$(ls | grep -c "_temp" || true)
[[ "$leftovers" == 0 ]] || fail "temporary files left: $(ls)"
echo "host command checks passed"
