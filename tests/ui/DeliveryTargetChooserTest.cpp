// The header's target chooser: what its menu offers, what a choice hands on, and what its pill says.

#include <gtest/gtest.h>

#include "ui/CustomTargetCallout.h"
#include "ui/DeliveryTargetChooser.h"
#include "ui/RenderProbe.h"

using ostrel::CustomTargetCallout;
using ostrel::DeliveryTarget;
using ostrel::DeliveryTargetChooser;

namespace
{
/** A window with the chooser in its header; menus are captured, not shown. */
struct Chooser : public ::testing::Test
{
    juce::Component window;
    std::unique_ptr<DeliveryTargetChooser> chooser = std::make_unique<DeliveryTargetChooser>();
    std::function<void (int)> lastCallback;
    std::vector<std::optional<DeliveryTarget>> chosen;

    void SetUp() override
    {
        window.setSize (1400, 900);
        window.addAndMakeVisible (*chooser);
        chooser->setBounds (993, 5, 200, 50);
        chooser->menuLauncher = [this] (juce::PopupMenu, juce::PopupMenu::Options, std::function<void (int)> callback) { lastCallback = std::move (callback); };
        chooser->onTargetChosen = [this] (const std::optional<DeliveryTarget>& target) { chosen.push_back (target); };
    }

    void TearDown() override
    {
        chooser.reset();
        ostrel::test::dispatchPendingMessages();
    }

    CustomTargetCallout* customPanel() const
    {
        for (auto* child : window.getChildren())
            if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
                return dynamic_cast<CustomTargetCallout*> (box->getChildComponent (0));

        return nullptr;
    }
};

struct Item
{
    int id;
    juce::String text, values;
    bool ticked;

    bool operator== (const Item& other) const { return id == other.id && text == other.text && values == other.values && ticked == other.ticked; }
};

std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (const auto& item = it.getItem(); item.itemID != 0)
            items.push_back ({ item.itemID, item.text, item.shortcutKeyDescription, item.isTicked });

    return items;
}
} // namespace

TEST_F (Chooser, OffersNoTargetThePresetsWithTheirValuesAndCustomTickingTheOneShown)
{
    const auto custom = DeliveryTarget::custom (-16.5, 0.5, -1.5);
    const auto customText = juce::String::fromUTF8 ("Custom\xe2\x80\xa6");

    for (const auto& shown : { std::optional<DeliveryTarget>(), DeliveryTarget::named ("ebu-r128"), custom })
    {
        SCOPED_TRACE (DeliveryTarget::toText (shown));
        chooser->setTarget (shown);
        std::vector<Item> expected { { DeliveryTargetChooser::noTargetItem, "No target", {}, ! shown.has_value() } };

        for (size_t i = 0; i < DeliveryTarget::presets().size(); ++i)
        {
            const auto& preset = DeliveryTarget::presets()[i];
            expected.push_back ({ DeliveryTargetChooser::firstPresetItem + (int) i, preset.title(), preset.describeValues(), shown.has_value() && shown->name == preset.name });
        }

        const auto isCustom = shown.has_value() && shown->name == "custom";
        expected.push_back ({ DeliveryTargetChooser::customItem, customText, isCustom ? custom->describeValues() : juce::String(), isCustom });
        EXPECT_TRUE (itemsOf (chooser->buildMenu()) == expected);
    }
}

TEST_F (Chooser, HandsOnTheChoiceAndOpensTheCustomPanelWithTheShownValues)
{
    // A click opens the menu on the pill.
    ostrel::test::click (*chooser);
    ASSERT_TRUE (lastCallback != nullptr);

    // Dismissed, or an id the menu does not have: nothing.
    for (const auto result : { 0, -1, 3, DeliveryTargetChooser::firstPresetItem + 4 })
        lastCallback (result);

    EXPECT_TRUE (chosen.empty());

    lastCallback (DeliveryTargetChooser::firstPresetItem + 3);
    lastCallback (DeliveryTargetChooser::noTargetItem);
    ASSERT_EQ (chosen.size(), 2u);
    EXPECT_EQ (chosen[0]->name, "podcast");
    EXPECT_FALSE (chosen[1].has_value());

    // The chooser shows what the window shows: the choice alone changes nothing on it.
    EXPECT_FALSE (chooser->getTarget().has_value());

    // Custom: the panel beside the pill, filled with the shown target's values, applied as a choice.
    chooser->setTarget (DeliveryTarget::named ("atsc-a85"));
    lastCallback (DeliveryTargetChooser::customItem);
    auto* panel = customPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getLoudnessField().getText(), "-24");
    EXPECT_EQ (panel->getToleranceField().getText(), "2");
    EXPECT_EQ (panel->getCeilingField().getText(), "-2");
    panel->getLoudnessField().setText ("-20");
    panel->apply();
    ASSERT_EQ (chosen.size(), 3u);
    EXPECT_EQ (DeliveryTarget::toText (chosen[2]), "custom:-20:2:-2");

    ostrel::test::dispatchPendingMessages();
    EXPECT_EQ (customPanel(), nullptr);

    // Without a target the panel starts from the first preset's values.
    chooser->setTarget (std::nullopt);
    lastCallback (DeliveryTargetChooser::customItem);
    ASSERT_NE (customPanel(), nullptr);
    EXPECT_EQ (customPanel()->getLoudnessField().getText(), "-14");

    // The panel goes with the chooser, and a late result or Apply reaches nothing.
    juce::Component::SafePointer<CustomTargetCallout> open (customPanel());
    const auto callback = lastCallback;
    chooser.reset();
    EXPECT_EQ (customPanel(), nullptr);
    callback (DeliveryTargetChooser::noTargetItem);
    EXPECT_EQ (chosen.size(), 3u);
    ostrel::test::dispatchPendingMessages();
    EXPECT_EQ (open.getComponent(), nullptr);
}

TEST_F (Chooser, NamesTheTargetOnItsPillAndDropsTheWordTargetWhereThatDoesNotFit)
{
    EXPECT_EQ (chooser->getButtonText(), "No target");

    chooser->setTarget (DeliveryTarget::named ("atsc-a85"));
    EXPECT_EQ (chooser->getButtonText(), "Target: ATSC A/85");
    EXPECT_LE (chooser->widthFor (chooser->getButtonText()), (float) chooser->getWidth());

    chooser->setSize (130, 50);
    EXPECT_EQ (chooser->getButtonText(), "ATSC A/85");
    EXPECT_LE (chooser->widthFor (chooser->getButtonText()), (float) chooser->getWidth());

    chooser->setTarget (DeliveryTarget::custom (-16.0, 1.0, -1.0));
    EXPECT_EQ (chooser->getButtonText(), "Custom");
}
