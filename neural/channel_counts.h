#pragma once

namespace neural
{
// How many channels a model reads and how many it writes.
struct ChannelCounts
{
    int inputs = 1;
    int outputs = 1;

    bool operator==(const ChannelCounts& other) const { return inputs == other.inputs && outputs == other.outputs; }
    bool operator!=(const ChannelCounts& other) const { return !(*this == other); }
};
} // namespace neural
