// Plays a WAV file through the plug-in's processor, standing in for a plug-in host.

#include <iostream>

#include <unistd.h>

#include "host/FileIdentity.h"
#include "host/HostOptions.h"
#include "host/OfflineRender.h"
#include "host/ProcessorSetup.h"
#include "host/ProgressPrinter.h"
#include "host/WavFiles.h"
#include "host/WavOutput.h"
#include "plugin/PluginProcessor.h"

namespace
{
// Separate codes let a caller tell a bad command line (2) from a failed run (1).
constexpr int exitFailure = 1;
constexpr int exitBadUsage = 2;
// Files shorter than this render too quickly for a progress display to help.
constexpr double progressFromSeconds = 10.0;

// Prints the message to standard error and yields the general failure code, so callers can return
// its result directly.
int fail(const juce::String& message)
{
    std::cerr << "error: " << message << "\n";
    return exitFailure;
}

// Files holding at least progressFromSeconds of audio get a ProgressPrinter on standard error,
// which rewrites one line only when standard error is a terminal. Shorter files render with no
// callback. For example, at 48000 Hz the threshold is 480000 frames.
Host::RenderResult renderWithProgress(juce::AudioProcessor& processor, juce::AudioFormatReader& reader,
                                      juce::AudioFormatWriter& writer, const Host::HostOptions& options)
{
    if (static_cast<double>(reader.lengthInSamples) < progressFromSeconds * reader.sampleRate)
        return Host::renderFile(processor, reader, writer, options.blockSize, options.tempo, {});
    Host::ProgressPrinter printer(std::cerr, isatty(STDERR_FILENO) != 0);
    return Host::renderFile(processor, reader, writer, options.blockSize, options.tempo,
                            [&printer](juce::int64 done, juce::int64 total) { printer.show(done, total); });
}

// Runs the steps in order: check the input, build and configure the processor, prepare it, then
// render into a temporary output and commit it. Every failure returns exitFailure, and the target
// is replaced only after a render that reported no error.
int run(const Host::HostOptions& options)
{
    // Compared as files, not names: a link to the input, or another spelling of it, is the input.
    if (Host::isSameFile(options.inputFile, options.outputFile))
        return fail("the output " + options.outputFile.getFullPathName().quoted() + " is the input file " +
                    options.inputFile.getFullPathName().quoted());
    juce::String error;
    std::unique_ptr<juce::AudioFormatReader> reader = Host::openWavInput(options.inputFile, error);
    if (reader == nullptr)
        return fail(error);
    const juce::int64 present = Host::framesPresent(options.inputFile, *reader);
    if (present < reader->lengthInSamples)
    {
        std::cerr << "warning: " << options.inputFile.getFullPathName() << " is cut short: its header promises "
                  << reader->lengthInSamples << " frames, " << present << " were read and are rendered\n";
        // The subsection reader takes ownership of the original reader and ends at the last
        // present frame, so the render never reaches the silence that would pad a truncated file.
        reader = std::make_unique<juce::AudioSubsectionReader>(reader.release(), 0, present, true);
    }
    const int inputChannels = static_cast<int>(reader->numChannels);
    const double sampleRate = reader->sampleRate;

    const auto processor = Host::createProcessor();
    // The preset and the cabinet report need the concrete processor type; the generic pointer
    // serves the other steps.
    auto* kezProcessor = dynamic_cast<EqAudioProcessor*>(processor.get());
    if (kezProcessor == nullptr)
        return fail("the plug-in did not create its processor");

    // The steps apply in sequence: layout, then saved state, then preset, then individual
    // settings. A setting given on the command line therefore overrides the same parameter from
    // the state or the preset.
    if (error = Host::applyBusLayout(*processor, inputChannels); error.isNotEmpty())
        return fail(error);
    if (options.stateFile)
        if (error = Host::restoreState(*processor, *options.stateFile); error.isNotEmpty())
            return fail(error);
    if (options.presetName)
        if (error = Host::loadPreset(*kezProcessor, *options.presetName); error.isNotEmpty())
            return fail(error);
    for (const auto& setting : options.settings)
        if (error = Host::applySetting(*processor, setting); error.isNotEmpty())
            return fail(error);

    // Preparation selects the amp model and the cabinet from the parameters set above.
    processor->setNonRealtime(true);
    processor->setRateAndBufferSizeDetails(sampleRate, options.blockSize);
    processor->prepareToPlay(sampleRate, options.blockSize);
    // This is checked only after preparation, because preparation is what chooses the cabinet.
    if (const auto& refused = kezProcessor->refusedCabinetFile())
        std::cerr << "warning: the cabinet file " << refused->path.quoted() << " cannot be used: " << refused->problem
                  << "; the cabinet is bypassed\n";

    // The output is started only after every setup step has succeeded, so a setup error never
    // touches the output folder.
    const auto output = Host::WavOutput::create(options.outputFile, sampleRate, options.floatOutput, error);
    if (output == nullptr)
        return fail(error);
    const auto result = renderWithProgress(*processor, *reader, output->getWriter(), options);
    // Resources are released whether or not the render succeeded, and before its result is
    // checked.
    processor->releaseResources();
    if (result.error.isNotEmpty())
        return fail(result.error);
    if (error = output->commit(); error.isNotEmpty())
        return fail(error);
    // Clipping is reported only for integer output, since float samples keep values beyond full
    // scale.
    if (result.samplesOverFullScale > 0 && !output->writesFloat())
        std::cerr << "warning: " << result.samplesOverFullScale
                  << " samples were beyond full scale and clipped in the 24-bit output; --float writes 32-bit float "
                     "samples, which keep them\n";
    std::cerr << "wrote " << options.outputFile.getFullPathName() << "\n";
    return EXIT_SUCCESS;
}
} // namespace

// Help goes to standard output and exits with success. A parse error goes to standard error with
// the usage text and exits with exitBadUsage. Otherwise the render runs.
int main(int argc, char* argv[])
{
    auto arguments = Host::argumentsFromUtf8(argc, argv);
    const auto programName = juce::File(arguments[0]).getFileName();
    // Drops the program path so that parseOptions sees only the user's arguments.
    arguments.remove(0);
    const auto parsed = Host::parseOptions(arguments);
    if (parsed.helpRequested)
    {
        std::cout << Host::usageText(programName);
        return EXIT_SUCCESS;
    }
    if (!parsed.options)
    {
        std::cerr << "error: " << parsed.error << "\n\n" << Host::usageText(programName);
        return exitBadUsage;
    }

    // The processor owns GUI objects, so JUCE's message thread must exist; this thread becomes it.
    const juce::ScopedJuceInitialiser_GUI juce;
    return run(*parsed.options);
}
