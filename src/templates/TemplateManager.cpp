#include "templates/TemplateManager.h"

#include "persistence/SafeParse.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace ostrel::templatev
{
namespace
{
bool isAsciiDigit (char c)
{
    return c >= '0' && c <= '9';
}
bool isLowerAlnum (char c)
{
    return (c >= 'a' && c <= 'z') || isAsciiDigit (c);
}
bool isHexDigit (char c)
{
    return isAsciiDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The three patterns below are matched by hand rather than with std::regex: its backtracking
// recurses per character, so a long enough id in a template file would overflow the stack.

// ^[a-z0-9]+(-[a-z0-9]+)*$
bool isKebabCase (const std::string& s)
{
    if (s.empty() || s.front() == '-' || s.back() == '-')
        return false;

    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] == '-')
        {
            if (s[i - 1] == '-')
                return false;
        }
        else if (! isLowerAlnum (s[i]))
        {
            return false;
        }
    }

    return true;
}

// ^\d+\.\d+\.\d+$
bool isValidSemver (const std::string& s)
{
    int groups = 0;
    size_t i = 0;

    for (;;)
    {
        const auto groupStart = i;

        while (i < s.size() && isAsciiDigit (s[i]))
            ++i;

        if (i == groupStart)
            return false;

        if (++groups == 3)
            return i == s.size();

        if (i == s.size() || s[i] != '.')
            return false;

        ++i;
    }
}

// ^#([0-9A-Fa-f]{6})$
bool isValidHexColor (const std::string& s)
{
    return s.size() == 7 && s[0] == '#' && std::all_of (s.begin() + 1, s.end(), isHexDigit);
}

bool isNumber (const juce::var& v)
{
    return v.isDouble() || v.isInt();
}

std::string text (const juce::var& v)
{
    return v.toString().toStdString();
}

// juce::var converts a double to int with a plain cast, which is undefined outside the int range.
int toIntSaturating (const juce::var& v)
{
    if (! v.isDouble())
        return static_cast<int> (v);

    const auto d = static_cast<double> (v);

    if (std::isnan (d))
        return 0;

    return static_cast<int> (std::clamp (d, static_cast<double> (std::numeric_limits<int>::lowest()), static_cast<double> (std::numeric_limits<int>::max())));
}

// A decimal integer after optional leading blanks, read up to the first non-digit;
// nothing when there is no digit or the value does not fit an int.
std::optional<int> leadingDecimal (const juce::String& part)
{
    const auto isDigitChar = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
    auto p = part.getCharPointer().findEndOfWhitespace();

    if (! isDigitChar (*p))
        return std::nullopt;

    int64_t value = 0;

    for (; isDigitChar (*p); ++p)
    {
        value = value * 10 + (*p - '0');

        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }

    return static_cast<int> (value);
}

// Unreadable parts keep the default 4/4 rather than rejecting the whole template.
std::pair<int, int> parseTimeSig (const juce::String& timeSig)
{
    const auto slash = timeSig.indexOfChar ('/');

    if (slash < 0)
        return { 4, 4 };

    const auto numerator = leadingDecimal (timeSig.substring (0, slash));
    const auto denominator = leadingDecimal (timeSig.substring (slash + 1));

    if (! numerator || ! denominator)
        return { 4, 4 };

    return { *numerator, *denominator };
}

Template buildTemplate (const juce::DynamicObject& doc)
{
    Template t;
    t.templateId = text (doc.getProperty ("template_id"));
    t.name = text (doc.getProperty ("name"));
    t.version = text (doc.getProperty ("version"));

    if (doc.hasProperty ("genre"))
        t.genre = text (doc.getProperty ("genre"));

    t.bpmRef = doc.getProperty ("bpm_ref");

    if (doc.hasProperty ("time_sig"))
        t.timeSig = parseTimeSig (doc.getProperty ("time_sig").toString());

    if (doc.hasProperty ("swing"))
        t.swing = doc.getProperty ("swing");

    if (const auto* items = doc.getProperty ("sections").getArray())
        for (const auto& item : *items)
            if (const auto* section = item.getDynamicObject())
                t.sections.push_back ({ text (section->getProperty ("label")),
                                        toIntSaturating (section->getProperty ("bars")),
                                        text (section->getProperty ("role")) });

    t.label = text (doc.getProperty ("label"));
    t.bars = toIntSaturating (doc.getProperty ("bars"));

    if (const auto* visual = doc.getProperty ("visual").getDynamicObject())
    {
        Visual v;

        if (visual->hasProperty ("color"))
            v.color = text (visual->getProperty ("color"));

        if (visual->hasProperty ("text"))
            v.text = text (visual->getProperty ("text"));

        t.visual = v;
    }

    if (auto* roles = doc.getProperty ("role_expectations").getDynamicObject())
        for (const auto& role : roles->getProperties())
            t.roleExpectations[role.name.toString().toStdString()] = text (role.value);

    if (const auto* values = doc.getProperty ("energy_profile").getArray())
        for (const auto& value : *values)
            t.energyProfile.push_back (value);

    if (const auto* items = doc.getProperty ("markers_optional").getArray())
        for (const auto& item : *items)
            if (const auto* marker = item.getDynamicObject())
                t.markers.push_back ({ text (marker->getProperty ("name")),
                                       toIntSaturating (marker->getProperty ("bar_offset")) });

    if (doc.hasProperty ("notes"))
        t.notes = text (doc.getProperty ("notes"));

    return t;
}
} // namespace

ValidationResult TemplateManager::validateTemplateDocument (const std::string& documentText)
{
    ValidationResult result;

    const auto addError = [&result] (std::string path, std::string message) {
        result.errors.push_back ({ std::move (path), std::move (message) });
    };

    // Checked before it becomes a juce::String: ill-formed UTF-8 can overrun the framework's copy.
    const auto readable = documentText.size() < static_cast<size_t> (std::numeric_limits<int>::max()) && SafeParse::isValidUtf8 (documentText.data(), documentText.size());
    const auto json = readable ? SafeParse::parseJson (juce::String::fromUTF8 (documentText.data(), static_cast<int> (documentText.size())))
                               : juce::var();
    const auto* doc = json.getDynamicObject();

    if (doc == nullptr)
    {
        addError ("json", "parse error or not object");
        result.ok = false;
        return result;
    }

    for (const auto* key : { "template_id", "name", "version", "bpm_ref", "bars" })
        if (! doc->hasProperty (key))
            addError (key, "missing");

    if (! result.errors.empty())
    {
        result.ok = false;
        return result;
    }

    const auto& templateId = doc->getProperty ("template_id");

    if (! templateId.isString())
        addError ("template_id", "must be string");
    else if (! isKebabCase (text (templateId)))
        addError ("template_id", "must be kebab-case");

    if (! doc->getProperty ("name").isString())
        addError ("name", "must be string");

    const auto& version = doc->getProperty ("version");

    if (! version.isString() || ! isValidSemver (text (version)))
        addError ("version", "must be semver X.Y.Z");

    if (! isNumber (doc->getProperty ("bpm_ref")))
        addError ("bpm_ref", "must be number");

    const auto& bars = doc->getProperty ("bars");

    if (! bars.isInt())
        addError ("bars", "must be integer");
    else if (static_cast<int> (bars) < 1)
        addError ("bars", "must be >= 1");

    const auto totalBars = toIntSaturating (bars);

    if (doc->hasProperty ("energy_profile"))
    {
        if (const auto* values = doc->getProperty ("energy_profile").getArray())
        {
            if (values->size() != totalBars)
                addError ("energy_profile", "length must equal bars");

            for (const auto& value : *values)
            {
                if (! isNumber (value))
                {
                    addError ("energy_profile", "values must be numeric");
                    break;
                }

                if (const auto d = static_cast<double> (value); d < 0.0 || d > 1.0)
                {
                    addError ("energy_profile", "values must be in [0,1]");
                    break;
                }
            }
        }
        else
        {
            addError ("energy_profile", "must be array");
        }
    }

    if (const auto* visual = doc->getProperty ("visual").getDynamicObject())
        if (visual->hasProperty ("color") && ! isValidHexColor (text (visual->getProperty ("color"))))
            addError ("visual.color", "must be hex #RRGGBB");

    if (doc->hasProperty ("sections"))
    {
        if (const auto* items = doc->getProperty ("sections").getArray())
        {
            // 64-bit: section lengths are 32-bit each and their sum may not be.
            int64_t sum = 0;

            for (const auto& item : *items)
            {
                const auto* section = item.getDynamicObject();

                if (section == nullptr)
                {
                    addError ("sections", "items must be object");
                    break;
                }

                if (! section->getProperty ("label").isString())
                    addError ("sections.label", "missing or not string");

                if (const auto& sectionBars = section->getProperty ("bars"); sectionBars.isInt())
                    sum += static_cast<int> (sectionBars);
                else
                    addError ("sections.bars", "missing or not integer");
            }

            if (totalBars != sum)
                addError ("bars", "total bars must equal sum of section bars");
        }
        else
        {
            addError ("sections", "must be array");
        }
    }

    result.ok = result.errors.empty();
    return result;
}

void TemplateManager::loadFromFolder (const std::string& folderPath)
{
    templates.clear();
    index.clear();

    if (folderPath.empty())
        return;

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (folderPath.data(), static_cast<int> (folderPath.size())));

    if (! folder.isDirectory())
        return;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();

        if (file.getFileExtension() != ".json")
            continue;

        juce::FileInputStream in (file);

        if (! in.openedOk())
            continue;

        const auto documentText = in.readEntireStreamAsString();
        const auto validation = validateTemplateDocument (documentText.toStdString());

        if (! validation.ok)
        {
            for (const auto& error : validation.errors)
                juce::Logger::outputDebugString ("Template load error (" + file.getFileName() + "): " + juce::String (error.path) + ": " + juce::String (error.message));
            continue;
        }

        const auto json = SafeParse::parseJson (documentText);
        const auto* doc = json.getDynamicObject();

        if (doc == nullptr)
            continue;

        auto t = buildTemplate (*doc);

        if (templates.count (t.templateId) != 0)
            continue;

        indexTemplate (t);
        templates.emplace (t.templateId, std::move (t));
    }
}

void TemplateManager::indexTemplate (const Template& t)
{
    index.emplace (t.templateId, TemplateIndexEntry { t.templateId, t.name, t.version, t.genre, t.bars, static_cast<int> (t.sections.size()) });
}

std::vector<TemplateIndexEntry> TemplateManager::listTemplates() const
{
    std::vector<TemplateIndexEntry> entries;
    entries.reserve (index.size());

    for (const auto& [id, entry] : index)
        entries.push_back (entry);

    std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b) { return std::tie (a.name, a.version) < std::tie (b.name, b.version); });

    return entries;
}

std::optional<Template> TemplateManager::getTemplateById (const std::string& templateId) const
{
    if (const auto it = templates.find (templateId); it != templates.end())
        return it->second;

    return std::nullopt;
}

int TemplateManager::getTotalBars (const std::string& templateId) const
{
    const auto it = templates.find (templateId);
    return it != templates.end() ? it->second.bars : 0;
}

std::vector<Section> TemplateManager::getSections (const std::string& templateId) const
{
    const auto it = templates.find (templateId);
    return it != templates.end() ? it->second.sections : std::vector<Section> {};
}

bool TemplateManager::hasEnergyProfile (const std::string& templateId) const
{
    const auto it = templates.find (templateId);
    return it != templates.end() && ! it->second.energyProfile.empty();
}

TemplateManager::GridCacheEntry& TemplateManager::findOrCreateCacheEntry (const grid::GridParams& params)
{
    for (auto& entry : gridCache)
        if (entry.params.equals (params))
            return entry;

    gridCache.push_back ({ params, std::make_shared<grid::Grid> (params), {} });
    return gridCache.back();
}

const std::vector<grid::Grid::BarRange>& TemplateManager::getBarSampleLUT (const grid::GridParams& params)
{
    return findOrCreateCacheEntry (params).grid->getBarLUT();
}

std::vector<grid::ScaledSection> TemplateManager::getScaledSections (const std::string& templateId, const grid::GridParams& params)
{
    const auto it = templates.find (templateId);

    if (it == templates.end())
        return {};

    auto& entry = findOrCreateCacheEntry (params);

    if (const auto cached = entry.scaled.find (templateId); cached != entry.scaled.end())
        return cached->second;

    const auto& t = it->second;
    const auto colour = t.visual ? t.visual->color : std::nullopt;
    std::vector<std::pair<std::string, int>> pairs;
    std::vector<std::optional<std::string>> colours;

    for (const auto& section : t.sections)
    {
        pairs.emplace_back (section.label, section.bars);
        colours.push_back (colour);
    }

    auto scaled = entry.grid->scaleTemplateSections (pairs, params, colours);
    entry.scaled[templateId] = scaled;
    return scaled;
}

} // namespace ostrel::templatev
