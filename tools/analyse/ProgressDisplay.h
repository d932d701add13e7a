#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

/**
    One line per running file on a terminal: its name, how far it got and how fast it plays as a
    multiple of real time. Draws nothing unless the descriptor is a terminal, so logs and pipes stay
    clean. Files report from any thread; only the thread that writes the tool's output draws.
*/
class ProgressDisplay
{
public:
    /** Draws on the file descriptor when it is a terminal. */
    explicit ProgressDisplay (int fileDescriptor);

    bool isActive() const noexcept { return active; }

    /** Any thread: a file starts playing; returns its slot. */
    int start (const juce::String& name, juce::int64 totalFrames, double sampleRate);

    /** Any thread: frames played so far. */
    void update (int slot, juce::int64 framesPlayed);

    /** Any thread: the file is done; its line goes at the next redraw. */
    void finish (int slot);

    /** Output thread: erases what was drawn and draws the running files again. */
    void redraw();

    /** Output thread: erases what was drawn, before other output goes to the terminal. */
    void clear();

private:
    struct Entry
    {
        juce::String name;
        juce::int64 totalFrames = 0;
        juce::int64 framesPlayed = 0;
        double sampleRate = 0.0;
        double startedMs = 0.0;
        bool running = false;
    };

    void write (const juce::String& text) const;

    const int fd;
    const bool active;
    std::mutex lock;
    std::vector<Entry> entries;
    int linesDrawn = 0;
};
