#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ostrel
{

/**
    A self-contained header bar: a clickable title, the maker's logo as a button, and the
    "Oversampling", "GPU" and "Settings" buttons. The editor builds, wires and lays it out but keeps
    it hidden. Message thread.
*/
class NewTopBar : public juce::Component
{
public:
    /** A label that reports a click anywhere on it. */
    class ClickableLabel : public juce::Label
    {
    public:
        ClickableLabel();
        ~ClickableLabel() override;

        std::function<void()> onClick;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickableLabel)
    };

    static constexpr const char* logoFileName = "Halvorn Labs (white).svg";

    /** The largest logo file that is read. */
    static constexpr juce::int64 maxLogoBytes = 256 * 1024;

    /** Shows the given logo file; without a usable file, the maker's name as a text logo. */
    explicit NewTopBar (const juce::File& logoFile = findLogoFile());
    ~NewTopBar() override;

    std::function<void()> onTitleClicked;
    std::function<void()> onBrandClicked;
    std::function<void()> onSettingsClicked;

    void setOversamplingText (const juce::String& text) { oversamplingButton.setButtonText (text); }
    void setGpuText (const juce::String& text) { gpuButton.setButtonText (text); }

    /** The logo shipped with the binary: in "Resources" beside it, or in the bundle's Resources
        folder one level up. Nowhere else: the working folder or the user's folders could hold
        anything. An empty juce::File when it is in neither. */
    static juce::File findLogoFile();

    /** The drawable of an SVG file: at most maxLogoBytes, parsed without a document type (so
        without entities of any kind). Null when the file is missing, too large, not a whole SVG
        document, or draws nothing. */
    static std::unique_ptr<juce::Drawable> loadLogo (const juce::File& file);

    bool hasTextLogo() const noexcept { return textLogo; }
    ClickableLabel& getTitle() noexcept { return title; }
    juce::DrawableButton& getLogoButton() noexcept { return logoButton; }
    juce::TextButton& getOversamplingButton() noexcept { return oversamplingButton; }
    juce::TextButton& getGpuButton() noexcept { return gpuButton; }
    juce::TextButton& getSettingsButton() noexcept { return settingsButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    ClickableLabel title;
    juce::DrawableButton logoButton { "brandButton", juce::DrawableButton::ImageFitted };
    juce::TextButton oversamplingButton { "Oversampling" };
    juce::TextButton gpuButton { "GPU" };
    juce::TextButton settingsButton { "Settings" };
    bool textLogo = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewTopBar)
};

} // namespace ostrel
