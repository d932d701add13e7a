#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>

#include <optional>

namespace ostrel::test
{

/** A fresh folder under the temporary folder, removed with everything in it when the test ends. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    const juce::File& get() const noexcept { return folder; }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
    JUCE_DECLARE_NON_COPYABLE (TempFolder)
};

/** A part this test binary can play as a child process that a test starts (and may kill):
    "korvane_tests --child NAME ARGS...". Registered from a test file by a static initialiser. */
using ChildRole = int (*) (const juce::StringArray& args);
bool registerChildRole (const char* name, ChildRole role);

/** Runs the child role the command line asks for, if it asks for one; returns its exit code. */
std::optional<int> runChildRoleIfAsked (int argc, char** argv);

/** The command line that starts this binary in a child role. */
juce::StringArray childRoleCommand (const char* name, const juce::StringArray& args);

/** Runs a command line, returning its exit code (or -1 when it could not start or timed out) and its output. */
int runProcess (const juce::StringArray& command, juce::String* output = nullptr, int timeoutMs = 120000);

/** Writes the buffer as a 32-bit float WAV file (for outside tools such as ffmpeg); false on failure. */
bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

/** Runs ffmpeg's ebur128 filter (true peak on, frame metadata printed) over the audio and returns everything
    it printed, or an empty string when it could not run. */
juce::String runEbur128 (const juce::AudioBuffer<float>& audio, double sampleRate);

/** The last value ffmpeg printed for a frame-metadata key (such as "lavfi.r128.true_peak"), or NaN. */
double lastValue (const juce::String& output, const juce::String& key);

/** The VST3 bundle this build made, loaded through the framework's own VST3 hosting (message thread). */
std::unique_ptr<juce::AudioPluginInstance> loadBuiltVst3 (double sampleRate, int blockSize, juce::String& error);

} // namespace ostrel::test
