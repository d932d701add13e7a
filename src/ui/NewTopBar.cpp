#include "ui/NewTopBar.h"

#include "ui/Palette.h"
#include "ui/UiScale.h"

namespace ostrel
{

namespace
{
constexpr float rightAreaWidth = 460.0f;
constexpr float logoWidth = 140.0f;
constexpr float inset = 8.0f;
constexpr float buttonWidth = 90.0f;
constexpr float buttonHeight = 28.0f;
constexpr float titleFontHeight = 17.0f;

// The text logo is drawn at this size and fitted into the logo button.
constexpr float textLogoFontHeight = 13.0f;

std::unique_ptr<juce::Drawable> makeTextLogo()
{
    auto text = std::make_unique<juce::DrawableText>();
    text->setText ("Halvorn Labs");
    text->setFont (juce::Font (textLogoFontHeight, juce::Font::bold), true);
    text->setJustification (juce::Justification::centredRight);
    text->setColour (juce::Colour (palette::white));

    const auto box = juce::Rectangle<float> (0.0f, 0.0f, text->getFont().getStringWidthFloat ("Halvorn Labs") + 1.0f,
                                             textLogoFontHeight * 1.5f);
    text->setBoundingBox (juce::Parallelogram<float> (box));

    auto composite = std::make_unique<juce::DrawableComposite>();
    composite->addAndMakeVisible (text.release());
    composite->setContentArea (box);
    return composite;
}
} // namespace

NewTopBar::ClickableLabel::ClickableLabel()
    : juce::Label ({}, {})
{
    setInterceptsMouseClicks (true, true);
}

NewTopBar::ClickableLabel::~ClickableLabel() = default;

void NewTopBar::ClickableLabel::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void NewTopBar::ClickableLabel::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void NewTopBar::ClickableLabel::mouseUp (const juce::MouseEvent&)
{
    if (onClick != nullptr)
        onClick();
}

NewTopBar::NewTopBar (const juce::File& logoFile)
{
    for (auto* child : std::initializer_list<juce::Component*> { &title, &logoButton, &oversamplingButton, &gpuButton, &settingsButton })
        addAndMakeVisible (child);

    title.setText (juce::String::fromUTF8 ("Halvorn Labs \xe2\x80\x93 Korvane"), juce::dontSendNotification);
    title.setJustificationType (juce::Justification::centred);
    title.setColour (juce::Label::textColourId, juce::Colour (palette::white));

    // Whatever keeps the file from being shown, the maker's name stands in for it.
    auto logo = loadLogo (logoFile);
    textLogo = logo == nullptr;

    if (textLogo)
    {
        logo = makeTextLogo();
        logoButton.setTriggeredOnMouseDown (true);
    }

    logoButton.setImages (logo.get());

    title.onClick = [this] {
        if (onTitleClicked != nullptr)
            onTitleClicked();
    };
    logoButton.onClick = [this] {
        if (onBrandClicked != nullptr)
            onBrandClicked();
    };
    settingsButton.onClick = [this] {
        if (onSettingsClicked != nullptr)
            onSettingsClicked();
    };

    for (auto* button : { &oversamplingButton, &gpuButton, &settingsButton })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (palette::topBarButton));
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (palette::white));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (palette::topBarButtonText));
        button->setClickingTogglesState (false);
    }
}

NewTopBar::~NewTopBar() = default;

juce::File NewTopBar::findLogoFile()
{
    const auto binaryFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();

    for (const auto& candidate : { binaryFolder.getChildFile ("Resources").getChildFile (logoFileName),
                                   binaryFolder.getParentDirectory().getChildFile ("Resources").getChildFile (logoFileName) })
        if (candidate.existsAsFile())
            return candidate;

    return {};
}

std::unique_ptr<juce::Drawable> NewTopBar::loadLogo (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! file.existsAsFile() || ! in.openedOk())
        return nullptr;

    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, (ssize_t) maxLogoBytes + 1);

    if ((juce::int64) data.getSize() > maxLogoBytes)
        return nullptr;

    // Parsed from text, the document cannot pull in other files; without a document type it
    // declares no entities either, so none can be expanded.
    const auto text = data.toString();

    if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
        return nullptr;

    juce::XmlDocument document (text);
    const auto xml = document.getDocumentElement();

    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return nullptr;

    // A logo that draws nothing is no logo.
    auto drawable = juce::Drawable::createFromSVG (*xml);
    return drawable != nullptr && ! drawable->getDrawableBounds().isEmpty() ? std::move (drawable) : nullptr;
}

void NewTopBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (palette::topBar));

    // One device pixel, whatever the display's scale.
    const auto ruleHeight = 1.0f / juce::jmax (0.01f, getDesktopScaleFactor());
    g.setColour (juce::Colour (palette::topBarRule));
    g.fillRect (getLocalBounds().toFloat().withTop ((float) getHeight() - ruleHeight));
}

void NewTopBar::resized()
{
    const auto s = UiScale::of (*this);
    const auto px = [&s] (float length) { return juce::roundToInt (s (length)); };

    title.setFont (s.font (titleFontHeight, juce::Font::bold));

    auto titleArea = getLocalBounds();
    auto rightArea = titleArea.removeFromRight (px (rightAreaWidth));
    logoButton.setBounds (rightArea.removeFromRight (px (logoWidth)).reduced (px (inset)));

    auto row = rightArea.reduced (px (inset));

    for (auto* button : { &oversamplingButton, &gpuButton, &settingsButton })
    {
        button->setBounds (row.removeFromLeft (px (buttonWidth)).withHeight (px (buttonHeight)));
        row.removeFromLeft (px (inset));
    }

    title.setBounds (titleArea.reduced (px (inset)));
}

} // namespace ostrel
