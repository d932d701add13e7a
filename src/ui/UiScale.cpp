#include "ui/UiScale.h"

#include "ui/OstrelLookAndFeel.h"

namespace ostrel
{

UiScale UiScale::of (const juce::Component& component)
{
    // A control with a look and feel of its own (the Reset pill) still takes the window's scale.
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (const auto* lookAndFeel = dynamic_cast<const OstrelLookAndFeel*> (&c->getLookAndFeel()))
            return lookAndFeel->getUiScale();

    return {};
}

} // namespace ostrel
