/*
 * Estimates the pitch of the mono mix of the input and publishes it through atomics that other
 * threads read. Each enabled, prepared block updates a smoothed level. Above the presence level
 * the mix is filtered into a ring; once the ring is full and a hop's worth of samples has arrived,
 * runAnalysis() takes every decimation-th ring sample as a frame and finds its period from a
 * normalised difference function. That period becomes a note and a cents offset. acceptNote() and
 * publishHeldOrClear() decide what readers see: a new note must be confirmed, and the last
 * accepted one stays shown, marked held, for 0.4 s after acceptance stops.
 */
#include "plugin/effects/TunerProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kFrameSize = 1024;
constexpr int kFftOrder = 11;
constexpr int kFftSize = 1 << kFftOrder;
// The frame is analysed at about this rate whatever the host rate, so that the longest lag always reaches
// below the low E string; 48 kHz and below keep every second sample.
constexpr double kAnalysisRate = 24000.0;
constexpr int kHopPerDecimation = 1280;
constexpr float kPresenceRms = 0.0015f;
constexpr float kThreshold = 0.22f;
constexpr float kMinimumConfidence = 0.45f;
constexpr float kConfirmConfidence = 0.62f;
constexpr double kHoldSeconds = 0.4;

// The editor keeps the reference within 432..448 Hz; a value no note can be measured against is held
// inside that range instead of turning every reading into NaN.
float usableReference(float referenceHz)
{
    if (std::isfinite(referenceHz) && referenceHz > 0.0f)
        return referenceHz;
    // Finite positive values pass unchanged even outside 432..448; NaN, zero and negative values
    // give 432, and +infinity gives 448.
    return std::isnan(referenceHz) ? 432.0f : std::clamp(referenceHz, 432.0f, 448.0f);
}
} // namespace

const char* TunerProcessor::midiNoteToName(int midiNote)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Only the pitch class is named, so 45 and 69 both give "A".
    return midiNote >= 0 && midiNote <= 127 ? names[midiNote % 12] : "?";
}

void TunerProcessor::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    // 44100 and 48000 Hz give 2, and 96000 Hz gives 4; rates that would round to 1 are still
    // decimated by 2.
    decimation = std::max(2, static_cast<int>(std::lround(sampleRate / kAnalysisRate)));
    // 44100 Hz gives 551 and 48000 Hz gives 600, and both are cut to 512; at 48000 Hz the lowest
    // measurable pitch is then 24000/512 ≈ 46.9 Hz.
    maximumLag = std::min(static_cast<int>(sampleRate / decimation / 40.0), 512);
    // The hop and the ring grow with the decimation, so that in analysed samples a frame is always
    // 1024 long and arrives every 1280; at 48000 Hz that is 2560 input samples, about 53 ms.
    hop = kHopPerDecimation * decimation;
    ringSize = kFrameSize * decimation;
    const auto fs = static_cast<float>(sampleRate);
    // At 48000 Hz these come to about 0.99739 and 0.04976.
    highPassCoefficient = 1.0f / (1.0f + 125.66371f / fs);
    lowPassCoefficient = 2513.2742f / (fs + 2513.2742f);
    ring.assign(static_cast<size_t>(ringSize), 0.0f);
    frame.assign(kFrameSize, 0.0f);
    difference.assign(static_cast<size_t>(std::max(maximumLag, 0) + 1), 0.0f);
    if (fft == nullptr)
        fft = std::make_unique<juce::dsp::FFT>(kFftOrder);
    fftWork.assign(2 * kFftSize, 0.0f);
    cumulativeEnergy.assign(kFrameSize + 1, 0.0f);
    reset();
}

void TunerProcessor::reset()
{
    ringWriteIndex = 0;
    ringFill = 0;
    hopCounter = 0;
    smoothedCents = 0.0f;
    highPassPreviousInput = highPassPreviousOutput = lowPass1 = lowPass2 = 0.0f;
    meanSquare = 0.0f;
    candidateNote = -1;
    candidateCount = 0;
    lastAccepted = TunerReading{};
    // Starting the timer at the hold time means nothing is held right after a reset; the published
    // reference and wasOn are left unchanged.
    secondsSinceAcceptance = kHoldSeconds;
    published.active = false;
    published.hasPitch = false;
    published.held = false;
    published.frequencyHz = 0.0f;
    published.midiNote = -1;
    published.cents = 0.0f;
    published.confidence = 0.0f;
    published.rms = 0.0f;
}

TunerReading TunerProcessor::reading() const
{
    constexpr auto relaxed = std::memory_order_relaxed;
    TunerReading r;
    // Each field is loaded on its own, so one reading can combine fields stored by different
    // blocks.
    r.active = published.active.load(relaxed);
    r.hasPitch = published.hasPitch.load(relaxed);
    r.held = published.held.load(relaxed);
    r.frequencyHz = published.frequencyHz.load(relaxed);
    r.midiNote = published.midiNote.load(relaxed);
    r.cents = published.cents.load(relaxed);
    r.confidence = published.confidence.load(relaxed);
    r.rms = published.rms.load(relaxed);
    r.referenceHz = published.referenceHz.load(relaxed);
    return r;
}

void TunerProcessor::analyse(bool enabled, float referenceHz, const float* left, const float* right, int numSamples)
{
    if (!enabled)
    {
        // Clearing wasOn makes the next enabled block start from reset(), so nothing from an
        // earlier opening is held or smoothed.
        wasOn = false;
        return;
    }
    if (!wasOn)
    {
        reset();
        wasOn = true;
    }
    published.referenceHz.store(usableReference(referenceHz), std::memory_order_relaxed);
    // An empty ring means prepare() has not run; this check also keeps process() from dividing by
    // a zero block length.
    if (ring.empty() || left == nullptr || numSamples <= 0)
        return;
    process(left, right, numSamples);
}

void TunerProcessor::process(const float* left, const float* right, int numSamples)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const double blockSeconds = numSamples / sampleRate;
    secondsSinceAcceptance += blockSeconds;

    double sumOfSquares = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = right != nullptr ? (left[i] + right[i]) / 2.0f : left[i];
        sumOfSquares += static_cast<double>(x) * x;
    }
    const auto blockMeanSquare = static_cast<float>(sumOfSquares / numSamples);
    // The mean square is smoothed with a 0.05 s time constant; for 512-sample blocks at 48000 Hz,
    // k ≈ 0.808.
    const auto k = static_cast<float>(std::exp(-blockSeconds / 0.05));
    meanSquare = k * meanSquare + (1.0f - k) * blockMeanSquare;
    const float rms = std::sqrt(meanSquare);
    published.rms.store(rms, relaxed);
    published.active.store(rms >= kPresenceRms, relaxed);

    // Quiet blocks neither feed the ring nor advance the hop, so playing resumes on the ring's
    // earlier contents.
    if (rms < kPresenceRms)
    {
        publishHeldOrClear();
        return;
    }

    feed(left, right, numSamples);
    // At 48000 Hz with 512-sample blocks, the 2048-sample ring fills in the fourth block and the
    // 2560-sample hop is reached in the fifth, which is analysed; the counter then restarts at
    // zero and drops the excess.
    const int unclampedFill = ringFill + numSamples;
    ringFill = std::min(unclampedFill, ringSize);
    hopCounter += numSamples;
    if (hopCounter >= hop && unclampedFill >= ringSize)
    {
        hopCounter = 0;
        runAnalysis();
        return;
    }
    publishHeldOrClear();
}

void TunerProcessor::feed(const float* left, const float* right, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = right != nullptr ? (left[i] + right[i]) / 2.0f : left[i];
        const float h = highPassCoefficient * (highPassPreviousOutput + x - highPassPreviousInput);
        highPassPreviousInput = x;
        highPassPreviousOutput = h;
        lowPass1 += lowPassCoefficient * (h - lowPass1);
        lowPass2 += lowPassCoefficient * (lowPass1 - lowPass2);
        ring[static_cast<size_t>(ringWriteIndex)] = lowPass2;
        ringWriteIndex = (ringWriteIndex + 1) % ringSize;
    }
}

void TunerProcessor::runAnalysis()
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const int lags = maximumLag;
    const double decimatedRate = sampleRate / decimation;

    // The write index holds the oldest sample, so starting there keeps the frame in time order;
    // with a decimation of 2 and the index at 100, frame[i] is ring[(100 + 2i) % 2048].
    for (int i = 0; i < kFrameSize; ++i)
        frame[static_cast<size_t>(i)] = ring[static_cast<size_t>((ringWriteIndex + decimation * i) % ringSize)];

    cumulativeEnergy[0] = 0.0f;
    for (int i = 0; i < kFrameSize; ++i)
        cumulativeEnergy[static_cast<size_t>(i + 1)] =
            cumulativeEnergy[static_cast<size_t>(i)] + frame[static_cast<size_t>(i)] * frame[static_cast<size_t>(i)];
    const float energy = cumulativeEnergy[kFrameSize];

    // Autocorrelation through the power spectrum; the zero half keeps every lag free of wrap-around.
    std::fill(fftWork.begin(), fftWork.end(), 0.0f);
    std::copy(frame.begin(), frame.end(), fftWork.begin());
    fft->performRealOnlyForwardTransform(fftWork.data(), false);
    for (int bin = 0; bin < kFftSize; ++bin)
    {
        const float re = fftWork[static_cast<size_t>(2 * bin)];
        const float im = fftWork[static_cast<size_t>(2 * bin + 1)];
        fftWork[static_cast<size_t>(2 * bin)] = re * re + im * im;
        fftWork[static_cast<size_t>(2 * bin + 1)] = 0.0f;
    }
    fft->performRealOnlyInverseTransform(fftWork.data());
    const float r0 = fftWork[0];
    // Lag 0 of the inverse transform equals the frame energy times the transform's own scaling, so
    // multiplying every lag by energy/r0 removes that factor; a silent frame gets 0.
    const float scale = r0 > 0.0f ? energy / r0 : 0.0f;

    // This is the sum of (x[i] − x[i+τ])² over the overlap, written as the energy after the first
    // τ samples plus the energy before the last τ, minus twice the autocorrelation.
    for (int tau = 1; tau <= lags; ++tau)
        difference[static_cast<size_t>(tau)] = energy - cumulativeEnergy[static_cast<size_t>(tau)] +
                                               cumulativeEnergy[static_cast<size_t>(kFrameSize - tau)] -
                                               2.0f * scale * fftWork[static_cast<size_t>(tau)];

    difference[0] = 1.0f;
    float runningSum = 0.0f;
    // Each value is divided by the mean of d(1..τ), so values near 1 mean no periodicity; a sum
    // that is not positive, as in a silent frame, gives 1.
    for (int tau = 1; tau <= lags; ++tau)
    {
        float& d = difference[static_cast<size_t>(tau)];
        runningSum += d;
        d = runningSum > 0.0f ? d * static_cast<float>(tau) / runningSum : 1.0f;
    }

    int period = -1;
    for (int tau = 2; tau <= lags && lags > 1; ++tau)
        if (difference[static_cast<size_t>(tau)] < kThreshold)
        {
            period = tau;
            break;
        }
    if (period < 0)
    {
        published.confidence.store(0.0f, relaxed);
        publishHeldOrClear();
        return;
    }
    // The search starts at the first lag under the threshold, not the deepest one, and walks down
    // to the bottom of that dip.
    while (period < lags && difference[static_cast<size_t>(period + 1)] < difference[static_cast<size_t>(period)])
        ++period;

    float refined = static_cast<float>(period);
    // Parabolic interpolation is skipped at the last lag, which has no right neighbour. Example:
    // values 0.10, 0.05 and 0.08 give den = -0.16 and move the period +0.125 lags.
    if (period < lags)
    {
        const float s0 = difference[static_cast<size_t>(period - 1)];
        const float s1 = difference[static_cast<size_t>(period)];
        const float s2 = difference[static_cast<size_t>(period + 1)];
        const float den = 2.0f * (2.0f * s1 - s2 - s0);
        if (std::abs(den) > 1e-6f)
            refined = static_cast<float>(period) + (s2 - s0) / den;
    }

    const float confidence = 1.0f - difference[static_cast<size_t>(period)];
    published.confidence.store(confidence, relaxed);
    // At a decimated rate of 24000 Hz, a refined period of 218.18 gives 110 Hz; the negated
    // comparison below also rejects NaN.
    const auto frequency = static_cast<float>(decimatedRate / refined);
    if (!(frequency > 0.0f) || confidence < kMinimumConfidence)
    {
        publishHeldOrClear();
        return;
    }

    const float reference = published.referenceHz.load(relaxed);
    const double exactNote = 12.0 * std::log2(static_cast<double>(frequency) / reference) + 69.0;
    const int note = std::clamp(static_cast<int>(std::round(exactNote)), 0, 127);

    // lastAccepted survives the end of the hold, so once any note has been accepted, a different
    // note always needs confirming.
    bool accept = !lastAccepted.hasPitch || note == lastAccepted.midiNote;
    if (!accept && confidence >= kConfirmConfidence)
    {
        if (note == candidateNote)
            ++candidateCount;
        else
        {
            candidateNote = note;
            candidateCount = 1;
        }
        // A new note is taken on the second confident analysis that names it. The count survives
        // analyses that find no period, restarts when another note is proposed, and is cleared on
        // every acceptance.
        accept = candidateCount >= 2;
    }

    if (accept)
    {
        acceptNote(note, frequency, confidence);
        return;
    }
    // Restarting the hold timer keeps the last note shown, marked held, while a change is being
    // confirmed.
    secondsSinceAcceptance = 0.0;
    publishHeldOrClear();
}

void TunerProcessor::acceptNote(int note, float frequency, float confidence)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float reference = published.referenceHz.load(relaxed);
    const double noteFrequency = reference * std::pow(2.0, (note - 69) / 12.0);
    // Example: 112 Hz against A2 (110 Hz at a 440 Hz reference) gives about +31.2 cents.
    auto cents = static_cast<float>(1200.0 * std::log2(frequency / noteFrequency));
    if (lastAccepted.hasPitch && note == lastAccepted.midiNote)
        cents = 0.18f * cents + 0.82f * smoothedCents;
    smoothedCents = cents;
    candidateNote = -1;
    candidateCount = 0;
    lastAccepted = {true, true, false, frequency, note, cents, confidence, published.rms.load(relaxed), reference};
    secondsSinceAcceptance = 0.0;
    published.hasPitch.store(true, relaxed);
    published.held.store(false, relaxed);
    published.frequencyHz.store(frequency, relaxed);
    published.midiNote.store(note, relaxed);
    published.cents.store(cents, relaxed);
}

void TunerProcessor::publishHeldOrClear()
{
    constexpr auto relaxed = std::memory_order_relaxed;
    // During the hold the last note is republished as active and held, even when the input has
    // fallen quiet.
    if (secondsSinceAcceptance < kHoldSeconds && lastAccepted.hasPitch)
    {
        published.active.store(true, relaxed);
        published.hasPitch.store(true, relaxed);
        published.held.store(true, relaxed);
        published.frequencyHz.store(lastAccepted.frequencyHz, relaxed);
        published.midiNote.store(lastAccepted.midiNote, relaxed);
        published.cents.store(lastAccepted.cents, relaxed);
        published.confidence.store(lastAccepted.confidence, relaxed);
        return;
    }
    published.hasPitch.store(false, relaxed);
    published.held.store(false, relaxed);
    published.frequencyHz.store(0.0f, relaxed);
    published.midiNote.store(-1, relaxed);
    published.confidence.store(0.0f, relaxed);
    // With nothing to show, the cents shrink by 10% per call (20, 18, 16.2), and a later
    // acceptance of the same note smooths from this decayed value.
    smoothedCents *= 0.9f;
    published.cents.store(smoothedCents, relaxed);
}
