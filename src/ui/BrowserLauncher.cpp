#include "ui/BrowserLauncher.h"

namespace ostrel
{

namespace
{
BrowserLauncher::Opener& currentOpener()
{
    static BrowserLauncher::Opener opener;
    return opener;
}
} // namespace

juce::URL BrowserLauncher::addressOf (Page page)
{
    switch (page)
    {
        case Page::support:
            return juce::URL ("https://halvornlabs.com/support");
        case Page::donation:
            return juce::URL ("https://halvornlabs.com/donate");
        case Page::website:
        default:
            return juce::URL ("https://halvornlabs.com");
    }
}

bool BrowserLauncher::open (Page page)
{
    const auto address = addressOf (page);

    if (const auto& opener = currentOpener())
        return opener (address);

    return address.launchInDefaultBrowser();
}

BrowserLauncher::Opener BrowserLauncher::setOpener (Opener opener)
{
    return std::exchange (currentOpener(), std::move (opener));
}

} // namespace ostrel
