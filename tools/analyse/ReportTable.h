#pragma once

#include "readings/DeliveryTarget.h"

#include <juce_core/juce_core.h>

#include <optional>

/** The reports of a batch as an aligned table for people: one row per file. */
class ReportTable
{
public:
    /** A file's programme readings and its verdict when it was judged. */
    void add (const juce::String& name, const ostrel::MeterReadouts& programme, const std::optional<ostrel::DeliveryTarget::Verdict>& verdict);

    /** A file that could not be analysed. */
    void addError (const juce::String& name, const juce::String& error);

    /** The header and every row, columns padded to their widest cell; the verdict column only when a
        report holds a verdict. */
    juce::String toString() const;

private:
    std::vector<juce::StringArray> rows;
    bool hasVerdicts = false;
};
