#pragma once

#include "ui/DevicePixelImage.h"
#include "ui/SpectrogramColourMode.h"
#include "ui/VisualBackend.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace ostrel
{
class SpectrogramColumnBuffer;
class SpectrogramEngine;
} // namespace ostrel

/**
    The scrolling spectrogram. On every tick it takes a few columns from the engine's column buffer and
    writes each as one pixel column into an image that wraps around; painting draws the image in two
    pieces so that time runs from left (oldest) to right (newest), low frequencies at the bottom.
    Levels are coloured through a gamma table and a 512-entry colour map. A strip above the picture
    holds the "Gamma", "Floor", "Zoom" and "Speed" sliders and the "Colour" map box.

    Only the picture is repainted on a tick; the image is kept at the display's pixel density. A colour
    map or gamma change affects only the columns drawn after it. Message thread only.
*/
class ScrollingTestSpectrogramComponent : public juce::Component, public juce::Timer
{
public:
    static constexpr int defaultUiUpdateRateHz = 60;
    static constexpr int minUiUpdateRateHz = 15;
    static constexpr int maxUiUpdateRateHz = 120;
    static constexpr int maxColumnBudget = 12;

    /** Called when the user picks another colour map in the box (not by setColourMode). */
    std::function<void (ostrel::SpectrogramColourMode)> onColourModeChanged;

    /** Message thread. Starts the timer at 60 Hz. */
    ScrollingTestSpectrogramComponent();
    ~ScrollingTestSpectrogramComponent() override;

    /** Message thread. The view becomes the buffer's only reader; null draws nothing. */
    void setColumnBuffer (ostrel::SpectrogramColumnBuffer* buffer);

    /** Message thread. The engine whose dB range the view sets and whose rate labels the frequency axis. */
    void setEngine (ostrel::SpectrogramEngine* engine);

    /** Message thread. While inactive the timer keeps running but takes no columns. */
    void setActive (bool shouldBeActive) noexcept { active = shouldBeActive; }
    bool isActive() const noexcept { return active; }

    /** Message thread. Shows the mode in the box without calling onColourModeChanged. */
    void setColourMode (ostrel::SpectrogramColourMode mode);
    ostrel::SpectrogramColourMode getColourMode() const noexcept { return colourMode; }

    /** Message thread. Clamped to 0.5 … 3; above 1 darkens low levels. */
    void setGamma (float newGamma);
    float getGamma() const noexcept { return gamma; }

    /** Message thread. At most 6 dB below the ceiling; passed on to the engine. */
    void setFloorDb (float newFloorDb);
    float getFloorDb() const noexcept { return floorDb; }

    /** Message thread. At least 6 dB above the floor; passed on to the engine. */
    void setCeilingDb (float newCeilingDb);
    float getCeilingDb() const noexcept { return ceilingDb; }

    /** Message thread. Zoom (0.5 … 4) and speed (0.5 … 2) set how many columns a tick may take. */
    void setTimeZoom (float newZoom);
    float getTimeZoom() const noexcept { return timeZoom; }
    void setSpeed (float newSpeed);
    float getSpeed() const noexcept { return speed; }

    /** Columns one tick may take from the buffer before jumping to the newest: round(2 × speed / zoom), 1 … 12. */
    int getColumnBudget() const noexcept;

    /** Message thread. Clamped to 15 … 120 Hz; the timer restarts only when the rate changes. */
    void setUiUpdateRateHz (int rateHz);
    int getUiUpdateRateHz() const noexcept { return uiUpdateRateHz; }

    /** Message thread. The view always draws on the CPU; asking for the GPU is logged and refused. */
    void setVisualBackend (ostrel::VisualBackend backend);
    ostrel::VisualBackend getVisualBackend() const noexcept { return visualBackend; }

    /** The picture: image columns wrap at the write column (the next to be drawn). */
    const juce::Image& getImage() const noexcept { return picture.getImage(); }
    int getWriteColumn() const noexcept { return writeColumn; }

    /** Where the picture is drawn: the local bounds below the control strip. */
    juce::Rectangle<int> getImageArea() const noexcept { return picture.getArea(); }

    /** Message thread. Takes up to the column budget (then the newest waiting column) into the image. */
    void renderColumnsToImage();

    void timerCallback() override { renderColumnsToImage(); }
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    struct RowSource
    {
        int lower = 0;
        int upper = 0;
        float fraction = 0.0f;
    };

    void applyColourModeLUT();
    void rebuildGammaLUTIfNeeded();
    void rebuildRowResampleMap();
    void sendDbRangeToEngine();
    template <typename Pixel>
    void drawColumn (const juce::Image::BitmapData& pixels);
    void paintFrequencyAxis (juce::Graphics& g) const;

    // Opaque, in device pixels, over the area below the strip.
    ostrel::DevicePixelImage picture { juce::Image::RGB };
    ostrel::SpectrogramColumnBuffer* columnBuffer = nullptr;
    ostrel::SpectrogramEngine* engine = nullptr;

    float floorDb = -100.0f;
    float ceilingDb = -20.0f;
    float gamma = 1.3f;
    float timeZoom = 1.0f;
    float speed = 1.0f;
    bool active = true;
    ostrel::VisualBackend visualBackend = ostrel::VisualBackend::cpu;
    ostrel::SpectrogramColourMode colourMode = ostrel::SpectrogramColourMode::classic;

    std::vector<juce::PixelARGB> colourTable;
    std::array<juce::uint16, 256> gammaTable {};
    float gammaTableGamma = -1.0f;

    std::vector<float> columnScratch;
    std::vector<RowSource> rowMap;
    int rowsPerColumn = 0;
    int writeColumn = 0;

    // Device pixels per logical pixel where the view was last painted; the picture follows it.
    float paintedPixelScale = 1.0f;
    int uiUpdateRateHz = defaultUiUpdateRateHz;

    std::array<juce::Slider, 4> sliders;
    std::array<juce::Label, 4> sliderLabels;
    juce::Label colourLabel;
    juce::ComboBox colourBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScrollingTestSpectrogramComponent)
};
