#include <atomic>
#include <map>
#include <thread>

#include "tests/gui/GuiTestSupport.h"

#include "gui/EditorKeys.h"
#include "plugin/StateBlock.h"

namespace
{
using kez::test::EditorTest;

// A session as a user saved it. The button states disagree with the selection on purpose: a host may
// have set them, and the window must show the selection without writing them.
struct SavedSession
{
    bool isAmp1;
    float ampGain;
    int section;
    int slot;
    bool factoryCabinetChosen = true;
};

const SavedSession sessions[] = {
    {false, 5.5f, 0, 0}, {false, 5.6f, 0, 2}, {true, 7.5f, 0, 4}, {false, 5.5f, 1, 1},
    {false, 5.6f, 2, 0}, {false, 5.5f, 3, 3}, {true, 7.5f, 4, 0}, {false, 5.5f, 0, 0, false},
};

// Everything a host reads back from the processor, with the amp and cabinet that play.
struct Snapshot
{
    std::map<juce::String, float> parameters;
    juce::NamedValueSet properties;
    int modelIndex = -1;
    bool cabinetOn = false;
};

class HostProbeTest : public EditorTest
{
protected:
    Snapshot snapshot(EqAudioProcessor& p) const
    {
        Snapshot s;
        for (auto* parameter : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                s.parameters[ranged->getParameterID()] = ranged->getValue();
        const auto state = p.apvts.state;
        for (int i = 0; i < state.getNumProperties(); ++i)
            s.properties.set(state.getPropertyName(i), state.getProperty(state.getPropertyName(i)));
        s.modelIndex = p.modelIndex.load();
        s.cabinetOn = p.irOn.load();
        return s;
    }

    static void expectSame(const Snapshot& expected, const Snapshot& actual)
    {
        for (const auto& [id, value] : expected.parameters)
            EXPECT_EQ(actual.parameters.at(id), value) << id;
        for (const auto& property : expected.properties)
            EXPECT_EQ(actual.properties[property.name], property.value) << property.name.toString();
        EXPECT_EQ(actual.properties.size(), expected.properties.size());
        EXPECT_EQ(actual.modelIndex, expected.modelIndex);
        EXPECT_EQ(actual.cabinetOn, expected.cabinetOn);
    }

    juce::MemoryBlock saved(const SavedSession& session)
    {
        auto state = tree().copyState();
        const auto setValue = [&state](const char* id, float value)
        { state.getChildWithProperty("id", id).setProperty("value", value, nullptr); };
        setValue(ParameterIds::isAmp1, session.isAmp1 ? 1.0f : 0.0f);
        setValue(ParameterIds::ampGain, session.ampGain);
        const char* sectionStates[] = {ParameterIds::gainState, ParameterIds::gateState, ParameterIds::eqState,
                                       ParameterIds::fxState};
        const char* slotStates[] = {ParameterIds::p1State, ParameterIds::p2State, ParameterIds::p3State,
                                    ParameterIds::p4State, ParameterIds::p5State};
        for (const auto* id : sectionStates)
            setValue(id, id == ParameterIds::fxState ? 1.0f : 0.0f);
        for (int slot = 0; slot < 5; ++slot)
            setValue(slotStates[slot], slot == (session.slot + 1) % 5 ? 1.0f : 0.0f);
        state.setProperty(StateProperties::lastBottomButton, session.section, nullptr);
        state.setProperty(StateProperties::lastPresetButton, session.slot, nullptr);
        state.setProperty("lastTouchedDropdown", session.factoryCabinetChosen, nullptr);
        if (!session.factoryCabinetChosen)
        {
            // A user list chosen from a folder that no longer holds the file.
            state.setProperty("customIR", "/nonexistent/cabinets/room.wav", nullptr);
            state.setProperty("customIrOff", false, nullptr);
        }
        juce::MemoryBlock block;
        StateBlock::write(state, block);
        return block;
    }

    // The host restores on a thread of its own while the message thread runs.
    static void restoreFromHostThread(EqAudioProcessor& p, const juce::MemoryBlock& block)
    {
        std::atomic<bool> restored{false};
        std::thread host(
            [&]
            {
                p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
                restored = true;
            });
        runMessagesUntil([&] { return restored.load(); });
        host.join();
        runMessagesFor(100);
    }

    // The host asks whether there is an editor by creating its view and releasing it, twice, from its own
    // GUI thread, which is not the message thread; that thread holds the message-manager lock meanwhile.
    void probeEditorFromHostGuiThread()
    {
        std::atomic<bool> probed{false};
        std::thread gui(
            [&]
            {
                for (int round = 0; round < 2; ++round)
                {
                    const juce::MessageManagerLock lock;
                    std::unique_ptr<juce::AudioProcessorEditor> view(processor->createEditorIfNeeded());
                    processor->editorBeingDeleted(view.get());
                }
                probed = true;
            });
        runMessagesUntil([&] { return probed.load(); });
        gui.join();
        runMessagesFor(100);
    }
};

// A reopened session: the processor is prepared, its state restored, and the host probes for an editor.
// The probe must leave every parameter, every state property and the playing amp model as restored.
TEST_F(HostProbeTest, AnEditorProbedFromTheHostsGuiThreadChangesNothing)
{
    processor->prepareToPlay(48000.0, 256);
    runMessagesFor(100);
    {
        SCOPED_TRACE("before any restore");
        const auto before = snapshot(*processor);
        probeEditorFromHostGuiThread();
        expectSame(before, snapshot(*processor));
    }
    for (const auto& session : sessions)
    {
        SCOPED_TRACE(juce::String(session.ampGain) + (session.isAmp1 ? " amp 1" : " amp 2") + ", section " +
                     juce::String(session.section));
        restoreFromHostThread(*processor, saved(session));
        ASSERT_FLOAT_EQ(parameter(ParameterIds::ampGain), session.ampGain);
        const auto restored = snapshot(*processor);
        probeEditorFromHostGuiThread();
        expectSame(restored, snapshot(*processor));

        // Opened for good on the message thread and closed again, the window changes nothing either.
        openEditor();
        runMessagesFor(50);
        closeEditor();
        runMessagesFor(50);
        expectSame(restored, snapshot(*processor));
    }
}

// A session restored while the window is open ends exactly as the same restore without a window: the
// window shows what arrives and writes none of it back.
TEST_F(HostProbeTest, AnOpenWindowWritesNothingBackFromARestore)
{
    EqAudioProcessor withoutWindow;
    for (auto* p : {processor.get(), &withoutWindow})
        p->prepareToPlay(48000.0, 256);
    openEditor();
    runMessagesFor(50);
    for (const auto& session : sessions)
    {
        SCOPED_TRACE(juce::String(session.ampGain) + ", section " + juce::String(session.section));
        const auto block = saved(session);
        restoreFromHostThread(withoutWindow, block);
        restoreFromHostThread(*processor, block);
        expectSame(snapshot(withoutWindow), snapshot(*processor));
    }
}
} // namespace
