// The panel of a delivery target of one's own: what it reads from its fields and what it refuses.

#include <gtest/gtest.h>

#include "ui/CustomTargetCallout.h"
#include "ui/RenderProbe.h"

using ostrel::CustomTargetCallout;
using ostrel::DeliveryTarget;

TEST (CustomTargetCallout, OpensWithTheTargetsValuesAndAppliesOnlyNumbersInRange)
{
    CustomTargetCallout panel ({}, *DeliveryTarget::named ("ebu-r128"));
    EXPECT_EQ (panel.getLoudnessField().getText(), "-23");
    EXPECT_EQ (panel.getToleranceField().getText(), "0.5");
    EXPECT_EQ (panel.getCeilingField().getText(), "-1");

    std::vector<DeliveryTarget> applied;
    panel.onApply = [&] (const DeliveryTarget& target) { applied.push_back (target); };

    struct Case
    {
        const char *lufs, *tolerance, *ceiling;
        const char* complaint; ///< empty: applied
    };

    const Case cases[] = {
        { "abc", "1", "-1", "Loudness: -70 to 0 LUFS" },
        { "", "1", "-1", "Loudness: -70 to 0 LUFS" },
        { "-14dB", "1", "-1", "Loudness: -70 to 0 LUFS" },
        { "--14", "1", "-1", "Loudness: -70 to 0 LUFS" },
        { "1e1", "1", "-1", "Loudness: -70 to 0 LUFS" },
        { "-80", "1", "-1", "Loudness: -70 to 0 LUFS" },
        { "3", "1", "-1", "Loudness: -70 to 0 LUFS" },
        { "-14", "-1", "-1", "Tolerance: 0 to 10 LU" },
        { "-14", "12", "-1", "Tolerance: 0 to 10 LU" },
        { "-14", "1", "0.5", "True peak: -20 to 0 dBTP" },
        { "-14", "1", "", "True peak: -20 to 0 dBTP" },
        { " -16.5 ", "0.5", "-1.5", "" },
        { "\xe2\x88\x92"
          "18",
          "0", "\xe2\x88\x92"
               "2",
          "" }, // the typographic minus, as the window prints it
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lufs) + " / " + c.tolerance + " / " + c.ceiling);
        const auto before = applied.size();
        panel.getLoudnessField().setText (juce::String::fromUTF8 (c.lufs));
        panel.getToleranceField().setText (c.tolerance);
        panel.getCeilingField().setText (juce::String::fromUTF8 (c.ceiling));
        ostrel::test::click (panel.getApplyButton());

        EXPECT_EQ (panel.getStatusLabel().getText(), c.complaint);
        EXPECT_EQ (applied.size(), before + (*c.complaint == 0 ? 1 : 0));
    }

    ASSERT_EQ (applied.size(), 2u);
    EXPECT_EQ (applied[0].name, "custom");
    EXPECT_EQ (applied[0].lufs, -16.5);
    EXPECT_EQ (applied[0].toleranceLu, 0.5);
    EXPECT_EQ (applied[0].maxTruePeakDb, -1.5);
    EXPECT_EQ (applied[1].lufs, -18.0);
    EXPECT_EQ (applied[1].toleranceLu, 0.0);
    EXPECT_EQ (applied[1].maxTruePeakDb, -2.0);
}

TEST (CustomTargetCallout, ClosesItsCallOutWhenApplied)
{
    juce::Component window;
    window.setSize (800, 600);
    auto panel = std::make_unique<CustomTargetCallout> (ostrel::UiScale {}, *DeliveryTarget::named ("streaming"));
    auto* shown = panel.get();
    juce::Component::SafePointer<juce::CallOutBox> box (&juce::CallOutBox::launchAsynchronously (std::move (panel), { 300, 10, 100, 40 }, &window));
    ASSERT_NE (box.getComponent(), nullptr);

    // A refused value keeps it open; a good one closes it.
    shown->getLoudnessField().setText ("x");
    shown->apply();
    ostrel::test::dispatchPendingMessages();
    ASSERT_NE (box.getComponent(), nullptr);

    shown->getLoudnessField().setText ("-16");
    shown->apply();
    ostrel::test::dispatchPendingMessages();
    EXPECT_EQ (box.getComponent(), nullptr);
}
