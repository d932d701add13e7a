#include "ProgressDisplay.h"

#include <unistd.h>

ProgressDisplay::ProgressDisplay (int fileDescriptor)
    : fd (fileDescriptor)
    , active (isatty (fileDescriptor) == 1)
{
}

int ProgressDisplay::start (const juce::String& name, juce::int64 totalFrames, double sampleRate)
{
    const std::lock_guard<std::mutex> guard (lock);
    entries.push_back ({ name, totalFrames, 0, sampleRate, juce::Time::getMillisecondCounterHiRes(), true });
    return (int) entries.size() - 1;
}

void ProgressDisplay::update (int slot, juce::int64 framesPlayed)
{
    const std::lock_guard<std::mutex> guard (lock);
    entries[(size_t) slot].framesPlayed = framesPlayed;
}

void ProgressDisplay::finish (int slot)
{
    const std::lock_guard<std::mutex> guard (lock);
    entries[(size_t) slot].running = false;
}

void ProgressDisplay::redraw()
{
    if (! active)
        return;

    juce::String text;
    int lines = 0;
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto now = juce::Time::getMillisecondCounterHiRes();

        for (const auto& e : entries)
        {
            if (! e.running)
                continue;

            const auto percent = e.totalFrames > 0 ? 100.0 * (double) e.framesPlayed / (double) e.totalFrames : 0.0;
            const auto elapsedSeconds = (now - e.startedMs) / 1000.0;
            const auto speed = elapsedSeconds > 0.0 ? (double) e.framesPlayed / e.sampleRate / elapsedSeconds : 0.0;
            text << e.name << "  " << juce::String (juce::roundToInt (std::floor (percent))) << "%  " << juce::String (speed, 1) << "x real time\n";
            ++lines;
        }
    }

    clear();
    write (text);
    linesDrawn = lines;
}

void ProgressDisplay::clear()
{
    if (! active || linesDrawn == 0)
        return;

    // Up to the first line drawn, then erase to the end of the screen.
    write ("\x1b[" + juce::String (linesDrawn) + "F\x1b[J");
    linesDrawn = 0;
}

void ProgressDisplay::write (const juce::String& text) const
{
    const auto utf8 = text.toStdString();

    for (size_t done = 0; done < utf8.size();)
    {
        const auto written = ::write (fd, utf8.data() + done, utf8.size() - done);

        if (written <= 0)
            return;

        done += (size_t) written;
    }
}
