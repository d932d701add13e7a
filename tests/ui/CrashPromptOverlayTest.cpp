// The crash card: where it sits, what it says, and what skips it (and what does not, while busy).

#include <gtest/gtest.h>

#include "ui/CrashPromptOverlay.h"
#include "ui/OstrelLookAndFeel.h"
#include "ui/Palette.h"
#include "ui/RenderProbe.h"

namespace
{
using ostrel::CrashPromptOverlay;
using ostrel::UiScale;
using Rect = juce::Rectangle<int>;

/** The card as the window holds it: whole-window bounds and the window's scale. */
struct Card : public ::testing::Test
{
    ostrel::OstrelLookAndFeel lookAndFeel;
    CrashPromptOverlay overlay;
    int skips = 0;

    void SetUp() override
    {
        overlay.setLookAndFeel (&lookAndFeel);
        overlay.onSkip = [this] { ++skips; };
        sizeTo (1400, 900);

        ostrel::CrashInfo crash;
        crash.summary = "SIGSEGV: bad access";
        overlay.showPrompt (crash);
    }

    void TearDown() override { overlay.setLookAndFeel (nullptr); }

    void sizeTo (int width, int height)
    {
        lookAndFeel.setUiScale ({ juce::jmin ((float) width / 1400.0f, (float) height / 900.0f) });
        overlay.setBounds (0, 0, width, height);
    }
};
} // namespace

TEST (CrashPromptCardBounds, CentresTwoFifthsByHalfWithinScaledLimits)
{
    struct Case
    {
        int width, height;
        float scale;
        Rect expected;
    };

    const Case cases[] = {
        { 1400, 900, 1.0f, { 440, 270, 520, 360 } },   // the default window: both at their upper limit
        { 700, 450, 1.0f, { 180, 95, 340, 260 } },     // unscaled figures: both at their lower limit
        { 700, 450, 0.5f, { 220, 135, 260, 180 } },    // the smallest window, limits scaled with it
        { 1000, 600, 1.0f, { 300, 150, 400, 300 } },   // between the limits: 2/5 and 1/2
        { 2800, 1800, 2.0f, { 880, 540, 1040, 720 } }, // the largest window
        { 1401, 901, 1.0f, { 440, 270, 520, 360 } },   // integer halves truncate
    };

    for (const auto& c : cases)
        EXPECT_EQ (CrashPromptOverlay::cardBoundsFor ({ 0, 0, c.width, c.height }, UiScale { c.scale }), c.expected)
            << c.width << "x" << c.height << " at " << c.scale;
}

TEST_F (Card, LaysOutItsRowsAtTheDefaultSize)
{
    EXPECT_EQ (overlay.cardBounds(), Rect (440, 270, 520, 360));
    EXPECT_EQ (overlay.getSendButton().getBounds(), Rect (458, 500, 96, 28));
    EXPECT_EQ (overlay.getSkipButton().getBounds(), Rect (566, 500, 96, 28));
    EXPECT_EQ (overlay.getAlwaysButton().getBounds(), Rect (458, 540, 240, 32));
    EXPECT_EQ (overlay.getFolderButton().getBounds().getY(), 580);
    EXPECT_GE (overlay.getFolderButton().getWidth(), 180);
    EXPECT_EQ (overlay.getSummaryLabel().getBounds(), Rect (458, 404, 484, 36));
    EXPECT_EQ (overlay.getBodyLabel().getText(), "We saved a local crash report. Share an anonymous summary to help fix it?\n"
                                                 "No audio or personal data. We send a short error summary only.");

    // A dimmed window around the card, the card's own surface inside it.
    const auto image = ostrel::test::renderComponent (overlay);
    EXPECT_LE (ostrel::test::colourDistance (image.getPixelAt (20, 20), juce::Colour (ostrel::palette::crashVeil)), 2);
    EXPECT_LE (ostrel::test::colourDistance (image.getPixelAt (900, 560), juce::Colour (ostrel::palette::crashCard)), 2);
    EXPECT_GT (ostrel::test::countPixelsNear (image, overlay.getSendButton().getBounds(), juce::Colour (ostrel::palette::crashAccent), 40), 500);

    // The smallest window keeps every row inside the card, with the explanation's short form.
    sizeTo (700, 450);
    const auto card = overlay.cardBounds();

    for (auto* child : overlay.getChildren())
        EXPECT_TRUE (card.contains (child->getBounds())) << child->getBounds().toString();

    EXPECT_LE (overlay.getSummaryLabel().getBottom(), overlay.getSendButton().getY());
    EXPECT_EQ (overlay.getBodyLabel().getText(), "We saved a local crash report.\nShare a short anonymous summary?");
}

TEST_F (Card, SummaryLineFallsBackToTheMessage)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "Type: message", "message", "Summary: Type: message" },
        { "", "Only a message", "Summary: Only a message" },
        { "", "", "Summary unavailable for this crash." },
    };

    for (const auto& [summary, message, expected] : cases)
    {
        ostrel::CrashInfo crash;
        crash.summary = summary;
        crash.message = message;
        overlay.showPrompt (crash);
        EXPECT_EQ (overlay.getSummaryLabel().getText(), expected);
    }
}

TEST_F (Card, EscapeAndClicksOutsideSkipUnlessBusy)
{
    const auto outside = juce::Point<int> (20, 20);
    const auto inside = overlay.cardBounds().getCentre();

    overlay.setBusy (true);
    EXPECT_EQ (overlay.getSendButton().getButtonText(), juce::String::fromUTF8 ("Sending\xe2\x80\xa6"));

    for (auto* button : { &overlay.getSendButton(), &overlay.getSkipButton(), &overlay.getAlwaysButton(), &overlay.getFolderButton() })
        EXPECT_FALSE (button->isEnabled());

    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "handled, so it goes no further";
    overlay.mouseDown (ostrel::test::mouseEventAt (overlay, outside));
    EXPECT_EQ (skips, 0);

    overlay.setBusy (false);
    EXPECT_EQ (overlay.getSendButton().getButtonText(), "Send");
    EXPECT_TRUE (overlay.getSendButton().isEnabled());

    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress ('a')));
    overlay.mouseDown (ostrel::test::mouseEventAt (overlay, inside));
    EXPECT_EQ (skips, 0);

    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (skips, 1);
    overlay.mouseDown (ostrel::test::mouseEventAt (overlay, outside));
    EXPECT_EQ (skips, 2);
    ostrel::test::click (overlay.getSkipButton());
    EXPECT_EQ (skips, 3);
}
