#include "TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <map>

namespace ostrel::test
{

TempFolder::TempFolder()
    // A unique name: tests run in parallel processes, and a "next free name" can be taken by two at once.
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("korvane-test-" + juce::Uuid().toString()))
{
    (void) folder.createDirectory();
}

TempFolder::~TempFolder()
{
    (void) folder.deleteRecursively();
}

namespace
{
std::map<juce::String, ChildRole>& childRoles()
{
    static std::map<juce::String, ChildRole> roles;
    return roles;
}

constexpr auto childFlag = "--child";
} // namespace

bool registerChildRole (const char* name, ChildRole role)
{
    childRoles()[name] = role;
    return true;
}

std::optional<int> runChildRoleIfAsked (int argc, char** argv)
{
    if (argc < 3 || juce::String (argv[1]) != childFlag)
        return std::nullopt;

    const auto role = childRoles().find (juce::String::fromUTF8 (argv[2]));

    if (role == childRoles().end())
        return 2;

    juce::StringArray args;
    for (int i = 3; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return role->second (args);
}

juce::StringArray childRoleCommand (const char* name, const juce::StringArray& args)
{
    juce::StringArray command { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(), childFlag, name };
    command.addArray (args);
    return command;
}

int runProcess (const juce::StringArray& command, juce::String* output, int timeoutMs)
{
    // Run under a shell that outlives the command: the framework reads a death by signal (a
    // sanitizer's abort, say) as exit code 0, the shell reports it as 128 + the signal.
    juce::StringArray shellCommand { "/bin/sh", "-c", "\"$@\"; exit $?", "sh" };
    shellCommand.addArray (command);
    juce::ChildProcess process;

    if (! process.start (shellCommand, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;

    const auto text = process.readAllProcessOutput();

    if (output != nullptr)
        *output = text;

    if (! process.waitForProcessToFinish (timeoutMs))
    {
        (void) process.kill();
        return -1;
    }

    return (int) process.getExitCode();
}

bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::String runEbur128 (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    TempFolder folder;
    const auto wav = folder.file ("signal.wav");
    juce::String output;

    if (! writeFloatWav (wav, audio, sampleRate)
        || runProcess ({ "ffmpeg", "-nostdin", "-nostats", "-hide_banner", "-i", wav.getFullPathName(), "-af",
                         "ebur128=metadata=1:peak=true,ametadata=mode=print", "-f", "null", "-" },
                       &output)
               != 0)
        return {};

    return output;
}

double lastValue (const juce::String& output, const juce::String& key)
{
    const auto at = output.lastIndexOf (key + "=");
    if (at < 0)
        return std::numeric_limits<double>::quiet_NaN();

    return output.substring (at + key.length() + 1).upToFirstOccurrenceOf ("\n", false, false).trim().getDoubleValue();
}

#ifdef KORVANE_VST3_BINARY // only the full suite builds the plug-in formats
std::unique_ptr<juce::AudioPluginInstance> loadBuiltVst3 (double sampleRate, int blockSize, juce::String& error)
{
    // The binary sits at Korvane.vst3/Contents/<arch>/Korvane.so; hosts are given the bundle.
    const auto bundle = juce::File (KORVANE_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}
#endif

} // namespace ostrel::test
