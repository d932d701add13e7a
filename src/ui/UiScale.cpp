#include "ui/UiScale.h"

#include "ui/OstrelLookAndFeel.h"

namespace ostrel
{

UiScale UiScale::of (const juce::Component& component)
{
    if (const auto* lookAndFeel = dynamic_cast<const OstrelLookAndFeel*> (&component.getLookAndFeel()))
        return lookAndFeel->getUiScale();

    return {};
}

} // namespace ostrel
