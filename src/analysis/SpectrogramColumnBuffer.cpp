#include "analysis/SpectrogramColumnBuffer.h"

#include <algorithm>

namespace ostrel
{

SpectrogramColumnBuffer::SpectrogramColumnBuffer (int requestedCapacity, int rowsPerColumn)
    : capacity (juce::jmax (1, requestedCapacity))
    , rows (juce::jmax (1, rowsPerColumn))
    , fifo (capacity + 1)
    , slots ((size_t) (capacity + 1) * (size_t) rows, 0.0f)
{
}

bool SpectrogramColumnBuffer::pushColumn (const float* column, int numRows) noexcept
{
    if (column == nullptr || numRows != rows)
        return false;

    const auto scope = fifo.write (1);
    const auto index = scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2;

    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;

    std::copy_n (column, rows, slot (index));
    return true;
}

bool SpectrogramColumnBuffer::popColumn (juce::Array<float>& dest)
{
    const auto scope = fifo.read (1);

    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;

    dest.clearQuick();
    dest.addArray (slot (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2), rows);
    return true;
}

bool SpectrogramColumnBuffer::popColumn (float* dest, int numRows) noexcept
{
    if (dest == nullptr || numRows != rows)
        return false;

    const auto scope = fifo.read (1);

    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;

    std::copy_n (slot (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2), rows, dest);
    return true;
}

bool SpectrogramColumnBuffer::popLatest (float* dest, int numRows) noexcept
{
    if (dest == nullptr || numRows != rows)
        return false;

    const auto scope = fifo.read (fifo.getNumReady());

    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;

    const auto newest = scope.blockSize2 > 0 ? scope.startIndex2 + scope.blockSize2 - 1 : scope.startIndex1 + scope.blockSize1 - 1;
    std::copy_n (slot (newest), rows, dest);
    return true;
}

void SpectrogramColumnBuffer::reset() noexcept
{
    const auto scope = fifo.read (fifo.getNumReady());
    juce::ignoreUnused (scope);
}

} // namespace ostrel
