#pragma once

#include <juce_core/juce_core.h>

/** The reports of a batch as an aligned table for people: one row per file. */
class ReportTable
{
public:
    /** A file's report, or its error when report is void. */
    void add (const juce::String& name, const juce::var& report, const juce::String& error);

    /** The header and every row, columns padded to their widest cell; the verdict column only when a
        report holds a verdict. */
    juce::String toString() const;

private:
    std::vector<juce::StringArray> rows;
    bool hasVerdicts = false;
};
