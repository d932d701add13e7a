// The Standalone opens listening to its input, measures it from the start and plays nothing back, keeps
// the input switch and the measurement's settings the user chose, and says when it hears nothing: the framework's own standalone
// pieces (its plug-in holder, device manager and player) on the Standalone's settings file, with a
// device that plays only when the test asks.

#include <gtest/gtest.h>

#include "PluginEditor.h"
#include "TestSupport.h"
#include "standalone/StandaloneAudioSettings.h"
#include "standalone/StandaloneSettings.h"
#include "support/HeadlessAudioDevice.h"
#include "support/ScopedEnvironment.h"
#include "ui/RenderProbe.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cmath>

using ostrel::StandaloneSettings;
using ostrel::test::HeadlessAudioDeviceType;

namespace
{
constexpr int numChannels = 2;
constexpr int blocksToPlay = 16;    // 8192 frames: several of the analysis thread's passes
constexpr int blocksInASecond = 94; // enough for integrated loudness, which needs 400 ms
constexpr float amplitude = 0.5f;
constexpr float sinePeakDb = -6.02f; // the sine's true peak too: 1 kHz at 48 kHz is sampled near its crests
constexpr float peakToleranceDb = 0.5f;

/** The framework's plug-in holder, as the Standalone's window makes it, playing through the headless device. */
struct Standalone
{
    std::unique_ptr<juce::StandalonePluginHolder> holder;
    HeadlessAudioDeviceType* device = nullptr; // owned by the holder's device manager

    explicit Standalone (juce::PropertySet& settings, bool withDevice = true)
    {
        // No machine has this device, so the holder opens none of the machine's own; the headless one is
        // chosen afterwards, as the user would choose a device in the settings dialog.
        juce::AudioDeviceManager::AudioDeviceSetup nowhere;
        nowhere.inputDeviceName = nowhere.outputDeviceName = "Korvane tests: no such device";
        holder = std::make_unique<juce::StandalonePluginHolder> (&settings, false, juce::String(), &nowhere);

        auto headless = std::make_unique<HeadlessAudioDeviceType>();
        device = headless.get();
        holder->deviceManager.addAudioDeviceType (std::move (headless));

        if (withDevice)
            chooseHeadlessDevice();
    }

    void chooseHeadlessDevice() const
    {
        holder->deviceManager.setCurrentAudioDeviceType (HeadlessAudioDeviceType::deviceName, true);

        // The input switch reaches the audio callback through a message.
        ostrel::test::dispatchPendingMessages();
    }

    bool isInputMuted() const { return holder->getMuteInputValue().getValue(); }

    OstrelAudioProcessor& processor() const { return dynamic_cast<OstrelAudioProcessor&> (*holder->processor); }

    /** What the meters read and the outputs held after a stereo sine played at the device's input. */
    struct Heard
    {
        float truePeakDb;
        float largestOutput;
    };

    Heard playSine (int blocks = blocksToPlay) const
    {
        constexpr int blockSize = HeadlessAudioDeviceType::blockSize;
        juce::AudioBuffer<float> input (numChannels, blockSize), output (numChannels, blockSize);
        float largestOutput = 0.0f;

        for (int block = 0; block < blocks; ++block)
        {
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < blockSize; ++i)
                    input.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (block * blockSize + i) / HeadlessAudioDeviceType::sampleRate));

            // Whatever the device had: only what the Standalone writes may be left.
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::fill (output.getWritePointer (c), 1.0f, blockSize);

            if (! device->play (input, output))
                ADD_FAILURE() << "the headless device is not running";

            for (int c = 0; c < numChannels; ++c)
                largestOutput = juce::jmax (largestOutput, output.getMagnitude (c, 0, blockSize));

            // In step with the analysis thread, which drops what it cannot take in real time.
            EXPECT_TRUE (processor().waitForAnalysis (10000));
        }

        EXPECT_EQ (processor().getDroppedAnalysisBlocks(), 0u);
        return { processor().getAnalysisSnapshot().readouts.truePeakDb, largestOutput };
    }
};

/** A home of its own for each test, where the settings file is; the framework's record of the format
    the process runs as, which the holder sets to the Standalone's, comes back afterwards. */
struct StandaloneOpening : public ::testing::Test
{
    const ostrel::test::TempFolder home;
    const ostrel::test::ScopedEnvironment homeVariable { "HOME", home.get().getFullPathName().toRawUTF8() };
    const juce::AudioProcessor::WrapperType loadedAs = juce::PluginHostType::jucePlugInClientCurrentWrapperType;

    ~StandaloneOpening() override { juce::PluginHostType::jucePlugInClientCurrentWrapperType = loadedAs; }

    juce::File settingsFile() const { return StandaloneSettings::fileOptions().getDefaultFile(); }

    /** The input switch as the settings file holds it ("1" muted, "0" on), or "(missing)". */
    juce::String savedMuteInput() const
    {
        const auto xml = juce::parseXML (settingsFile());
        auto* value = xml != nullptr ? xml->getChildByAttribute ("name", "shouldMuteInput") : nullptr;
        return value != nullptr ? value->getStringAttribute ("val") : juce::String ("(missing)");
    }
};
} // namespace

TEST_F (StandaloneOpening, WithoutSettingsItListensToItsInputAndPlaysNothingBack)
{
    // Where the framework's own standalone application keeps it.
    EXPECT_EQ (settingsFile(), home.get().getChildFile (".config/Korvane.settings"));
    ASSERT_FALSE (settingsFile().exists());

    StandaloneSettings settings;
    const Standalone standalone (settings.getFile());

    EXPECT_FALSE (standalone.isInputMuted());
    EXPECT_FALSE (standalone.holder->muteInput.load());
    EXPECT_EQ (standalone.processor().wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    const auto* device = standalone.holder->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), HeadlessAudioDeviceType::deviceName);

    // The settings dialog still offers the switch to mute the input.
    EXPECT_TRUE (standalone.holder->getProcessorHasPotentialFeedbackLoop());

    // Measured from the first second: the Standalone has no transport to stand by for.
    const auto heard = standalone.playSine (blocksInASecond);
    EXPECT_NEAR (heard.truePeakDb, sinePeakDb, peakToleranceDb);
    EXPECT_EQ (heard.largestOutput, 0.0f);
    EXPECT_EQ (standalone.processor().getMeasurementState(), ostrel::TransportFollower::State::running);
    EXPECT_GT (standalone.processor().getAnalysisSnapshot().readouts.integratedLufs, ostrel::noReadingDb);
}

TEST_F (StandaloneOpening, SaysWhenItHearsNothingWhereTheReadingsAre)
{
    StandaloneSettings settings;
    const Standalone standalone (settings.getFile(), false);
    ostrel::StandaloneAudioSettings::attach (standalone.holder.get());
    OstrelAudioProcessorEditor editor (standalone.processor());
    auto& pill = editor.getMeasurementStateButton();
    const auto measuringLight = ostrel::MeasurementStateButton::lightFor (ostrel::TransportFollower::State::running);

    // No device: the notice over the readings says so, and the pill is not green.
    editor.timerCallback();
    EXPECT_TRUE (editor.getInputNotice().isVisible());
    EXPECT_TRUE (editor.getInputNotice().getText().startsWith ("No audio device")) << editor.getInputNotice().getText();
    EXPECT_EQ (pill.getButtonText(), "No input");
    EXPECT_NE (*pill.getLight(), measuringLight);

    // A muted input hears nothing either.
    standalone.chooseHeadlessDevice();
    standalone.holder->getMuteInputValue().setValue (true);
    editor.timerCallback();
    EXPECT_TRUE (editor.getInputNotice().getText().startsWith ("The input is muted")) << editor.getInputNotice().getText();

    // With the input on and a device that plays, the notice goes and the measurement runs.
    standalone.holder->getMuteInputValue().setValue (false);
    ostrel::test::dispatchPendingMessages();
    (void) standalone.playSine (blocksInASecond);
    editor.timerCallback();
    EXPECT_FALSE (editor.getInputNotice().isVisible());
    EXPECT_EQ (pill.getButtonText(), "Measuring");
    EXPECT_EQ (*pill.getLight(), measuringLight);

    // A device that stops delivering blocks is heard as nothing too.
    juce::Thread::sleep (1600);
    editor.timerCallback();
    EXPECT_TRUE (editor.getInputNotice().getText().startsWith ("The audio device delivers nothing")) << editor.getInputNotice().getText();
    EXPECT_EQ (pill.getButtonText(), "No input");

    ostrel::StandaloneAudioSettings::attach (nullptr);
}

TEST_F (StandaloneOpening, KeepsTheInputSwitchTheUserSaved)
{
    // The first run saves the input on; the second finds it on, and the user mutes it.
    for (const auto run : { 1, 2 })
    {
        {
            StandaloneSettings settings;
            const Standalone standalone (settings.getFile());
            EXPECT_FALSE (standalone.isInputMuted()) << "run " << run;

            if (run == 2)
                standalone.holder->getMuteInputValue().setValue (true);
        }

        EXPECT_EQ (savedMuteInput(), juce::String (run == 1 ? "0" : "1")) << "run " << run;
    }

    // The third opens muted: the meters hear silence, and the outputs stay silent.
    StandaloneSettings settings;
    const Standalone standalone (settings.getFile());
    EXPECT_TRUE (standalone.isInputMuted());
    EXPECT_TRUE (standalone.holder->muteInput.load());

    const auto heard = standalone.playSine();
    EXPECT_LE (heard.truePeakDb, ostrel::levelFloorDb);
    EXPECT_EQ (heard.largestOutput, 0.0f);
}

TEST_F (StandaloneOpening, KeepsTheMeasurementSettingsAcrossLaunches)
{
    {
        StandaloneSettings settings;
        const Standalone standalone (settings.getFile());
        ostrel::StandaloneAudioSettings::attach (standalone.holder.get());
        standalone.processor().setMeasurementSettings ({ false, false, ostrel::DeliveryTarget::fromText ("ebu-r128") });
        ostrel::StandaloneAudioSettings::attach (nullptr);
    }

    // Written when chosen, as the audio settings are: the next launch finds them.
    StandaloneSettings settings;
    const Standalone standalone (settings.getFile());
    const auto& kept = standalone.processor().getMeasurementSettings();
    EXPECT_FALSE (kept.followTransport);
    EXPECT_FALSE (kept.restartOnPlay);
    EXPECT_EQ (ostrel::DeliveryTarget::toText (kept.target), "ebu-r128");
}

TEST_F (StandaloneOpening, ADamagedSettingsFileIsKeptAsideAndItOpensWithTheDefaults)
{
    const auto withPluginState = [] (const char* state) {
        return juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"shouldMuteInput\" val=\"1\"/>\n  <VALUE name=\"filterState\" val=\"")
               + state + "\"/>\n</PROPERTIES>\n";
    };

    const juce::String damaged[] = {
        // 200 000 deep: past the stack of the main thread in the framework's parser.
        "<PROPERTIES>" + juce::String::repeatedString ("<VALUE>", 200000) + "</PROPERTIES>",
        // A plug-in state whose size the framework's window would allocate: SIZE_MAX, or 2 GB.
        withPluginState ("-1.AAAA"),
        withPluginState ("2147483647.AAAA"),
    };

    const auto aside = settingsFile().getSiblingFile ("Korvane.settings.damaged");

    for (const auto& text : damaged)
    {
        const auto label = text.substring (0, 120);
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (settingsFile().replaceWithText (text, false, false, "\n"));

        {
            StandaloneSettings settings;
            const Standalone standalone (settings.getFile());
            EXPECT_FALSE (standalone.isInputMuted()) << label;
            EXPECT_EQ (standalone.processor().getProjectState().getMarkersNode().getNumChildren(), 0) << label;
        }

        EXPECT_EQ (aside.loadFileAsString(), text) << label;
        EXPECT_EQ (savedMuteInput(), "0") << label; // the defaults, saved afresh
        ASSERT_TRUE (aside.deleteFile());
    }
}
