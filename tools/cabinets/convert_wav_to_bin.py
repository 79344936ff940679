#!/usr/bin/python3
"""Converts a mono PCM or float WAV recording into the raw impulse-response layout the plug-in
embeds: the sample rate as an 8-byte little-endian double, then every sample as a little-endian
32-bit float. Integer samples are divided by the largest positive value of their width
(8,388,607 for 24 bits), so full scale maps to exactly +-1.0.

Usage: /usr/bin/python3 tools/cabinets/convert_wav_to_bin.py IN.wav [IN2.wav ...] [-o OUTDIR]
Each input becomes a file of the same name with the extension ".bin" (beside it, or in OUTDIR).
"""

import argparse
import pathlib
import struct
import sys

import numpy as np

# The plug-in reads factory impulse responses as 48 kHz without looking at the stored rate.
REQUIRED_RATE = 48000


class WavError(Exception):
    pass


def read_chunks(data):
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise WavError("not a RIFF/WAVE file")
    chunks = {}
    pos = 12
    while pos + 8 <= len(data):
        chunk_id = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if len(body) < size:
            raise WavError("chunk %r runs past the end of the file" % chunk_id)
        chunks.setdefault(chunk_id, body)
        pos += 8 + size + (size & 1)
    if b"fmt " not in chunks or b"data" not in chunks:
        raise WavError("missing fmt or data chunk")
    return chunks


def decode_samples(fmt, payload):
    """Returns (sample rate, float64 samples in -1..1) of a mono WAV."""
    if len(fmt) < 16:
        raise WavError("fmt chunk too short")
    tag, channels, rate, _, block_align, bits = struct.unpack_from("<HHIIHH", fmt, 0)
    if tag == 0xFFFE and len(fmt) >= 26:
        tag = struct.unpack_from("<H", fmt, 24)[0]
    if channels != 1:
        raise WavError("expected one channel, found %d" % channels)
    width = bits // 8
    if block_align != width or bits % 8:
        raise WavError("unsupported block layout (%d bits, block %d)" % (bits, block_align))
    frames = len(payload) // width
    raw = payload[:frames * width]
    if tag == 3 and bits == 32:
        return rate, np.frombuffer(raw, dtype="<f4").astype(np.float64)
    if tag != 1 or bits not in (16, 24, 32):
        raise WavError("unsupported format tag %d with %d bits" % (tag, bits))
    if bits == 24:
        bytes3 = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        ints = bytes3[:, 0] | (bytes3[:, 1] << 8) | (bytes3[:, 2] << 16)
        ints = np.where(ints >= 1 << 23, ints - (1 << 24), ints)
    else:
        ints = np.frombuffer(raw, dtype="<i%d" % width).astype(np.int64)
    full_scale = float((1 << (bits - 1)) - 1)
    return rate, np.clip(ints / full_scale, -1.0, 1.0)


def wav_to_bin_bytes(wav_bytes):
    chunks = read_chunks(wav_bytes)
    rate, samples = decode_samples(chunks[b"fmt "], chunks[b"data"])
    if rate != REQUIRED_RATE:
        raise WavError("sample rate %d Hz; the plug-in takes these files as %d Hz"
                       % (rate, REQUIRED_RATE))
    return struct.pack("<d", float(rate)) + samples.astype("<f4").tobytes()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("inputs", nargs="+", type=pathlib.Path)
    parser.add_argument("-o", "--outdir", type=pathlib.Path)
    args = parser.parse_args()
    failed = False
    for path in args.inputs:
        target_dir = args.outdir if args.outdir else path.parent
        target = target_dir / (path.stem + ".bin")
        try:
            target.write_bytes(wav_to_bin_bytes(path.read_bytes()))
        except (OSError, WavError) as error:
            print("%s: %s" % (path, error), file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
