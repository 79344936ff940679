/*
 * Builds and caches coefficients for the tone control's three section kinds: a peak section made
 * from a second-order all-pass, a first- or second-order high-pass, and a high shelf. Rate, Q and
 * corner setters recompute their angle terms at once and mark the coefficients stale. Gain and
 * cutoff are atomics read at the start of process() or beginBlock(), which recompute only when the
 * value read differs from the one the coefficients were built for. beginBlock() hands out the
 * settings and channel states for a whole block, and endBlock() must store them back before the
 * next call.
 */
#include "plugin/effects/ToneFilters.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// The sections are stable only with their frequencies below half the rate; at low host rates those
// above are held just under it.
double heldBelowHalfRate(float hz, float rate)
{
    // Example: a 20000 Hz corner at a 32000 Hz rate is held at 15680 Hz, while at 44100 Hz (limit
    // 21609 Hz) it passes unchanged.
    return std::min(static_cast<double>(hz), 0.49 * static_cast<double>(rate));
}
} // namespace

PeakFilter::PeakFilter(float centreFrequency, float sampleRate) : rate(sampleRate), centre(centreFrequency)
{
    setSampleRate(sampleRate);
}

void PeakFilter::setSampleRate(float newRate)
{
    rate = newRate;
    // k depends only on the centre and the rate, so gain changes never touch it; a 142 Hz centre
    // at 48000 Hz gives k ≈ -0.99983.
    k = static_cast<float>(-std::cos(2.0 * kPi * heldBelowHalfRate(centre, rate) / static_cast<double>(rate)));
    updateBandwidthTerm();
}

void PeakFilter::setQ(float q)
{
    // A q of 2 on an 800 Hz centre gives a 400 Hz band, so t = tan(π·400/48000) ≈ 0.0262 at 48
    // kHz.
    bandwidth = centre / q;
    updateBandwidthTerm();
}

void PeakFilter::updateBandwidthTerm()
{
    t = std::tan(heldBelowHalfRate(bandwidth, rate) * kPi / static_cast<double>(rate));
    coefficientsValid = false;
}

void PeakFilter::updateCoefficients(float g)
{
    {
        linearGain = static_cast<float>(std::pow(10.0, static_cast<double>(g) / 20.0));
        // Cuts narrow the band by their own gain, so that boost and cut of one size mirror each other.
        const double d = g < 0.0f ? static_cast<double>(linearGain) : 1.0;
        // With t ≈ 0.0262, a +6 dB boost gives d = 1 and m ≈ -0.949, and a -6 dB cut gives d ≈
        // 0.501 and m ≈ -0.901.
        m = static_cast<float>((t - d) / (t + d));
        coefficientGain = g;
        coefficientsValid = true;
    }
}

PeakFilter::Lanes PeakFilter::beginBlock()
{
    const float g = gain.load(std::memory_order_relaxed);
    if (!coefficientsValid || g != coefficientGain)
        updateCoefficients(g);
    Lanes lanes;
    lanes.oneMinusMTimesK = splat((1.0f - m) * k);
    lanes.mm = splat(m);
    lanes.s1 = lanesOf(state1);
    lanes.s2 = lanesOf(state2);
    // The output is x + half·(x − allPass), which is (1+G)/2·x + (1−G)/2·allPass for linear gain
    // G; at +6 dB, half ≈ 0.4976.
    const double half = static_cast<double>(linearGain - 1.0f) / 2.0;
    lanes.halfGainMinusOne = WideStereoLanes{half, half, half, half};
    return lanes;
}

void PeakFilter::endBlock(const Lanes& lanes, int numChannels)
{
    // Only the first numChannels channels, and at most two, are stored back, so an unused channel
    // keeps its earlier state. Without this call, the next block or sample would restart from the
    // states held before the block.
    for (int ch = 0; ch < numChannels && ch < 2; ++ch)
    {
        state1[ch] = lanes.s1[ch];
        state2[ch] = lanes.s2[ch];
    }
}

// No coefficients are computed here; because coefficientsValid starts false, the first process()
// or beginBlock() builds them.
HighPassFilter::HighPassFilter(int filterOrder, float initialCutoff, float sampleRate)
    : rate(sampleRate), order(filterOrder), cutoff(initialCutoff)
{
}

void HighPassFilter::setSampleRate(float newRate)
{
    rate = newRate;
    coefficientsValid = false;
}

void HighPassFilter::updateCoefficients(float f)
{
    {
        constexpr float pi = static_cast<float>(kPi);
        if (order == 1)
        {
            // Bilinear one-pole high-pass; for 40 Hz at 48000 Hz, t ≈ 0.002618, b0 ≈ 0.99739 and
            // a1 ≈ -0.99478.
            const float t = std::tan(pi * f / rate);
            coefficients.b0 = 1.0f / (t + 1.0f);
            coefficients.b1 = -1.0f / (t + 1.0f);
            coefficients.b2 = 0.0f;
            coefficients.a1 = (t - 1.0f) / (t + 1.0f);
            coefficients.a2 = 0.0f;
        }
        else
        {
            // Any order other than 1 takes this two-pole branch, with Q fixed at 0.7071 because
            // alpha is sin(w)/(2·0.7071).
            const float w = 2.0f * pi * f / rate;
            const float alpha = std::sin(w) / 1.4142135f;
            const float cosW = std::cos(w);
            const float a0 = 1.0f + alpha;
            coefficients.b0 = (1.0f + cosW) / 2.0f / a0;
            coefficients.b2 = coefficients.b0;
            coefficients.b1 = -(1.0f + cosW) / a0;
            coefficients.a1 = -2.0f * cosW / a0;
            coefficients.a2 = (1.0f - alpha) / a0;
        }
        coefficientCutoff = f;
        coefficientsValid = true;
    }
}

BiquadLanes HighPassFilter::beginBlock()
{
    const float f = cutoff.load(std::memory_order_relaxed);
    if (!coefficientsValid || f != coefficientCutoff)
        updateCoefficients(f);
    return BiquadLanes(coefficients, history);
}

HighShelfFilter::HighShelfFilter(float initialCorner, float sampleRate) : rate(sampleRate), corner(initialCorner)
{
    updateAngle();
}

void HighShelfFilter::setSampleRate(float newRate)
{
    rate = newRate;
    updateAngle();
}

void HighShelfFilter::setCorner(float hz)
{
    // An unchanged corner returns before the coefficients are marked stale, so they are not
    // rebuilt.
    if (hz == corner)
        return;
    corner = hz;
    updateAngle();
}

void HighShelfFilter::updateAngle()
{
    omega = static_cast<float>(2.0 * kPi * heldBelowHalfRate(corner, rate) / static_cast<double>(rate));
    cosOmega = std::cos(omega);
    sinOmega = std::sin(omega);
    coefficientsValid = false;
}

void HighShelfFilter::updateCoefficients(float g)
{
    {
        // A is the square root of the linear gain. At 0 dB, A = 1 makes b1 equal a1 and b2 equal
        // a2 with b0 = 1, so the section is flat; +6 dB gives A ≈ 1.413.
        const auto A = static_cast<float>(std::pow(10.0, static_cast<double>(g) / 40.0));
        const float s = std::sqrt(A) * sinOmega / quality;
        const float a0 = (A + 1.0f) - (A - 1.0f) * cosOmega + s;
        coefficients.b0 = A * ((A + 1.0f) + (A - 1.0f) * cosOmega + s) / a0;
        coefficients.b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cosOmega) / a0;
        coefficients.b2 = A * ((A + 1.0f) + (A - 1.0f) * cosOmega - s) / a0;
        coefficients.a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cosOmega) / a0;
        coefficients.a2 = ((A + 1.0f) - (A - 1.0f) * cosOmega - s) / a0;
        coefficientGain = g;
        coefficientQ = quality;
        coefficientsValid = true;
    }
}

BiquadLanes HighShelfFilter::beginBlock()
{
    const float g = gain.load(std::memory_order_relaxed);
    // quality is a plain field set by setQ(), so a new Q is noticed only through this comparison
    // with the Q the coefficients were built from.
    if (!coefficientsValid || g != coefficientGain || quality != coefficientQ)
        updateCoefficients(g);
    return BiquadLanes(coefficients, history);
}
