#include <gtest/gtest.h>

#include "analysis/SpectrogramColumnBuffer.h"
#include "analysis/SpectrogramEngine.h"
#include "ui/Palette.h"
#include "ui/RenderProbe.h"
#include "ui/ScrollingTestSpectrogramComponent.h"
#include "ui/SpectrogramColourMaps.h"

#include <cmath>
#include <limits>
#include <vector>

using ostrel::SpectrogramColourMode;

namespace
{
constexpr int rows = 64;
constexpr int stripHeight = 34; // at the default scale
constexpr int pictureWidth = 200;
constexpr int pictureHeight = 100;

/** The colour the view gives a level on every row, through the gamma and colour tables. */
juce::Colour expectedColour (float value, SpectrogramColourMode mode = SpectrogramColourMode::classic, float gamma = 1.3f)
{
    const auto level = (int) (value * 255.0f + 0.5f);
    const auto index = (int) (std::pow ((float) level / 255.0f, gamma) * 511.0f + 0.5f);
    return ostrel::getSpectrogramLUT (mode)[(size_t) index];
}

struct ViewFixture : public ::testing::Test
{
    ViewFixture()
    {
        view.setSize (pictureWidth, stripHeight + pictureHeight);
        view.setColumnBuffer (&buffer);
    }

    void pushUniform (float value) { pushColumn (std::vector<float> (rows, value)); }
    void pushColumn (const std::vector<float>& column) { ASSERT_TRUE (buffer.pushColumn (column.data(), rows)); }

    /** The rendered view's pixel in a picture column (0 = left edge) at a picture row (0 = top). */
    juce::Colour pictureAt (const juce::Image& rendered, int x, int y) const
    {
        return rendered.getPixelAt (view.getImageArea().getX() + x, view.getImageArea().getY() + y);
    }

    ostrel::SpectrogramColumnBuffer buffer { 512, rows };
    ScrollingTestSpectrogramComponent view;
};
} // namespace

TEST (SpectrogramColourMaps, BuildEachMapFromItsStops)
{
    const struct
    {
        SpectrogramColourMode mode;
        juce::uint32 first, middle, last;
    } cases[] = {
        { SpectrogramColourMode::classic, 0xff000000, 0xff00a7c2, 0xffffffff },  // 0.52 sits at index 266
        { SpectrogramColourMode::heat, 0xff000000, 0xffd00000, 0xffffffff },     // 0.40 at 204
        { SpectrogramColourMode::midnight, 0xff000000, 0xff115ccb, 0xffe8fbff }, // 0.62 at 317
        { static_cast<SpectrogramColourMode> (9), 0xff000000, 0xff00a7c2, 0xffffffff },
    };
    const int middleIndex[] = { 266, 204, 317, 266 };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto& lut = ostrel::getSpectrogramLUT (c.mode);
        ASSERT_EQ (lut.size(), 512u);
        EXPECT_EQ (lut.front().getARGB(), c.first);
        EXPECT_LE (ostrel::test::colourDistance (lut[(size_t) middleIndex[i]], juce::Colour (c.middle)), 2);
        EXPECT_EQ (lut.back().getARGB(), c.last);
    }

    EXPECT_EQ (&ostrel::getSpectrogramLUT (static_cast<SpectrogramColourMode> (9)), &ostrel::getSpectrogramLUT (SpectrogramColourMode::classic));
    EXPECT_EQ (ostrel::spectrogramColourModeToComboId (SpectrogramColourMode::heat), 2);
    EXPECT_EQ (ostrel::spectrogramColourModeToComboId (static_cast<SpectrogramColourMode> (9)), 1);
    EXPECT_EQ (ostrel::spectrogramColourModeFromComboId (3), SpectrogramColourMode::midnight);
    EXPECT_EQ (ostrel::spectrogramColourModeFromComboId (0), SpectrogramColourMode::classic);
}

TEST_F (ViewFixture, HasItsFiveControlsAboveThePicture)
{
    struct Expected
    {
        const char* name;
        double minimum, maximum, value;
    };
    const Expected sliders[] = { { "Gamma", 0.5, 3.0, 1.3 }, { "Floor", -120.0, -40.0, -100.0 }, { "Zoom", 0.5, 4.0, 1.0 }, { "Speed", 0.5, 2.0, 1.0 } };

    std::vector<juce::Slider*> foundSliders;
    std::vector<juce::Label*> labels;
    juce::ComboBox* box = nullptr;

    for (auto* child : view.getChildren())
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (child))
            foundSliders.push_back (slider);
        else if (auto* label = dynamic_cast<juce::Label*> (child))
            labels.push_back (label);
        else if (auto* combo = dynamic_cast<juce::ComboBox*> (child))
            box = combo;
    }

    ASSERT_EQ (foundSliders.size(), 4u);
    ASSERT_EQ (labels.size(), 5u);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (view.getNumChildComponents(), 10);

    const auto slotWidth = pictureWidth / 5;

    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (sliders[i].name);
        EXPECT_EQ (labels[i]->getText(), sliders[i].name);
        EXPECT_DOUBLE_EQ (foundSliders[i]->getMinimum(), sliders[i].minimum);
        EXPECT_DOUBLE_EQ (foundSliders[i]->getMaximum(), sliders[i].maximum);
        EXPECT_DOUBLE_EQ (foundSliders[i]->getValue(), sliders[i].value);
        EXPECT_DOUBLE_EQ (foundSliders[i]->getInterval(), 0.001);
        EXPECT_EQ (foundSliders[i]->getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_EQ (labels[i]->getBounds(), juce::Rectangle<int> ((int) i * slotWidth, 0, slotWidth, 14));
        EXPECT_EQ (foundSliders[i]->getBounds(), juce::Rectangle<int> ((int) i * slotWidth + 2, 14, slotWidth - 4, 20));
    }

    EXPECT_EQ (labels[4]->getText(), "Colour");
    EXPECT_EQ (box->getNumItems(), 3);
    EXPECT_EQ (box->getItemText (0), "Classic");
    EXPECT_EQ (box->getItemText (2), "Midnight");
    EXPECT_EQ (box->getSelectedId(), 1);
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (4 * slotWidth + 2, 14, pictureWidth - 4 * slotWidth - 4, 20));
    EXPECT_EQ (view.getImageArea(), juce::Rectangle<int> (0, stripHeight, pictureWidth, pictureHeight));

    // Moving a slider sets the view.
    foundSliders[0]->setValue (2.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (view.getGamma(), 2.0f);
    foundSliders[1]->setValue (-70.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (view.getFloorDb(), -70.0f);
}

TEST_F (ViewFixture, ClampsItsSettings)
{
    view.setGamma (0.2f);
    EXPECT_FLOAT_EQ (view.getGamma(), 0.5f);
    view.setSpeed (5.0f);
    EXPECT_FLOAT_EQ (view.getSpeed(), 2.0f);
    view.setTimeZoom (0.1f);
    EXPECT_FLOAT_EQ (view.getTimeZoom(), 0.5f);
    EXPECT_EQ (view.getColumnBudget(), 8);
    view.setTimeZoom (4.0f);
    view.setSpeed (1.0f);
    EXPECT_EQ (view.getColumnBudget(), 1);

    view.setUiUpdateRateHz (200);
    EXPECT_EQ (view.getUiUpdateRateHz(), 120);
    EXPECT_EQ (view.getTimerInterval(), 1000 / 120);
    view.setUiUpdateRateHz (5);
    EXPECT_EQ (view.getTimerInterval(), 1000 / 15);

    // The floor keeps 6 dB below the ceiling and the ceiling 6 dB above the floor; the engine follows.
    ostrel::SpectrogramColumnBuffer engineBuffer (4, 128);
    ostrel::SpectrogramEngine engine (engineBuffer, 128, {});
    view.setEngine (&engine);
    EXPECT_FLOAT_EQ (engine.getDbFloor(), -100.0f);
    EXPECT_FLOAT_EQ (engine.getDbCeiling(), -20.0f);

    view.setFloorDb (-10.0f);
    EXPECT_FLOAT_EQ (view.getFloorDb(), -26.0f);
    EXPECT_FLOAT_EQ (engine.getDbFloor(), -26.0f);
    view.setFloorDb (-100.0f);
    view.setCeilingDb (-90.0f);
    EXPECT_FLOAT_EQ (view.getCeilingDb(), -90.0f);
    view.setCeilingDb (-20.0f);
    view.setFloorDb (-80.0f);
    view.setCeilingDb (-90.0f);
    EXPECT_FLOAT_EQ (view.getCeilingDb(), -74.0f);
    EXPECT_FLOAT_EQ (engine.getDbCeiling(), -74.0f);
    view.setEngine (nullptr);

    // Only the CPU draws; each request for the GPU is refused.
    view.setVisualBackend (ostrel::VisualBackend::gpu);
    EXPECT_EQ (view.getVisualBackend(), ostrel::VisualBackend::cpu);
}

TEST_F (ViewFixture, KnownColumnsGiveTheirColoursAtTheBottomAndTopRows)
{
    for (const auto mode : { SpectrogramColourMode::classic, SpectrogramColourMode::heat, SpectrogramColourMode::midnight })
    {
        view.setColourMode (mode);

        // Row 0 (20 Hz) at a quarter, the last row (Nyquist) at full level, a ramp in between.
        std::vector<float> column (rows);
        for (int r = 0; r < rows; ++r)
            column[(size_t) r] = 0.25f + 0.75f * (float) r / (float) (rows - 1);

        pushColumn (column);
        view.renderColumnsToImage();
        const auto rendered = ostrel::test::renderComponent (view);

        // The newest column is drawn at the right edge.
        const auto right = pictureWidth - 1;
        EXPECT_EQ (pictureAt (rendered, right, pictureHeight - 1), expectedColour (0.25f, mode));
        EXPECT_EQ (pictureAt (rendered, right, 0), expectedColour (1.0f, mode));
        EXPECT_EQ (pictureAt (rendered, right, 0), ostrel::getSpectrogramLUT (mode).back());

        // Not a number, or infinite, is drawn as the floor.
        std::vector<float> broken (rows, std::numeric_limits<float>::quiet_NaN());
        broken.front() = std::numeric_limits<float>::infinity();
        pushColumn (broken);
        view.renderColumnsToImage();
        const auto after = ostrel::test::renderComponent (view);
        EXPECT_EQ (pictureAt (after, right, 0), ostrel::getSpectrogramLUT (mode).front());
        EXPECT_EQ (pictureAt (after, right, pictureHeight - 1), ostrel::getSpectrogramLUT (mode).front());
        EXPECT_EQ (pictureAt (after, right - 1, 0), expectedColour (1.0f, mode)); // scrolled one to the left
    }
}

TEST_F (ViewFixture, ABudgetOfTwoWithFiveWaitingDrawsTheTwoOldestThenTheNewest)
{
    ASSERT_EQ (view.getColumnBudget(), 2);

    for (const auto v : { 0.1f, 0.3f, 0.5f, 0.7f, 0.9f })
        pushUniform (v);

    view.renderColumnsToImage();
    EXPECT_EQ (view.getWriteColumn(), 3);
    EXPECT_EQ (buffer.getNumReady(), 0);

    const auto& image = view.getImage();
    EXPECT_EQ (image.getPixelAt (0, 50), expectedColour (0.1f));
    EXPECT_EQ (image.getPixelAt (1, 50), expectedColour (0.3f));
    EXPECT_EQ (image.getPixelAt (2, 50), expectedColour (0.9f));
    EXPECT_EQ (image.getPixelAt (3, 50), juce::Colour (ostrel::palette::spectrogramImage));

    // Inactive, the view takes nothing; active again, it catches up in one tick.
    view.setActive (false);
    for (int i = 0; i < 6; ++i)
        pushUniform (0.2f);
    pushUniform (0.6f);
    view.renderColumnsToImage();
    EXPECT_EQ (buffer.getNumReady(), 7);

    view.setActive (true);
    view.renderColumnsToImage();
    EXPECT_EQ (buffer.getNumReady(), 0);
    EXPECT_EQ (view.getImage().getPixelAt (5, 50), expectedColour (0.6f));
}

TEST_F (ViewFixture, ThePictureRunsFromOldestToNewestAcrossTheWrap)
{
    // Each column has its own level, so every picture column tells which column it shows.
    const auto levelOf = [] (int column) { return (float) ((column * 37) % 256) / 255.0f; };
    view.setTimeZoom (0.5f);
    view.setSpeed (2.0f); // eight a tick

    const auto play = [&] (int from, int to) {
        for (int c = from; c < to; ++c)
        {
            pushUniform (levelOf (c));

            if (buffer.getNumReady() == 8)
                view.renderColumnsToImage();
        }

        view.renderColumnsToImage();
    };

    // Exactly one image width: the write column is back at 0 and the image is drawn in one piece.
    play (0, pictureWidth);
    ASSERT_EQ (view.getWriteColumn(), 0);
    auto rendered = ostrel::test::renderComponent (view);

    for (int x = 0; x < pictureWidth; ++x)
        ASSERT_EQ (pictureAt (rendered, x, 50), expectedColour (levelOf (x))) << x;

    // Fifty more wrap around: the oldest visible column (50) is at the left edge, the newest (249) at the right.
    play (pictureWidth, pictureWidth + 50);
    ASSERT_EQ (view.getWriteColumn(), 50);
    rendered = ostrel::test::renderComponent (view);

    for (int x = 0; x < pictureWidth; ++x)
        ASSERT_EQ (pictureAt (rendered, x, 50), expectedColour (levelOf (50 + x))) << x;
}

TEST_F (ViewFixture, AColourMapChangeAffectsOnlyNewColumns)
{
    pushUniform (0.6f);
    pushUniform (0.6f);
    view.renderColumnsToImage();

    std::vector<SpectrogramColourMode> reported;
    view.onColourModeChanged = [&] (SpectrogramColourMode mode) { reported.push_back (mode); };

    // Chosen in the box: reported. Set by the window (restoring the preference): not reported.
    juce::ComboBox* box = nullptr;
    for (auto* child : view.getChildren())
        if (auto* combo = dynamic_cast<juce::ComboBox*> (child))
            box = combo;

    ASSERT_NE (box, nullptr);
    box->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (view.getColourMode(), SpectrogramColourMode::heat);
    EXPECT_EQ (reported, std::vector<SpectrogramColourMode> { SpectrogramColourMode::heat });

    pushUniform (0.6f);
    view.renderColumnsToImage();
    const auto rendered = ostrel::test::renderComponent (view);
    EXPECT_EQ (pictureAt (rendered, pictureWidth - 3, 50), expectedColour (0.6f, SpectrogramColourMode::classic));
    EXPECT_EQ (pictureAt (rendered, pictureWidth - 2, 50), expectedColour (0.6f, SpectrogramColourMode::classic));
    EXPECT_EQ (pictureAt (rendered, pictureWidth - 1, 50), expectedColour (0.6f, SpectrogramColourMode::heat));
    EXPECT_NE (expectedColour (0.6f, SpectrogramColourMode::classic), expectedColour (0.6f, SpectrogramColourMode::heat));

    view.setColourMode (SpectrogramColourMode::midnight);
    EXPECT_EQ (box->getSelectedId(), 3);
    EXPECT_EQ (reported.size(), 1u);

    // Gamma, likewise, changes only what is drawn after it.
    view.setGamma (3.0f);
    pushUniform (0.6f);
    view.renderColumnsToImage();
    EXPECT_EQ (view.getImage().getPixelAt (3, 50), expectedColour (0.6f, SpectrogramColourMode::midnight, 3.0f));
    EXPECT_EQ (view.getImage().getPixelAt (2, 50), expectedColour (0.6f, SpectrogramColourMode::heat));
}

TEST_F (ViewFixture, PaintsEveryPixelItOwns)
{
    // It says it is opaque, so the window paints nothing beneath it: no pixel may be left unpainted.
    EXPECT_TRUE (view.isOpaque());
    juce::Image canvas (juce::Image::ARGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
    canvas.clear (canvas.getBounds(), juce::Colours::magenta);
    {
        juce::Graphics g (canvas);
        view.paintEntireComponent (g, false);
    }

    EXPECT_EQ (ostrel::test::countPixelsNear (canvas, canvas.getBounds(), juce::Colours::magenta, 0), 0);
}

TEST (ScrollingTestSpectrogramComponent, DrawsNothingWithoutABufferOrWithOneRow)
{
    ScrollingTestSpectrogramComponent view;
    view.setSize (100, 100);
    view.renderColumnsToImage();

    ostrel::SpectrogramColumnBuffer oneRow (8, 1);
    const float full = 1.0f;
    oneRow.pushColumn (&full, 1);
    view.setColumnBuffer (&oneRow);
    view.renderColumnsToImage();
    EXPECT_EQ (oneRow.getNumReady(), 1);
    EXPECT_EQ (view.getWriteColumn(), 0);

    const auto rendered = ostrel::test::renderComponent (view);
    const auto area = view.getImageArea();
    EXPECT_EQ (ostrel::test::countPixelsNear (rendered, area, juce::Colours::black, 0), area.getWidth() * area.getHeight());
}

TEST_F (ViewFixture, KeepsOneImagePixelPerDevicePixel)
{
    // Painted on a display of twice the density: the next tick makes the picture twice as fine.
    const auto paintAtDoubleDensity = [this] {
        juce::Image canvas (juce::Image::ARGB, view.getWidth() * 2, view.getHeight() * 2, true, juce::SoftwareImageType());
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        view.paintEntireComponent (g, false);
        return canvas;
    };

    paintAtDoubleDensity();
    view.renderColumnsToImage();
    EXPECT_EQ (view.getImage().getWidth(), 2 * pictureWidth);
    EXPECT_EQ (view.getImage().getHeight(), 2 * pictureHeight);

    // One new full-level column is one device pixel wide and sharp, not smeared over two.
    pushUniform (1.0f);
    view.renderColumnsToImage();
    const auto canvas = paintAtDoubleDensity();
    const auto y = 2 * (stripHeight + pictureHeight / 2);
    EXPECT_EQ (canvas.getPixelAt (2 * pictureWidth - 1, y), ostrel::getSpectrogramLUT (SpectrogramColourMode::classic).back());
    EXPECT_EQ (canvas.getPixelAt (2 * pictureWidth - 2, y).getARGB(), 0xff000000);
}
