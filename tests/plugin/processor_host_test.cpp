/*
 * Checks how the processor answers the host through the shared fixture's processor: constant names
 * and flags, its single program, which bus layouts it accepts, the order, IDs and names of its
 * parameters, the defaults and ranges of the parameter layout, and the effects mode kept in the
 * state tree. One test builds its own bare AudioProcessor around the layout so that the layout's
 * defaults can be read untouched by the full processor. The other tests query or change the
 * fixture's processor directly.
 */
#include "plugin/ParameterHelper.h"
#include "plugin/PluginProcessor.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/plugin/SharedProcessorTest.h"

namespace
{
using juce::AudioChannelSet;

// Empty subclass that gives the shared fixture a name for these TEST_F cases.
class ProcessorHostTest : public kez::test::SharedProcessorTest
{
};

TEST_F(ProcessorHostTest, AnswersTheHostWithConstants)
{
    auto& p = *processor;
    EXPECT_EQ(p.getName(), "Kez Tavix");
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getNumPrograms(), 1);
    // Selecting program 3 and renaming program 0 have no effect: the current program stays 0.
    p.setCurrentProgram(3);
    p.changeProgramName(0, "renamed");
    EXPECT_EQ(p.getCurrentProgram(), 0);
    // Validators require the one program to carry a name; there is no other program to name.
    EXPECT_EQ(p.getProgramName(0), "Default");
    // Indexes other than 0, negative ones included, name no program and give an empty string.
    for (const int index : {1, 7, -1})
        EXPECT_EQ(p.getProgramName(index), "") << index;
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ(p.getMainBusNumOutputChannels(), 2);
    EXPECT_EQ(p.getHostSampleRate(), 48000.0);
}

TEST_F(ProcessorHostTest, AcceptsExactlyThreeLayouts)
{
    struct Case
    {
        AudioChannelSet input, output;
        bool accepted;
    };
    // Only mono to mono, mono to stereo and stereo to stereo pass; folding stereo down to mono,
    // surround layouts and a disabled bus on either side are refused.
    const Case cases[] = {
        {AudioChannelSet::mono(), AudioChannelSet::mono(), true},
        {AudioChannelSet::mono(), AudioChannelSet::stereo(), true},
        {AudioChannelSet::stereo(), AudioChannelSet::stereo(), true},
        {AudioChannelSet::stereo(), AudioChannelSet::mono(), false},
        {AudioChannelSet::create5point1(), AudioChannelSet::stereo(), false},
        {AudioChannelSet::stereo(), AudioChannelSet::quadraphonic(), false},
        {AudioChannelSet::disabled(), AudioChannelSet::stereo(), false},
        {AudioChannelSet::mono(), AudioChannelSet::disabled(), false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.outputBuses.add(c.output);
        EXPECT_EQ(processor->isBusesLayoutSupported(layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
    // A layout with no buses at all is refused too.
    juce::AudioProcessor::BusesLayout noBuses;
    EXPECT_FALSE(processor->isBusesLayoutSupported(noBuses));
}

TEST_F(ProcessorHostTest, ExposesTheParametersInHostOrder)
{
    // Entries are in host order, not alphabetical order, each pairing a parameter ID with its
    // display name.
    const char* const expected[][2] = {{"input gain", "Input Gain"},
                                       {"output gain", "Output Gain"},
                                       {"eq2", "eq2"},
                                       {"eq1", "eq1"},
                                       {"reverb", "Reverb"},
                                       {"chorus mix", "Chorus Mix"},
                                       {"compressor", "Compressor"},
                                       {"delay mix", "Delay Mix"},
                                       {"delay feedback", "Delay Feedback"},
                                       {"delay timing", "Delay Timing"},
                                       {"amp gain", "Amp Gain"},
                                       {"boost gain", "Boost Amp Gain"},
                                       {"is amp 1", "is amp 1"},
                                       {"is eq 1", "is eq 1"},
                                       {"is fx 1", "is fx 1"},
                                       {"amp smooth", "Amp Smooth"},
                                       {"ir selection", "IR Selection"},
                                       {"custom ir selection", "Custom IR Selection"},
                                       {"model id", "Model Index"},
                                       {"noise gate", "Noise Gate"},
                                       {"p1 state", "P1 State"},
                                       {"p2 state", "P2 State"},
                                       {"p3 state", "P3 State"},
                                       {"p4 state", "P4 State"},
                                       {"p5 state", "P5 State"},
                                       {"gain state", "Gain State"},
                                       {"gate state", "Gate State"},
                                       {"eq state", "EQ State"},
                                       {"ir visibility", "IR Visibility"},
                                       {"reverb state", "Reverb State"},
                                       {"delay state", "Delay State"},
                                       {"fx state", "FX State"},
                                       {"back state", "Back State"},
                                       {"is pre gate", "is pre gate"}};
    const auto& parameters = processor->getParameters();
    // The table has exactly 34 rows, one for each parameter.
    ASSERT_EQ(parameters.size(), 34);
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getParameterID(), expected[i][0]) << i;
        // A length limit of 100 is enough to get each name back unshortened.
        EXPECT_EQ(parameter->getName(100), expected[i][1]) << i;
        // Every parameter carries version hint 0 and can be automated.
        EXPECT_EQ(parameter->getVersionHint(), 0);
        EXPECT_TRUE(parameter->isAutomatable());
    }
}

// Holds nothing but a parameter tree built from the layout, so the layout's own defaults can be read.
struct LayoutOnlyProcessor : juce::AudioProcessor
{
    const juce::String getName() const override { return {}; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    // No undo manager is given; the tree type is the same string the real processor's state must
    // have.
    juce::AudioProcessorValueTreeState tree{*this, nullptr, "ZAZivaveVav",
                                            Utility::ParameterHelper::createParameterLayout()};
};

TEST_F(ProcessorHostTest, LayoutKeepsDefaultsOffTheStepGridAndRangesAsDeclared)
{
    LayoutOnlyProcessor bare;
    auto& tree = bare.tree;
    // The stored defaults sit just off the step grid: 1.4000001 rather than 1.4, and the next
    // check shows they differ.
    EXPECT_EQ(kez::test::parameterValue(tree, "eq1"), 1.4000001f);
    EXPECT_EQ(kez::test::parameterValue(tree, "eq2"), 0.9000001f);
    EXPECT_NE(kez::test::parameterValue(tree, "eq1"), 1.4f);
    EXPECT_EQ(kez::test::parameterValue(tree, "noise gate"), -72.4f);
    EXPECT_EQ(kez::test::parameterValue(tree, "ir selection"), 3.0f);
    EXPECT_EQ(kez::test::parameterValue(tree, "amp gain"), 7.0f);
    EXPECT_EQ(kez::test::parameterValue(tree, "is amp 1"), 1.0f);
    EXPECT_EQ(kez::test::parameterValue(tree, "p1 state"), 1.0f);
    const auto& gate = tree.getParameter("noise gate")->getNormalisableRange();
    EXPECT_EQ(gate.start, -100.0f);
    EXPECT_EQ(gate.end, 0.0f);
    // The gate runs from -100 to 0 dB in steps of 0.1, while the boost gain steps by 0.5.
    EXPECT_EQ(gate.interval, 0.1f);
    EXPECT_EQ(tree.getParameter("boost gain")->getNormalisableRange().interval, 0.5f);
    EXPECT_EQ(processor->apvts.state.getType().toString(), "ZAZivaveVav");
}

TEST_F(ProcessorHostTest, EffectsModeIsStoredInTheState)
{
    // setFxMode writes the mode to both the atomic fxMode and the state property currentFxMode,
    // and reverbMode is 1 in both.
    processor->setFxMode(EqAudioProcessor::reverbMode);
    EXPECT_EQ(processor->fxMode.load(), 1);
    EXPECT_EQ(static_cast<int>(processor->apvts.state.getProperty("currentFxMode")), 1);
    processor->setFxMode(EqAudioProcessor::chorusMode);
    // Changing the mode again leaves the state's version property at 1.0.1.
    EXPECT_EQ(processor->apvts.state.getProperty("version").toString(), "1.0.1");
}
} // namespace
