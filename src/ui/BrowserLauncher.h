#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace ostrel
{

/**
    The maker's web pages that the window opens, and the one way it opens them. The addresses are
    fixed here (https only); nothing configurable reaches the browser. Tests replace the opener so
    that no test ever starts a browser. Message thread.
*/
class BrowserLauncher
{
public:
    enum class Page
    {
        website, ///< the maker's home page
        support, ///< the maker's support page
        donation ///< "Buy me a coffee"
    };

    /** Opens an address; true if the browser was started. */
    using Opener = std::function<bool (const juce::URL&)>;

    static juce::URL addressOf (Page page);

    /** Opens the page with the current opener (the default browser unless replaced). */
    static bool open (Page page);

    /** Replaces the opener; an empty one restores the default browser. Returns the one it replaced. */
    static Opener setOpener (Opener opener);
};

} // namespace ostrel
