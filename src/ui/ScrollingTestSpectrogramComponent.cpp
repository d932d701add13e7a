#include "ui/ScrollingTestSpectrogramComponent.h"

#include "analysis/SpectrogramColumnBuffer.h"
#include "analysis/SpectrogramEngine.h"
#include "ui/Palette.h"
#include "ui/SpectrogramColourMaps.h"
#include "ui/UiScale.h"

#include <cmath>

using ostrel::SpectrogramColourMode;

namespace
{
// Lengths at the default window size; they go through the window's scale.
constexpr float labelHeight = 14.0f;
constexpr float controlHeight = 20.0f;
constexpr float controlInset = 2.0f;
constexpr float labelFontHeight = 12.0f;
constexpr int labelBorderX = 5;
constexpr int labelBorderY = 1;
// Fonts and borders of labels are given at the default size: the look and feel scales them.
const juce::BorderSize<int> labelBorder (labelBorderY, labelBorderX, labelBorderY, labelBorderX);
constexpr float axisFontHeight = 10.0f;
constexpr float axisTickLength = 4.0f;
constexpr float axisTextGap = 2.0f;
constexpr float axisShadowOffset = 1.0f;

constexpr int numSlots = 5; // four sliders and the colour box share the strip equally

struct SliderSpec
{
    const char* name;
    double minimum, maximum, initial;
    void (ScrollingTestSpectrogramComponent::*setter) (float);
};

constexpr SliderSpec sliderSpecs[] = {
    { "Gamma", 0.5, 3.0, 1.3, &ScrollingTestSpectrogramComponent::setGamma },
    { "Floor", -120.0, -40.0, -100.0, &ScrollingTestSpectrogramComponent::setFloorDb },
    { "Zoom", 0.5, 4.0, 1.0, &ScrollingTestSpectrogramComponent::setTimeZoom },
    { "Speed", 0.5, 2.0, 1.0, &ScrollingTestSpectrogramComponent::setSpeed },
};

struct AxisMark
{
    float hz;
    const char* text;
};

constexpr AxisMark axisMarks[] = { { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" }, { 1000.0f, "1k" }, { 2000.0f, "2k" }, { 5000.0f, "5k" }, { 10000.0f, "10k" }, { 20000.0f, "20k" } };

// The legible floor of a font decides the label row at small sizes, so texts never overlap the controls.
int labelRowHeight (ostrel::UiScale s)
{
    return juce::roundToInt (juce::jmax (s (labelHeight), s.fontHeight (labelFontHeight) + s (2.0f * (float) labelBorderY)));
}
} // namespace

ScrollingTestSpectrogramComponent::ScrollingTestSpectrogramComponent()
    : colourTable ((size_t) ostrel::spectrogramLutSize)
{
    // The picture fills its area with opaque pixels and the strip is painted too, so nothing behind
    // the view is painted again when the picture scrolls.
    setOpaque (true);
    picture.setSize ({}, paintedPixelScale);

    startTimerHz (uiUpdateRateHz);
    applyColourModeLUT();
    rebuildGammaLUTIfNeeded();

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        const auto& spec = sliderSpecs[i];
        auto& slider = sliders[i];
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (spec.minimum, spec.maximum, 0.001);
        slider.setValue (spec.initial, juce::dontSendNotification);
        slider.onValueChange = [this, &slider, setter = spec.setter] { (this->*setter) ((float) slider.getValue()); };

        auto& label = sliderLabels[i];
        label.setText (spec.name, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setColour (juce::Label::textColourId, juce::Colour (ostrel::palette::spectrogramControlText));
        label.setFont (juce::Font (labelFontHeight));
        label.setBorderSize (labelBorder);
    }

    colourLabel.setText ("Colour", juce::dontSendNotification);
    colourLabel.setJustificationType (juce::Justification::centredLeft);
    colourLabel.setFont (juce::Font (labelFontHeight));
    colourLabel.setBorderSize (labelBorder);
    colourLabel.setColour (juce::Label::textColourId, juce::Colour (ostrel::palette::spectrogramControlText));

    colourBox.addItem ("Classic", ostrel::spectrogramColourModeToComboId (SpectrogramColourMode::classic));
    colourBox.addItem ("Heat", ostrel::spectrogramColourModeToComboId (SpectrogramColourMode::heat));
    colourBox.addItem ("Midnight", ostrel::spectrogramColourModeToComboId (SpectrogramColourMode::midnight));
    colourBox.setSelectedId (ostrel::spectrogramColourModeToComboId (colourMode), juce::dontSendNotification);
    colourBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (ostrel::palette::spectrogramComboBackground));
    colourBox.setColour (juce::ComboBox::outlineColourId, juce::Colour (ostrel::palette::spectrogramComboOutline));
    colourBox.setColour (juce::ComboBox::textColourId, juce::Colour (ostrel::palette::spectrogramComboText));
    colourBox.onChange = [this] {
        const auto mode = ostrel::spectrogramColourModeFromComboId (colourBox.getSelectedId());
        setColourMode (mode);

        if (onColourModeChanged)
            onColourModeChanged (mode);
    };

    for (auto& slider : sliders)
        addAndMakeVisible (slider);

    for (auto& label : sliderLabels)
        addAndMakeVisible (label);

    addAndMakeVisible (colourLabel);
    addAndMakeVisible (colourBox);
}

ScrollingTestSpectrogramComponent::~ScrollingTestSpectrogramComponent()
{
    stopTimer();
}

//==============================================================================
void ScrollingTestSpectrogramComponent::setColumnBuffer (ostrel::SpectrogramColumnBuffer* buffer)
{
    columnBuffer = buffer;
    resized();
}

void ScrollingTestSpectrogramComponent::setEngine (ostrel::SpectrogramEngine* newEngine)
{
    engine = newEngine;
    sendDbRangeToEngine();
}

void ScrollingTestSpectrogramComponent::setColourMode (SpectrogramColourMode mode)
{
    if (mode == colourMode)
        return;

    colourMode = mode;
    colourBox.setSelectedId (ostrel::spectrogramColourModeToComboId (mode), juce::dontSendNotification);
    applyColourModeLUT();
    repaint();
}

void ScrollingTestSpectrogramComponent::setGamma (float newGamma)
{
    if (! std::isfinite (newGamma))
        return;

    gamma = juce::jlimit (0.5f, 3.0f, newGamma);
    gammaTableGamma = -1.0f;
}

void ScrollingTestSpectrogramComponent::setFloorDb (float newFloorDb)
{
    if (! std::isfinite (newFloorDb))
        return;

    floorDb = juce::jmin (newFloorDb, ceilingDb - 6.0f);
    sendDbRangeToEngine();
}

void ScrollingTestSpectrogramComponent::setCeilingDb (float newCeilingDb)
{
    if (! std::isfinite (newCeilingDb))
        return;

    ceilingDb = juce::jmax (newCeilingDb, floorDb + 6.0f);
    sendDbRangeToEngine();
}

void ScrollingTestSpectrogramComponent::setTimeZoom (float newZoom)
{
    if (std::isfinite (newZoom))
        timeZoom = juce::jlimit (0.5f, 4.0f, newZoom);
}

void ScrollingTestSpectrogramComponent::setSpeed (float newSpeed)
{
    if (std::isfinite (newSpeed))
        speed = juce::jlimit (0.5f, 2.0f, newSpeed);
}

int ScrollingTestSpectrogramComponent::getColumnBudget() const noexcept
{
    return juce::jlimit (1, maxColumnBudget, juce::roundToInt (2.0f * speed / timeZoom));
}

void ScrollingTestSpectrogramComponent::setUiUpdateRateHz (int rateHz)
{
    const auto rate = juce::jlimit (minUiUpdateRateHz, maxUiUpdateRateHz, rateHz);

    if (rate == uiUpdateRateHz)
        return;

    uiUpdateRateHz = rate;
    startTimerHz (uiUpdateRateHz);
}

void ScrollingTestSpectrogramComponent::setVisualBackend (ostrel::VisualBackend backend)
{
    if (backend == visualBackend)
        return;

    if (backend == ostrel::VisualBackend::gpu)
        juce::Logger::outputDebugString ("Spectrogram GPU backend requested but not available, staying on CPU");

    visualBackend = ostrel::VisualBackend::cpu;
}

void ScrollingTestSpectrogramComponent::sendDbRangeToEngine()
{
    if (engine != nullptr)
        engine->setDbRange (floorDb, ceilingDb);
}

//==============================================================================
void ScrollingTestSpectrogramComponent::applyColourModeLUT()
{
    const auto& lut = ostrel::getSpectrogramLUT (colourMode);

    for (size_t i = 0; i < colourTable.size(); ++i)
        colourTable[i] = (i < lut.size() ? lut[i] : lut.back()).getPixelARGB();
}

void ScrollingTestSpectrogramComponent::rebuildGammaLUTIfNeeded()
{
    if (gamma == gammaTableGamma)
        return;

    const auto g = juce::jlimit (0.5f, 3.0f, gamma);
    const auto top = (float) (ostrel::spectrogramLutSize - 1);

    for (size_t i = 0; i < gammaTable.size(); ++i)
    {
        const auto index = (int) (std::pow ((float) i / 255.0f, g) * top + 0.5f);
        gammaTable[i] = (juce::uint16) juce::jlimit (0, ostrel::spectrogramLutSize - 1, index);
    }

    gammaTableGamma = gamma;
}

void ScrollingTestSpectrogramComponent::rebuildRowResampleMap()
{
    rowMap.clear();

    const auto rows = rowsPerColumn;
    const auto& image = picture.getImage();
    const auto height = image.getHeight();

    if (! image.isValid() || rows <= 1)
        return;

    // Image row 0 (the top) shows the last row (Nyquist), the bottom image row shows row 0.
    const auto divisor = (float) juce::jmax (1, height - 1);
    rowMap.resize ((size_t) height);

    for (int y = 0; y < height; ++y)
    {
        const auto source = (float) (height - 1 - y) * (float) (rows - 1) / divisor;
        auto& r = rowMap[(size_t) y];
        r.lower = juce::jlimit (0, rows - 1, (int) std::floor (source));
        r.upper = juce::jlimit (0, rows - 1, r.lower + 1);
        r.fraction = juce::jlimit (0.0f, 1.0f, source - (float) r.lower);
    }
}

void ScrollingTestSpectrogramComponent::resized()
{
    const auto s = ostrel::UiScale::of (*this);
    auto bounds = getLocalBounds();
    const auto labelRow = labelRowHeight (s);
    auto strip = bounds.removeFromTop (juce::jmin (bounds.getHeight(), labelRow + juce::roundToInt (s (controlHeight))));

    const auto inset = juce::roundToInt (s (controlInset));

    const auto layoutSlot = [&] (juce::Rectangle<int> slot, juce::Label& label, juce::Component& control) {
        label.setBounds (slot.removeFromTop (juce::jmin (labelRow, slot.getHeight())));
        control.setBounds (slot.reduced (inset, 0));
    };

    const auto slotWidth = strip.getWidth() / numSlots;

    for (size_t i = 0; i < sliders.size(); ++i)
        layoutSlot (strip.removeFromLeft (slotWidth), sliderLabels[i], sliders[i]);

    layoutSlot (strip, colourLabel, colourBox);

    rowsPerColumn = columnBuffer != nullptr ? juce::jmax (1, columnBuffer->getRowsPerColumn()) : 0;

    if ((int) columnScratch.size() != rowsPerColumn)
        columnScratch.assign ((size_t) rowsPerColumn, 0.0f);

    // One image pixel per device pixel: the picture stays sharp on high-density displays.
    if (picture.setSize (bounds, paintedPixelScale))
    {
        picture.getImage().clear (picture.getImage().getBounds(), juce::Colour (ostrel::palette::spectrogramImage));
        writeColumn = 0;
    }

    rebuildRowResampleMap();
    sendDbRangeToEngine();
}

//==============================================================================
void ScrollingTestSpectrogramComponent::renderColumnsToImage()
{
    auto& image = picture.getImage();

    if (! image.isValid() || ! active)
        return;

    if (std::abs (paintedPixelScale - picture.getPixelScale()) > 0.01f)
    {
        resized();
        return;
    }

    if (image.getWidth() <= 1 || image.getHeight() < 1 || columnBuffer == nullptr)
        return;

    const auto rows = juce::jmax (1, columnBuffer->getRowsPerColumn());

    if (rows != rowsPerColumn)
    {
        rowsPerColumn = rows;
        columnScratch.assign ((size_t) rows, 0.0f);
        rebuildRowResampleMap();
    }

    if ((int) columnScratch.size() != rows || rows <= 1)
        return;

    if ((int) rowMap.size() != image.getHeight())
    {
        rebuildRowResampleMap();

        if ((int) rowMap.size() != image.getHeight())
            return;
    }

    if (columnBuffer->getNumReady() == 0)
        return;

    rebuildGammaLUTIfNeeded();

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    // Three bytes a pixel, or four where the platform pads opaque pixels (laid out as ARGB then).
    if (pixels.pixelStride != 3 && pixels.pixelStride != 4)
        return;

    const auto draw = [&] {
        if (pixels.pixelStride == 3)
            drawColumn<juce::PixelRGB> (pixels);
        else
            drawColumn<juce::PixelARGB> (pixels);

        writeColumn = (writeColumn + 1) % image.getWidth();
    };

    const auto budget = getColumnBudget();
    auto popped = 0;

    while (popped < budget && columnBuffer->popColumn (columnScratch.data(), rows))
    {
        draw();
        ++popped;
    }

    // Columns arriving faster than the budget: skip to the newest, so the picture never falls behind.
    if (popped == budget && columnBuffer->popLatest (columnScratch.data(), rows))
        draw();

    if (popped > 0)
        repaint (picture.getArea());
}

template <typename Pixel>
void ScrollingTestSpectrogramComponent::drawColumn (const juce::Image::BitmapData& pixels)
{
    const auto x = juce::jlimit (0, pixels.width - 1, writeColumn);
    auto* pixel = pixels.getPixelPointer (x, 0);

    for (const auto& source : rowMap)
    {
        const auto a = columnScratch[(size_t) source.lower];
        const auto b = columnScratch[(size_t) source.upper];
        const auto value = a + source.fraction * (b - a);

        // Anything that is not a number is drawn as the floor.
        const auto level = std::isfinite (value) ? juce::jlimit (0, 255, (int) (juce::jlimit (0.0f, 1.0f, value) * 255.0f + 0.5f)) : 0;
        reinterpret_cast<Pixel*> (pixel)->set (colourTable[(size_t) juce::jmin ((int) gammaTable[(size_t) level], ostrel::spectrogramLutSize - 1)]);
        pixel += pixels.lineStride;
    }
}

//==============================================================================
void ScrollingTestSpectrogramComponent::paint (juce::Graphics& g)
{
    const auto& image = picture.getImage();
    const auto imageArea = picture.getArea();
    const auto strip = getLocalBounds().withBottom (imageArea.getY());

    if (g.getClipBounds().intersects (strip))
    {
        g.setColour (juce::Colour (ostrel::palette::scopePanel));
        g.fillRect (strip);
    }

    if (! image.isValid())
    {
        g.fillAll (juce::Colour (ostrel::palette::spectrogramNoImage));
        return;
    }

    paintedPixelScale = ostrel::DevicePixelImage::pixelScaleOf (g);

    if (imageArea.isEmpty())
        return;

    // The opaque image covers the area, but for rounding at a fractional pixel scale.
    const auto covered = juce::Rectangle<float> ((float) image.getWidth(), (float) image.getHeight()) / picture.getPixelScale() + imageArea.getPosition().toFloat();

    if (! covered.contains (imageArea.toFloat()))
    {
        g.setColour (juce::Colour (ostrel::palette::spectrogramImage));
        g.fillRect (imageArea);
    }

    {
        // In image pixels from here: the two pieces meet exactly where the write column wraps.
        const juce::Graphics::ScopedSaveState inImagePixels (g);
        g.reduceClipRegion (imageArea);
        g.addTransform (juce::AffineTransform::scale (1.0f / picture.getPixelScale()).translated (imageArea.getPosition()));

        const auto width = image.getWidth();
        const auto height = image.getHeight();
        const auto newest = juce::jlimit (0, width - 1, writeColumn);
        const auto older = width - newest;

        {
            const juce::Graphics::ScopedSaveState oldestPiece (g);

            if (g.reduceClipRegion (0, 0, older, height))
                g.drawImageAt (image, -newest, 0);
        }

        if (newest > 0)
        {
            const juce::Graphics::ScopedSaveState newestPiece (g);

            if (g.reduceClipRegion (older, 0, newest, height))
                g.drawImageAt (image, older, 0);
        }
    }

    paintFrequencyAxis (g);
}

void ScrollingTestSpectrogramComponent::paintFrequencyAxis (juce::Graphics& g) const
{
    if (engine == nullptr)
        return;

    const auto rate = engine->getMappedSampleRate();
    const auto minimum = engine->getMinFrequency();

    const auto imageArea = picture.getArea();

    if (! (rate > 0.0) || imageArea.getHeight() < 2)
        return;

    const auto s = ostrel::UiScale::of (*this);
    const auto font = s.font (axisFontHeight);
    const auto textHeight = font.getHeight();
    const auto lowLog = std::log10 (minimum);
    const auto highLog = std::log10 (juce::jmax ((float) rate * 0.5f, minimum + 1.0f));
    const auto area = imageArea.toFloat();
    const auto shadow = s (axisShadowOffset);
    g.setFont (font);

    // From the top down, leaving out marks that would crowd the one above or leave the picture.
    auto lowestTextTop = area.getY();

    for (auto i = (int) std::size (axisMarks); --i >= 0;)
    {
        const auto& mark = axisMarks[i];
        const auto t = (std::log10 (mark.hz) - lowLog) / (highLog - lowLog);
        const auto y = area.getBottom() - t * area.getHeight();
        const auto textTop = y - textHeight * 0.5f;

        if (t <= 0.0f || t >= 1.0f || textTop < lowestTextTop || textTop + textHeight > area.getBottom())
            continue;

        lowestTextTop = textTop + textHeight;

        const juce::Rectangle<float> text (area.getX() + s (axisTickLength + axisTextGap), textTop, area.getWidth(), textHeight);
        g.setColour (juce::Colour (ostrel::palette::spectrogramAxisShadow));
        g.drawText (mark.text, text.translated (shadow, shadow), juce::Justification::centredLeft, false);
        g.fillRect (area.getX(), y - s (0.5f) + shadow, s (axisTickLength), s (1.0f));
        g.setColour (juce::Colour (ostrel::palette::spectrogramAxisText));
        g.drawText (mark.text, text, juce::Justification::centredLeft, false);
        g.fillRect (area.getX(), y - s (0.5f), s (axisTickLength), s (1.0f));
    }
}
