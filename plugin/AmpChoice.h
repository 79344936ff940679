#pragma once

#include <cmath>
#include <cstddef>

// The model that "is amp 1" and "amp gain" name in the amp model table (amp 1's nineteen gains from 1.0
// in steps of 0.5, then amp 2's), and whether the switch to it asks for the cross-fade: a gain on a whole
// or half step does; a gain between two steps plays the step below it and leaves the request as it is.
struct AmpChoice
{
    int index = 0;
    bool fade = false;

    static AmpChoice of(float isAmp1, float gain, std::size_t tableSize)
    {
        const int base = isAmp1 > 0.5f ? 0 : static_cast<int>(tableSize / 2);
        float whole = 0.0f;
        const float fraction = std::modf(gain, &whole);
        return {base + static_cast<int>((gain - 1.0f) * 2.0f), fraction == 0.0f || fraction == 0.5f};
    }
};
