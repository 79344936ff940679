#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

// One tuner reading, as the tuner panel shows it.
struct TunerReading
{
    bool active = false;
    bool hasPitch = false;
    bool held = false;
    float frequencyHz = 0.0f;
    int midiNote = -1;
    float cents = 0.0f;
    float confidence = 0.0f;
    float rms = 0.0f;
    float referenceHz = 440.0f;
};

// Pitch detection of the raw input while the tuner is open: the input is conditioned and collected in a
// ring of 1024 analysis frames; every 1280 frames' worth of fed samples a decimated frame (at about 24 kHz,
// every second sample at 48 kHz) is analysed by the normalised difference function (via an FFT
// autocorrelation). prepare() from prepareToPlay; analyse() at the top of every
// block on the audio thread; reading() from any thread.
class TunerProcessor
{
public:
    static const char* midiNoteToName(int midiNote);

    void prepare(double sampleRate);
    void reset();
    // The chain's step: runs while `enabled`, resetting the analysis at each new opening.
    void analyse(bool enabled, float referenceHz, const float* left, const float* right, int numSamples);
    void process(const float* left, const float* right, int numSamples);

    TunerReading reading() const;

private:
    struct PublishedReading
    {
        std::atomic<bool> active{false};
        std::atomic<bool> hasPitch{false};
        std::atomic<bool> held{false};
        std::atomic<float> frequencyHz{0.0f};
        std::atomic<int> midiNote{-1};
        std::atomic<float> cents{0.0f};
        std::atomic<float> confidence{0.0f};
        std::atomic<float> rms{0.0f};
        std::atomic<float> referenceHz{440.0f};
    };

    void feed(const float* left, const float* right, int numSamples);
    void runAnalysis();
    void acceptNote(int note, float frequency, float confidence);
    void publishHeldOrClear();

    double sampleRate = 44100.0;
    int decimation = 2;
    int maximumLag = 512;
    int hop = 2560;
    int ringSize = 2048;
    float highPassCoefficient = 0.997f;
    float lowPassCoefficient = 0.05f;
    float highPassPreviousInput = 0.0f;
    float highPassPreviousOutput = 0.0f;
    float lowPass1 = 0.0f;
    float lowPass2 = 0.0f;
    float meanSquare = 0.0f;
    std::vector<float> ring;
    int ringWriteIndex = 0;
    int ringFill = 0;
    int hopCounter = 0;
    std::vector<float> frame;
    std::vector<float> difference;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> fftWork;
    std::vector<float> cumulativeEnergy;
    float smoothedCents = 0.0f;
    int candidateNote = -1;
    int candidateCount = 0;
    TunerReading lastAccepted;
    double secondsSinceAcceptance = 0.4;
    PublishedReading published;
    bool wasOn = false;
};
