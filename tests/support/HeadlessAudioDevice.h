#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <utility>

namespace ostrel::test
{

/**
    An audio device type with one stereo device, "Headless", that plays only when a test asks it to:
    a block at a time, on the calling thread, through whatever callback the device manager started it
    with. A test drives the framework's device manager, and everything behind it, without the
    machine's sound hardware.
*/
class HeadlessAudioDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* deviceName = "Headless"; ///< the type's name and its one device's
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    HeadlessAudioDeviceType()
        : juce::AudioIODeviceType (deviceName)
    {
    }

    /** Plays one block (input in, output out) through the running device; false when none runs. */
    bool play (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output)
    {
        if (running == nullptr)
            return false;

        running->play (input, output);
        return true;
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { deviceName }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        return outputName == deviceName || inputName == deviceName ? new Device (*this) : nullptr;
    }

private:
    class Device : public juce::AudioIODevice
    {
    public:
        explicit Device (HeadlessAudioDeviceType& typeToUse)
            : juce::AudioIODevice (deviceName, deviceName)
            , type (typeToUse)
        {
        }

        ~Device() override { close(); }

        void play (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output)
        {
            callback->audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), input.getNumChannels(),
                                                        output.getArrayOfWritePointers(), output.getNumChannels(),
                                                        input.getNumSamples(), {});
        }

        juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
        juce::StringArray getInputChannelNames() override { return { "Left", "Right" }; }
        juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
        juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
        int getDefaultBufferSize() override { return blockSize; }

        juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
        {
            activeInputs = inputs;
            activeOutputs = outputs;
            opened = true;
            return {};
        }

        void close() override
        {
            stop();
            opened = false;
        }

        bool isOpen() override { return opened; }

        void start (juce::AudioIODeviceCallback* newCallback) override
        {
            if (newCallback == nullptr)
                return;

            newCallback->audioDeviceAboutToStart (this);
            callback = newCallback;
            type.running = this;
        }

        void stop() override
        {
            if (callback == nullptr)
                return;

            type.running = nullptr;
            std::exchange (callback, nullptr)->audioDeviceStopped();
        }

        bool isPlaying() override { return callback != nullptr; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return blockSize; }
        double getCurrentSampleRate() override { return sampleRate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
        juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

    private:
        HeadlessAudioDeviceType& type;
        juce::AudioIODeviceCallback* callback = nullptr;
        juce::BigInteger activeInputs, activeOutputs;
        bool opened = false;
    };

    Device* running = nullptr;
};

} // namespace ostrel::test
