// The session state must survive the plug-in format's own state handling, as a host saves and
// restores it, not only the processor's calls.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "state/ProjectState.h"

#include <cstring>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// What the framework's VST3 host hands an instance: its component state, base64 in an XML wrapper.
juce::MemoryBlock hostStateHolding (const juce::String& componentState)
{
    juce::XmlElement state ("VST3PluginState");
    const juce::MemoryBlock bytes (componentState.toRawUTF8(), componentState.getNumBytesAsUTF8());
    state.createNewChildElement ("IComponent")->addTextElement (bytes.toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

// The plug-in's own blob inside a host-side state; the wrapper appends private data after a zero.
juce::String componentStateOf (const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));

    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        return {};

    juce::MemoryBlock bytes;

    if (! bytes.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
        return {};

    const auto* text = static_cast<const char*> (bytes.getData());
    return juce::String::fromUTF8 (text, static_cast<int> (strnlen (text, bytes.getSize())));
}

juce::String qualityIn (const juce::var& blob)
{
    const auto tree = juce::parseXML (blob.getProperty ("apvts", {}).toString());
    return tree != nullptr && tree->getChildByName ("spectrogram") != nullptr
               ? tree->getChildByName ("spectrogram")->getStringAttribute ("quality")
               : juce::String ("<none>");
}

TEST (PluginStateHostTest, Vst3SessionStateSurvivesSaveAndRestore)
{
    ostrel::ProjectState project;
    project.setBpm (150.5);
    project.setTemplateId ("pop-song");
    project.addMarker (9.0, "Chorus", "double the vocal");
    project.addMarker (33.0, "Bridge", "");

    auto* blob = new juce::DynamicObject();
    const juce::var blobVar { blob };
    blob->setProperty ("ostrel_state", project.toJson());
    blob->setProperty ("apvts", R"(<?xml version="1.0" encoding="UTF-8"?><PARAMETERS><spectrogram quality="hq"/></PARAMETERS>)");

    juce::String error;
    auto first = ostrel::test::loadBuiltVst3 (sampleRate, blockSize, error);
    ASSERT_NE (first, nullptr) << error;

    const auto given = hostStateHolding (juce::JSON::toString (blobVar));
    first->setStateInformation (given.getData(), static_cast<int> (given.getSize()));

    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    first.reset();

    auto second = ostrel::test::loadBuiltVst3 (sampleRate, blockSize, error);
    ASSERT_NE (second, nullptr) << error;
    second->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    juce::MemoryBlock resaved;
    second->getStateInformation (resaved);

    const auto restored = juce::JSON::parse (componentStateOf (resaved));
    ASSERT_TRUE (restored.isObject()) << componentStateOf (resaved);
    EXPECT_EQ (juce::JSON::toString (restored.getProperty ("ostrel_state", {}), true), juce::JSON::toString (project.toJson(), true));
    EXPECT_EQ (qualityIn (restored), "hq");
}

} // namespace
