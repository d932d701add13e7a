#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace ostrel
{

/**
    The level scale every loudness view shares: the loudness bar, the rail's loudness readings and the
    overview graph. It reads in LUFS or in LU from a reference (0 LU: the delivery target's loudness,
    -23 LUFS without one), over the plain -60 to 0 LUFS span or one of the two EBU meter scales
    (EBU +9: -18 to +9 LU, EBU +18: -36 to +18 LU). One switch chooses it for all three views.
*/
class LoudnessScale
{
public:
    enum class Mode
    {
        lufs,
        lu,
        ebuPlus9,
        ebuPlus18
    };

    /** 0 LU without a delivery target. */
    static constexpr double defaultReferenceLufs = -23.0;

    LoudnessScale() = default;
    LoudnessScale (Mode modeToUse, std::optional<double> targetLufs);

    Mode getMode() const noexcept { return mode; }
    double getReferenceLufs() const noexcept { return reference; }

    /** Whether values read in LU from the reference rather than in LUFS. */
    bool isRelative() const noexcept { return mode != Mode::lufs; }

    /** The span drawn, in LUFS, bottom to top. */
    juce::Range<double> rangeLufs() const noexcept;

    /** "LUFS" or "LU". */
    juce::String unit() const;

    /** The switch's name for a mode: "LUFS", "LU", "EBU +9", "EBU +18". */
    static juce::String nameOf (Mode mode);
    juce::String name() const { return nameOf (mode); }

    /** The mode after this one, as a click on the switch steps through them. */
    static Mode next (Mode mode) noexcept;

    /** As saved in the session; anything unknown reads as LUFS. */
    static juce::String toText (Mode mode);
    static Mode fromText (const juce::String& text);

    /** A loudness in the scale's unit: LUFS as it is, LU from the reference. */
    double toShown (double lufs) const noexcept { return isRelative() ? lufs - reference : lufs; }

    /** The y of a loudness on a vertical scale from bottom (its low end) to top (its high end),
        clamped to it; NaN stays NaN. */
    float toY (double lufs, float top, float bottom) const noexcept;

    /** The loudness at each labelled mark (LUFS), low to high: whole multiples of the largest step the
        scale's kind uses that keeps marks at least minSpacing pixels apart on a scale height tall. */
    std::vector<double> marks (float height, float minSpacing) const;

    /** A mark's label in the scale's unit, without the unit: "-23", "+9", "0". */
    juce::String markLabel (double lufs) const;

private:
    Mode mode = Mode::lufs;
    double reference = defaultReferenceLufs;
};

} // namespace ostrel
