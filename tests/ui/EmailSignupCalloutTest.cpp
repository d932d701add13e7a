// The e-mail sign-up panel, driven through its own field and buttons.

#include <gtest/gtest.h>

#include "services/UserSettings.h"
#include "ui/EmailSignupCallout.h"
#include "ui/Palette.h"
#include "ui/RenderProbe.h"

using ostrel::EmailSignupCallout;
using ostrel::UserSettings;
using ostrel::test::click;

namespace
{
struct EmailCallout : public ::testing::Test
{
    void SetUp() override { ASSERT_TRUE (UserSettings::instance().clearEmailForUpdates().wasOk()); }
    void TearDown() override { ostrel::test::dispatchPendingMessages(); }

    static juce::String stored() { return UserSettings::instance().getEmailForUpdates(); }

    static juce::String statusOf (const EmailSignupCallout& callout) { return callout.getStatusLabel().getText(); }

    static juce::uint32 statusColourOf (const EmailSignupCallout& callout)
    {
        return callout.getStatusLabel().findColour (juce::Label::textColourId).getARGB();
    }
};
} // namespace

TEST_F (EmailCallout, SavesOnlyAddressesOfTheBasicForm)
{
    struct Case
    {
        juce::String typed;
        const char* storedAs; ///< null: rejected
    };

    const Case cases[] = {
        { "name@example.com", "name@example.com" },
        { "  Name@Example.COM  ", "name@example.com" },
        { "first.last+tag@sub.example.org", "first.last+tag@sub.example.org" },
        { "a@b.co", "a@b.co" },
        { juce::String::fromUTF8 ("j\xc3\xbcrgen@example.de"), "j\xc3\xbcrgen@example.de" },
        { "", nullptr },
        { "   ", nullptr },
        { "nameexample.com", nullptr },
        { "@example.com", nullptr },
        { "a@b@example.com", nullptr },
        { "name@example", nullptr },
        { "name@.com", nullptr },
        { "name@example.", nullptr },
        { "na me@example.com", nullptr },
        { "name@exa\tmple.com", nullptr },
        { "name@exa\rmple.com", nullptr },
        { "name\x01@example.com", nullptr },
        { "name@exam\x7fple.com", nullptr },
        { juce::String::fromUTF8 ("name@exam\xc2\x85ple.com"), nullptr }, // a control character beyond ASCII
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("'" + c.typed.toStdString() + "'");
        ASSERT_TRUE (UserSettings::instance().setEmailForUpdates ("before@example.com").wasOk());

        EmailSignupCallout callout;
        callout.getAddressField().setText (c.typed);
        click (callout.getSaveButton());

        if (c.storedAs != nullptr)
        {
            EXPECT_EQ (statusOf (callout), "Saved");
            EXPECT_EQ (statusColourOf (callout), ostrel::palette::statusSaved);
            EXPECT_EQ (stored(), juce::String::fromUTF8 (c.storedAs));
        }
        else
        {
            EXPECT_EQ (statusOf (callout), "Invalid email");
            EXPECT_EQ (statusColourOf (callout), ostrel::palette::statusError);
            EXPECT_EQ (stored(), "before@example.com");
        }

        // The field keeps what was typed.
        EXPECT_EQ (callout.getAddressField().getText(), c.typed);
    }
}

TEST_F (EmailCallout, ReopensWithTheStoredAddressAndSavesOnReturn)
{
    {
        EmailSignupCallout callout;
        EXPECT_TRUE (callout.getAddressField().isEmpty());
        EXPECT_TRUE (statusOf (callout).isEmpty());
        EXPECT_EQ (callout.getWidth(), 340);
        EXPECT_EQ (callout.getHeight(), 150);

        callout.getAddressField().setText ("  Someone@Example.ORG");
        EXPECT_TRUE (callout.getAddressField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        ostrel::test::dispatchPendingMessages();
        EXPECT_EQ (statusOf (callout), "Saved");
    }

    {
        EmailSignupCallout callout;
        EXPECT_EQ (callout.getAddressField().getText(), "someone@example.org");

        click (callout.getClearButton());
        EXPECT_EQ (statusOf (callout), "Cleared");
        EXPECT_EQ (statusColourOf (callout), ostrel::palette::calloutDimText);
        EXPECT_TRUE (callout.getAddressField().isEmpty());
    }

    EmailSignupCallout callout;
    EXPECT_TRUE (callout.getAddressField().isEmpty());
}

TEST_F (EmailCallout, TakesAndStoresAtMost128Characters)
{
    EmailSignupCallout callout;
    auto& field = callout.getAddressField();

    // Typing or pasting stops at 128 characters.
    field.insertTextAtCaret (juce::String::repeatedString ("a", 200));
    EXPECT_EQ (field.getText().length(), EmailSignupCallout::maxAddressLength);

    const auto domain = juce::String ("@example.com");
    const auto longest = juce::String::repeatedString ("a", 128 - domain.length()) + domain;
    field.setText (longest);
    click (callout.getSaveButton());
    EXPECT_EQ (statusOf (callout), "Saved");
    EXPECT_EQ (stored(), longest);

    // Text that got past the field some other way is still refused.
    field.setText ("b" + longest);
    click (callout.getSaveButton());
    EXPECT_EQ (statusOf (callout), "Invalid email");
    EXPECT_EQ (stored(), longest);
}

TEST_F (EmailCallout, SaysSoWhenTheSettingsFileCannotBeWritten)
{
    // A folder where the settings file should be: nothing can be written there, not even by root.
    const auto file = UserSettings::instance().getSettingsFile();
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.createDirectory());

    EmailSignupCallout callout;
    callout.getAddressField().setText ("someone@example.org");
    click (callout.getSaveButton());
    EXPECT_EQ (statusOf (callout), "Could not save");
    EXPECT_EQ (statusColourOf (callout), ostrel::palette::statusError);

    click (callout.getClearButton());
    EXPECT_EQ (statusOf (callout), "Could not clear");
    EXPECT_EQ (callout.getAddressField().getText(), "someone@example.org");

    ASSERT_TRUE (file.deleteRecursively());
    click (callout.getSaveButton());
    EXPECT_EQ (statusOf (callout), "Saved");
    EXPECT_TRUE (file.existsAsFile());
}

TEST_F (EmailCallout, IsLaidOutForTheWindowsScale)
{
    for (const auto factor : { 0.5f, 1.0f, 2.0f })
    {
        EmailSignupCallout callout ({ factor });
        EXPECT_EQ (callout.getWidth(), juce::roundToInt (340 * factor));
        EXPECT_EQ (callout.getHeight(), juce::roundToInt (150 * factor));
        EXPECT_EQ (callout.getSaveButton().getBounds(), juce::Rectangle<float> (12, 102, 80, 28).transformedBy (juce::AffineTransform::scale (factor)).toNearestInt());

        for (auto* child : callout.getChildren())
            EXPECT_TRUE (callout.getLocalBounds().contains (child->getBounds())) << factor;
    }
}
