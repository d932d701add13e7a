#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ostrel
{

/**
    The colours of the loudness report: dark as the window shows it, or light for paper (dark text and
    lines on white; every text stands at least 4.5 to 1 against its panel, every reading's line at
    least 3 to 1, so it survives a grey laser printer).
*/
struct ReportTheme
{
    juce::Colour background, panel, hairline, gridMark, gridFaint;
    juce::Colour strongText, labelText, dimText;
    juce::Colour loudness, shortTermLoudness, integratedLoudness, truePeak, samplePeak, deliveryTarget, loudnessRangeBand;
    juce::Colour verdictPass, verdictFail;

    /** Any thread. The window's palette. */
    static const ReportTheme& dark();
    /** Any thread. For printing. */
    static const ReportTheme& light();
    /** Any thread. The theme of that name ("dark", "light"), or nullptr. */
    static const ReportTheme* named (const juce::String& name);
};

} // namespace ostrel
