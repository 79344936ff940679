#!/usr/bin/env bash
# Runs the command-line host as a user does and checks what it does to files and what it says.
# Usage: host_command_test.sh <kez_host>
set -euo pipefail
host=$1
repo=$(cd "$(dirname "$0")/../.." && pwd)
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
# The frame count and the peak of a 32-bit float WAV file; fails for any other sample type.
float_wav_frames_and_peak() {
  /usr/bin/python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
chunks, position = {}, 12
while position + 8 <= len(data):
    name, size = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
    chunks[name] = data[position + 8:position + 8 + size]
    position += 8 + size + (size & 1)
fmt = chunks[b"fmt "]
tag, channels = struct.unpack_from("<HH", fmt, 0)
bits = struct.unpack_from("<H", fmt, 14)[0]
if tag == 0xFFFE:  # extensible: the sub-format names the sample type
    tag = struct.unpack_from("<H", fmt, 24)[0]
assert tag == 3 and bits == 32, (tag, bits)
samples = struct.unpack_from("<%df" % (len(chunks[b"data"]) // 4), chunks[b"data"])
print(len(samples) // channels, max(abs(x) for x in samples))
PY
}
above_full_scale() { awk -v peak="$1" 'BEGIN { exit !(peak > 1.0) }'; }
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
stats=$(float_wav_frames_and_peak loud-float.wav) || fail "the float output is not a 32-bit float WAV file"
above_full_scale "${stats#* }" || fail "the float output does not keep samples beyond full scale: peak ${stats#* }"

# The demo render of scripts/run.sh clips nothing, and the progress of its 14 seconds keeps its steps
# apart: a line each in a file, one line rewritten in place and then ended on a terminal. Its home can hold
# the preset folder, so that the first factory preset plays, as it does for a user.
demo_home="$work/demo-home"
mkdir -p "$demo_home"
HOME="$demo_home" bash "$repo/scripts/render_demo.sh" "$host" demo.wav 2>err.txt || fail "demo render failed: $(cat err.txt)"
grep -q "clipped" err.txt && fail "the demo render clipped: $(cat err.txt)"
stats=$(float_wav_frames_and_peak demo.wav) || fail "the demo output is not a 32-bit float WAV file"
[[ "${stats%% *}" == "$(frames "$repo/examples/demo-di.wav")" ]] || fail "the demo output has ${stats%% *} frames"
grep -q $'\r' err.txt && fail "carriage returns in progress written to a file: $(cat -A err.txt)"
[[ "$(grep '^rendering' err.txt)" == "$(printf 'rendering %d%%\n' $(seq 0 10 100))" ]] ||
  fail "progress in a file is not a line per step: $(cat -A err.txt)"
HOME="$demo_home" script -qec "$(printf '%q ' bash "$repo/scripts/render_demo.sh" "$host" demo-tty.wav)" /dev/null </dev/null >tty.txt ||
  fail "demo render on a terminal failed: $(cat -A tty.txt)"
# The terminal turns each newline into a carriage return and a newline.
[[ "$(head -n 1 tty.txt)" == "$(printf '\rrendering %d%%' $(seq 0 10 100))"$'\r' ]] ||
  fail "progress on a terminal is not one line ended when done: $(cat -A tty.txt)"
grep -q "^wrote " tty.txt || fail "the terminal did not get the closing line: $(cat -A tty.txt)"

# Factory presets load although the preset folder cannot be made, and sound different from each other.
"$host" --preset "Neo Soul" in.wav neo.wav 2>err.txt || fail "factory preset refused: $(cat err.txt)"
"$host" --preset "Slap Rock" in.wav clean.wav 2>err.txt || fail "factory preset refused: $(cat err.txt)"
[[ "$(md5sum < neo.wav)" != "$(md5sum < clean.wav)" ]] || fail "two factory presets rendered the same"
if "$host" --preset "Nobody's Preset" in.wav none.wav 2>err.txt; then fail "a missing preset succeeded"; fi

# Arguments are the UTF-8 bytes that were typed: a user preset and files named in other letters are found.
# The user preset is a copy of the first factory preset, so it renders as that one did.
utf8_home="$work/utf8-home"
mkdir -p "$utf8_home/Documents/Brennik DSP/Kez Presets"
cp "$repo/resources/presets/1.preset" "$utf8_home/Documents/Brennik DSP/Kez Presets/Crème Brûlée.preset"
cp in.wav ïn.wav
HOME="$utf8_home" "$host" --preset "Crème Brûlée" ïn.wav öut.wav 2>err.txt ||
  fail "the preset and files with accented names failed: $(cat err.txt)"
grep -qF "wrote $work/öut.wav" err.txt || fail "the output was not named as typed: $(cat err.txt)"
[[ "$(md5sum < öut.wav)" == "$(md5sum < neo.wav)" ]] || fail "the user preset did not render as the factory one it copies"

# A preset naming a cabinet file that the WAV reader refuses, whose header gives a rate no audio file is
# recorded at, or whose response would play silence, renders as one naming a deleted file, without the
# cabinet, and says which file and why; the same noise response saved as 16-bit mono at 48 kHz is the cabinet.
cab_home="$work/cab-home"
cab_presets="$cab_home/Documents/Brennik DSP/Kez Presets"
mkdir -p "$cab_presets" irs
/usr/bin/python3 - <<'PY'
import random, struct
random.seed(7)
taps = [int(12000 * random.uniform(-1, 1) * 0.995 ** n) for n in range(2000)]
def wav(name, tag, channels, bits, frames, fmt_tail=b"", rate=48000):
    byte_rate = rate * channels * bits // 8 % 2**32
    fmt = struct.pack("<HHIIHH", tag, channels, rate, byte_rate, channels * bits // 8, bits) + fmt_tail
    with open("irs/" + name, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 20 + len(fmt) + len(frames)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(frames)) + frames)
mono16 = b"".join(struct.pack("<h", t) for t in taps)
wav("mono16.wav", 1, 1, 16, mono16)
wav("stereo16.wav", 1, 2, 16, b"".join(struct.pack("<hh", t, t) for t in taps))
pcm_guid = bytes.fromhex("0100000000001000800000aa00389b71")
wav("extensible24.wav", 0xFFFE, 1, 24, b"".join(struct.pack("<i", t * 256)[:3] for t in taps),
    struct.pack("<HHI", 22, 24, 4) + pcm_guid)
wav("mono8.wav", 1, 1, 8, bytes((t // 256 + 128) & 0xFF for t in taps))
wav("rate0hz.wav", 1, 1, 16, mono16, rate=0)
# Read as a signed 32-bit rate, 4000000000 is negative.
wav("rate4000000000hz.wav", 1, 1, 16, mono16, rate=4000000000)
# At 1 Hz the response would play stretched 48000-fold; at 1 GHz it reads only its first samples, zero here.
wav("rate1hz.wav", 1, 1, 16, mono16, rate=1)
wav("rate1000000000hz.wav", 1, 1, 16, bytes(16) + mono16[16:], rate=1000000000)
wav("silent48k.wav", 1, 1, 16, bytes(len(mono16)))
PY
rms() { /usr/bin/python3 -c 'import sys, wave, array; w = wave.open(sys.argv[1]); a = array.array("i", w.readframes(w.getnframes())); print((sum((x / 2.0**31) ** 2 for x in a) / len(a)) ** 0.5)' "$1"; }
cab_render() {
  sed -e "s|lastTouchedDropdown=\"1\"|lastTouchedDropdown=\"0\" customIR=\"$work/irs/$1.wav\"|" \
    "$repo/resources/presets/1.preset" > "$cab_presets/Cab $1.preset"
  HOME="$cab_home" "$host" --preset "Cab $1" in.wav "cab-$1.wav" 2>"cab-$1.txt" ||
    fail "the preset naming $1.wav failed: $(cat "cab-$1.txt")"
}
cab_render mono16
cab_render gone
grep -q "cabinet file" cab-mono16.txt && fail "the mono file was refused: $(cat cab-mono16.txt)"
[[ "$(md5sum < cab-mono16.wav)" != "$(md5sum < cab-gone.wav)" ]] || fail "the mono file was not the cabinet"
for refused in "stereo16:it is not mono: impulse responses must be saved as mono files" \
  "extensible24:it is saved in the extensible WAV format" "mono8:its samples are neither 16, 24 nor 32 bits" \
  "rate0hz:its header gives no usable sample rate" "rate4000000000hz:its header gives no usable sample rate" \
  "rate1hz:its header gives no usable sample rate" "rate1000000000hz:its header gives no usable sample rate" \
  "silent48k:it would play silence"; do
  name=${refused%%:*}
  cab_render "$name"
  grep -qF "warning: the cabinet file \"$work/irs/$name.wav\" cannot be used: ${refused#*:}" "cab-$name.txt" ||
    fail "no word of which file and why for $name.wav: $(cat "cab-$name.txt")"
  [[ "$(md5sum < "cab-$name.wav")" == "$(md5sum < cab-gone.wav)" ]] ||
    fail "$name.wav did not render as a deleted file does: RMS $(rms "cab-$name.wav") against $(rms cab-gone.wav)"
done

# An output name up to the file system's limit of 255 bytes is written, although its temporary name adds to
# it; lengths count bytes, so names of two-, three- and four-byte letters are cut between letters. A longer
# name is refused for its length, not blamed on the folder.
long_name() { /usr/bin/python3 -c 'import sys; print(sys.argv[1] * int(sys.argv[2]) + sys.argv[3] + ".wav")' "$@"; }
for name in "$(long_name x 238 '')" "$(long_name x 239 '')" "$(long_name x 246 '')" "$(long_name x 251 '')" \
  "$(long_name é 125 a)" "$(long_name € 83 '')" "$(long_name 𝄞 62 '')"; do
  bytes=$(printf '%s' "$name" | wc -c)
  "$host" in.wav "$name" 2>err.txt || fail "a name of $bytes bytes was not written: $(cat err.txt)"
  [[ -f "$name" && "$(frames "$name")" == 12000 ]] || fail "the output named in $bytes bytes is not the render"
  rm "$name"
done
for name in "$(long_name x 252 '')" "$(long_name é 127 '')"; do
  bytes=$(printf '%s' "$name" | wc -c)
  if "$host" in.wav "$name" 2>err.txt; then fail "a name of $bytes bytes succeeded"; fi
  grep -q "cannot write in the folder" err.txt && fail "a name of $bytes bytes was blamed on the folder: $(cat err.txt)"
  grep -q "name .* is $bytes bytes long.* 255" err.txt || fail "a name of $bytes bytes was refused for no word of its length: $(cat err.txt)"
done

# Nothing is left beside the outputs.
leftovers=$(ls | grep -c "_temp" || true)
[[ "$leftovers" == 0 ]] || fail "temporary files left: $(ls)"
echo "host command checks passed"
