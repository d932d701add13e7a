#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace ostrel
{

/**
    A lock-free FIFO of spectrogram columns of a fixed number of rows, from the spectrogram engine's
    thread (the single producer) to the spectrogram view (the single consumer). Every slot is
    allocated at construction; a full buffer drops the new column.
*/
class SpectrogramColumnBuffer
{
public:
    /** Any thread, before producer and consumer start. Both values are raised to at least 1. */
    SpectrogramColumnBuffer (int capacity, int rowsPerColumn);

    /** Producer. Copies a column of exactly getRowsPerColumn() values in; false (and nothing stored) for
        a null pointer, another row count or a full buffer. */
    bool pushColumn (const float* column, int numRows) noexcept;

    /** Consumer. Replaces dest's contents with the oldest column, keeping its storage (which grows only
        the first time); false when no column is waiting. */
    bool popColumn (juce::Array<float>& dest);

    /** Consumer. Copies the oldest column out; false for a null pointer, another row count or an empty
        buffer, leaving dest untouched. */
    bool popColumn (float* dest, int numRows) noexcept;

    /** Consumer. Takes every waiting column and copies only the newest into dest; false (dest untouched)
        for a null pointer, another row count or an empty buffer. */
    bool popLatest (float* dest, int numRows) noexcept;

    /** Consumer. Discards every waiting column. */
    void reset() noexcept;

    /** Any thread. */
    int getRowsPerColumn() const noexcept { return rows; }
    int getCapacity() const noexcept { return capacity; }
    int getNumReady() const noexcept { return fifo.getNumReady(); }

private:
    const float* slot (int index) const noexcept { return slots.data() + (size_t) index * (size_t) rows; }
    float* slot (int index) noexcept { return slots.data() + (size_t) index * (size_t) rows; }

    const int capacity;
    const int rows;
    juce::AbstractFifo fifo; // one slot more than the capacity: an AbstractFifo always keeps one free
    std::vector<float> slots;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrogramColumnBuffer)
};

} // namespace ostrel
