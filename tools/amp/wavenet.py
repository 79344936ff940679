"""The fixed-shape WaveNet of the factory models, in PyTorch, and its model-file writer.

One layer array of 23 layers (kernel sizes and dilations below), LeakyReLU(0.01) after
every layer, an input mixin and an active layer 1x1 per layer, no gating, and a head that
convolves the sum of all activation outputs down to one channel with 16 taps and a bias.
The weight stream of to_stream() is the order in which the C++ loader reads this shape.
"""
import json
import math

import numpy as np
import torch
from torch import nn

KERNEL_SIZES = [6] * 14 + [15, 15] + [6] * 7
DILATIONS = [1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17, 41, 101, 239, 1, 13, 1, 3, 7, 17, 41, 101, 239]
HEAD_TAPS = 16
HEAD_SCALE = 0.02
NEGATIVE_SLOPE = 0.01
# Output sample t depends on input samples t - RECEPTIVE_FIELD + 1 .. t.
RECEPTIVE_FIELD = sum((k - 1) * d for k, d in zip(KERNEL_SIZES, DILATIONS)) + HEAD_TAPS
FILM_KEYS = ["conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
             "activation_pre_film", "activation_post_film", "layer1x1_post_film", "head1x1_post_film"]
VERSION = "0.7.0"
SAMPLE_RATE = 48000


def weight_count(channels: int) -> int:
    return 179 * channels * channels + 86 * channels + 2


class WaveNet(nn.Module):
    def __init__(self, channels: int):
        super().__init__()
        self.channels = channels
        self.rechannel = nn.Parameter(torch.randn(channels) * 0.5)
        self.convs = nn.ModuleList(nn.Conv1d(channels, channels, k, dilation=d)
                                   for k, d in zip(KERNEL_SIZES, DILATIONS))
        self.mixins = nn.ModuleList(nn.Conv1d(1, channels, 1, bias=False) for _ in KERNEL_SIZES)
        self.layer1x1s = nn.ModuleList(nn.Conv1d(channels, channels, 1) for _ in KERNEL_SIZES)
        self.head = nn.Conv1d(channels, 1, HEAD_TAPS)
        self.register_buffer("head_scale", torch.tensor(HEAD_SCALE, dtype=torch.float32))

    def forward(self, u: torch.Tensor) -> torch.Tensor:
        """u: (batch, samples); returns (batch, samples - RECEPTIVE_FIELD + 1)."""
        u = u.unsqueeze(1)
        x = self.rechannel.view(1, -1, 1) * u
        head_sum = None
        for conv, mixin, layer1x1 in zip(self.convs, self.mixins, self.layer1x1s):
            z = conv(x)
            length = z.shape[-1]
            z = z + mixin(u[..., -length:])
            a = nn.functional.leaky_relu(z, NEGATIVE_SLOPE)
            head_sum = a if head_sum is None else head_sum[..., -length:] + a
            x = x[..., -length:] + layer1x1(a)
        return (self.head_scale * self.head(head_sum)).squeeze(1)

    def to_stream(self) -> np.ndarray:
        parts = [self.rechannel]
        for conv, mixin, layer1x1 in zip(self.convs, self.mixins, self.layer1x1s):
            parts += [conv.weight, conv.bias, mixin.weight, layer1x1.weight, layer1x1.bias]
        parts += [self.head.weight, self.head.bias, self.head_scale.view(1)]
        stream = np.concatenate([p.detach().cpu().numpy().astype(np.float32).ravel() for p in parts])
        assert stream.size == weight_count(self.channels)
        return stream


def float_text(value: np.float32) -> str:
    """Shortest decimal that reads back to the same float32, also through a double."""
    text = np.format_float_positional(value, unique=True, trim="0") if abs(value) >= 1e-4 or value == 0 \
        else np.format_float_scientific(value, unique=True, trim="0")
    if text.endswith("."):
        text += "0"
    if np.float32(float(text)) != value:
        text = repr(float(value))
    return text


def _submodel_config(channels: int) -> dict:
    layer = {
        "input_size": 1,
        "condition_size": 1,
        "head": {"out_channels": 1, "kernel_size": HEAD_TAPS, "bias": True},
        "channels": channels,
        "bottleneck": channels,
        "kernel_sizes": KERNEL_SIZES,
        "dilations": DILATIONS,
        "activation": [{"type": "LeakyReLU", "negative_slope": NEGATIVE_SLOPE}] * len(DILATIONS),
        "gating_mode": ["none"] * len(DILATIONS),
        "secondary_activation": [None] * len(DILATIONS),
        "groups_input": 1,
        "groups_input_mixin": 1,
        "layer1x1": {"active": True, "groups": 1},
        "head1x1": {"active": False, "out_channels": 1, "groups": 1},
    }
    for key in FILM_KEYS:
        layer[key] = {"active": False, "shift": True, "groups": 1}
    layer["slimmable"] = None
    return {"layers": [layer], "head": None, "head_scale": HEAD_SCALE}


def _weights_text(stream: np.ndarray) -> str:
    if not np.all(np.isfinite(stream)):
        raise ValueError("refusing to write non-finite weights")
    return "[" + ",".join(float_text(v) for v in stream) + "]"


def _submodel_text(net: WaveNet) -> str:
    return ('{"version":"%s","architecture":"WaveNet","config":%s,"weights":%s,"sample_rate":%d}'
            % (VERSION, json.dumps(_submodel_config(net.channels), separators=(",", ":")),
               _weights_text(net.to_stream()), SAMPLE_RATE))


def model_file_text(small: WaveNet, large: WaveNet, metadata: dict) -> str:
    """A two-size container model: the small net below size 0.5, the large one up to 1.0."""
    submodels = '[{"max_value":0.5,"model":%s},{"max_value":1.0,"model":%s}]' % (
        _submodel_text(small), _submodel_text(large))
    return ('{"version":"%s","metadata":%s,"architecture":"SlimmableContainer","config":{"submodels":%s},'
            '"weights":[],"sample_rate":%d}\n'
            % (VERSION, json.dumps(metadata, separators=(",", ":")), submodels, SAMPLE_RATE))


def load_stream(net: WaveNet, stream) -> None:
    """Inverse of to_stream(): fills the net from a weight list read from a model file."""
    stream = torch.tensor(np.asarray(stream, dtype=np.float32))
    pos = 0

    def take(param):
        nonlocal pos
        n = param.numel()
        param.data.copy_(stream[pos:pos + n].view_as(param))
        pos += n

    take(net.rechannel)
    for conv, mixin, layer1x1 in zip(net.convs, net.mixins, net.layer1x1s):
        for p in (conv.weight, conv.bias, mixin.weight, layer1x1.weight, layer1x1.bias):
            take(p)
    take(net.head.weight)
    take(net.head.bias)
    assert math.isclose(float(stream[pos]), HEAD_SCALE, rel_tol=1e-6) and pos + 1 == stream.numel()
