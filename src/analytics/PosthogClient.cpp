#include "analytics/PosthogClient.h"

#include "persistence/UserFile.h"
#include "services/JsonPost.h"
#include "services/PersonalData.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
// The ids this writes have 32 characters; anything much longer is damage, not an id.
constexpr int maxStoredIdLength = 64;

juce::PropertiesFile::Options anonymousIdOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Korvane";
    options.filenameSuffix = "settings";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

juce::String getOrCreateAnonymousUserId()
{
    juce::PropertiesFile file (ostrel::UserFile::checkedPropertiesFile (PosthogClient::anonymousIdFile(), ostrel::UserFile::maxSettingsBytes), anonymousIdOptions());

    // Without a file to keep it in (a damaged one that could not be moved aside) the id lasts this run.
    if (const auto stored = file.getValue ("posthogDistinctId").trim(); stored.isNotEmpty() && stored.length() <= maxStoredIdLength)
        return stored;

    const auto id = juce::Uuid().toString();
    file.setValue ("posthogDistinctId", id);
    file.saveIfNeeded();
    return id;
}

juce::String getIsoTimestampUtc()
{
    return juce::Time::getCurrentTime().toISO8601 (true);
}
} // namespace

PosthogClient::PosthogClient (juce::String key, juce::String endpointToUse)
    : apiKey (std::move (key))
    , endpoint (std::move (endpointToUse))
    , distinctId (apiKey.isNotEmpty() ? getOrCreateAnonymousUserId() : juce::String())
{
}

juce::File PosthogClient::anonymousIdFile()
{
    return anonymousIdOptions().getDefaultFile();
}

juce::String PosthogClient::makeEventBody (const juce::String& eventName, const juce::NamedValueSet& properties) const
{
    using ostrel::PersonalData;

    auto* props = new juce::DynamicObject();
    props->setProperty ("distinct_id", distinctId);

    for (const auto& property : properties)
        props->setProperty (property.name, property.value.isString() ? juce::var (PersonalData::blankControlCharacters (property.value.toString()))
                                                                     : property.value);

    auto* event = new juce::DynamicObject();
    event->setProperty ("api_key", PersonalData::blankControlCharacters (apiKey));
    event->setProperty ("event", PersonalData::blankControlCharacters (eventName));
    event->setProperty ("properties", juce::var (props));
    event->setProperty ("timestamp", getIsoTimestampUtc());
    return juce::JSON::toString (juce::var (event), false, 15);
}

void PosthogClient::sendEvent (const juce::String& eventName, const juce::NamedValueSet& properties, ostrel::RequestCanceller* canceller) const
{
    if (eventName.isEmpty() || apiKey.isEmpty())
        return;

    const auto response = ostrel::JsonPost::send (endpoint, makeEventBody (eventName, properties), connectionTimeoutMs, canceller);

    // Neither the key nor the body is logged.
    if (! response.connected)
        juce::Logger::outputDebugString ("PostHog: failed to create input stream");
    else
        juce::Logger::outputDebugString ("PostHog: " + eventName + " answered HTTP " + juce::String (response.status));
}
