// The hidden top bar: its layout, its title and its logo.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ui/NewTopBar.h"
#include "ui/Palette.h"
#include "ui/RenderProbe.h"

using ostrel::NewTopBar;

namespace
{
using Rect = juce::Rectangle<int>;

const juce::String wordmark = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 20 10\">"
                              "<rect x=\"0\" y=\"0\" width=\"20\" height=\"10\" fill=\"#ffffff\"/></svg>";
} // namespace

TEST (NewTopBar, LaysOutTheTitleTheThreeButtonsAndTheLogoAt1400Wide)
{
    NewTopBar bar;
    bar.setSize (1400, 50);

    EXPECT_EQ (bar.getLogoButton().getBounds(), Rect (1268, 8, 124, 34));
    EXPECT_EQ (bar.getOversamplingButton().getBounds(), Rect (948, 8, 90, 28));
    EXPECT_EQ (bar.getGpuButton().getBounds(), Rect (1046, 8, 90, 28));
    EXPECT_EQ (bar.getSettingsButton().getBounds(), Rect (1144, 8, 90, 28));
    EXPECT_EQ (bar.getTitle().getBounds(), Rect (8, 8, 924, 34));

    EXPECT_EQ (bar.getTitle().getText(), juce::String::fromUTF8 ("Halvorn Labs \xe2\x80\x93 Korvane"));
    EXPECT_EQ (bar.getTitle().getFont().getHeight(), 17.0f);
    EXPECT_TRUE (bar.getTitle().getFont().isBold());
    EXPECT_EQ (bar.getLogoButton().getName(), "brandButton");
    EXPECT_EQ (bar.getOversamplingButton().getButtonText(), "Oversampling");
    EXPECT_EQ (bar.getGpuButton().getButtonText(), "GPU");
    EXPECT_EQ (bar.getSettingsButton().getButtonText(), "Settings");

    bar.setOversamplingText ("4x");
    bar.setGpuText ("CPU");
    EXPECT_EQ (bar.getOversamplingButton().getButtonText(), "4x");
    EXPECT_EQ (bar.getGpuButton().getButtonText(), "CPU");

    // The bar's own colour, and a darker rule along its bottom.
    const auto image = ostrel::test::renderComponent (bar);
    EXPECT_EQ (image.getPixelAt (500, 2).getARGB(), ostrel::palette::topBar);
    EXPECT_LT (image.getPixelAt (500, 49).getBrightness(), image.getPixelAt (500, 2).getBrightness());
}

TEST (NewTopBar, ReportsClicksOnTheTitleTheLogoAndSettings)
{
    NewTopBar bar;
    bar.setSize (1400, 50);
    juce::StringArray clicked;
    bar.onTitleClicked = [&] { clicked.add ("title"); };
    bar.onBrandClicked = [&] { clicked.add ("brand"); };
    bar.onSettingsClicked = [&] { clicked.add ("settings"); };

    bool takesClicks = false, childrenTakeClicks = false;
    bar.getTitle().getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
    EXPECT_TRUE (takesClicks && childrenTakeClicks);

    bar.getTitle().mouseUp (ostrel::test::mouseEventAt (bar.getTitle(), { 5, 5 }));
    ostrel::test::click (bar.getLogoButton());
    ostrel::test::click (bar.getSettingsButton());
    ostrel::test::click (bar.getOversamplingButton());
    ostrel::test::click (bar.getGpuButton());
    EXPECT_EQ (clicked, juce::StringArray ({ "title", "brand", "settings" }));
    EXPECT_FALSE (bar.getSettingsButton().getClickingTogglesState());
}

TEST (NewTopBar, ShowsTheLogoFileOrElseTheMakersName)
{
    ostrel::test::TempFolder temp;
    const auto logo = temp.file (NewTopBar::logoFileName);

    const auto barWith = [] (const juce::File& file) { return std::make_unique<NewTopBar> (file); };

    {
        SCOPED_TRACE ("missing file: the text logo, triggered on mouse-down");
        const auto bar = barWith (temp.file ("missing.svg"));
        EXPECT_TRUE (bar->hasTextLogo());
        EXPECT_TRUE (bar->getLogoButton().getTriggeredOnMouseDown());

        auto* composite = dynamic_cast<juce::DrawableComposite*> (bar->getLogoButton().getNormalImage());
        ASSERT_NE (composite, nullptr);
        auto* text = dynamic_cast<juce::DrawableText*> (composite->getChildComponent (0));
        ASSERT_NE (text, nullptr);
        EXPECT_EQ (text->getText(), "Halvorn Labs");
        EXPECT_EQ (text->getColour(), juce::Colours::white);
    }

    ASSERT_TRUE (logo.replaceWithText (wordmark));
    {
        SCOPED_TRACE ("a small SVG: shown as it is");
        const auto bar = barWith (logo);
        EXPECT_FALSE (bar->hasTextLogo());
        EXPECT_FALSE (bar->getLogoButton().getTriggeredOnMouseDown());
        EXPECT_NE (bar->getLogoButton().getNormalImage(), nullptr);
    }

    const std::pair<const char*, juce::String> refused[] = {
        { "not XML", "<svg" },
        { "cut short", wordmark.dropLastCharacters (8) },
        { "not SVG", "<html/>" },
        { "an external entity", "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>&x;</text></svg>" },
        { "an internal entity", "<!DOCTYPE svg [<!ENTITY a \"aaaaaaaa\">]><svg xmlns=\"http://www.w3.org/2000/svg\"><text>&a;&a;</text></svg>" },
        { "too large", wordmark.replace ("<rect", "<!--" + juce::String::repeatedString ("x", (int) NewTopBar::maxLogoBytes) + "--><rect") },
    };

    for (const auto& [what, content] : refused)
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE (logo.replaceWithText (content));
        EXPECT_EQ (NewTopBar::loadLogo (logo), nullptr);
        EXPECT_TRUE (barWith (logo)->hasTextLogo());
    }
}

TEST (NewTopBar, LooksForItsLogoOnlyBesideTheBinary)
{
    // The build ships the logo in the Resources folder beside the binary's folder; the working
    // folder and the user's folders are never searched.
    const auto binaryFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    const auto found = NewTopBar::findLogoFile();

    ASSERT_TRUE (found.existsAsFile());
    EXPECT_EQ (found.getFileName(), "Halvorn Labs (white).svg");
    EXPECT_TRUE (found == binaryFolder.getChildFile ("Resources").getChildFile (found.getFileName())
                 || found == binaryFolder.getParentDirectory().getChildFile ("Resources").getChildFile (found.getFileName()));

    // Our own logo is a plain SVG that loads.
    EXPECT_NE (NewTopBar::loadLogo (found), nullptr);
    EXPECT_FALSE (NewTopBar().hasTextLogo());
}
