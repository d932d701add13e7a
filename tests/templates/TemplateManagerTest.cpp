#include "templates/TemplateManager.h"

#include "TestSupport.h"
#include "support/FuzzInput.h"

#include <gtest/gtest.h>

#include <set>

namespace ostrel::templatev
{
namespace
{
using Errors = std::vector<std::pair<std::string, std::string>>;

constexpr auto baseDocument = R"({"template_id": "pop-song", "name": "Pop", "version": "1.0.0", "bpm_ref": 120, "bars": 12,
                                  "sections": [{"label": "Verse", "bars": 4}, {"label": "Chorus", "bars": 8}]})";

// The base document with some keys replaced (value given as JSON text) and some removed.
std::string documentWith (std::initializer_list<std::pair<const char*, const char*>> replaced,
                          std::initializer_list<const char*> removed = {})
{
    auto doc = juce::JSON::parse (juce::String (baseDocument));

    for (const auto& [key, value] : replaced)
        doc.getDynamicObject()->setProperty (key, juce::JSON::fromString (value));

    for (const auto* key : removed)
        doc.getDynamicObject()->removeProperty (key);

    return juce::JSON::toString (doc, true).toStdString();
}

Errors errorsOf (const std::string& document)
{
    const auto result = TemplateManager::validateTemplateDocument (document);
    Errors errors;

    for (const auto& e : result.errors)
        errors.emplace_back (e.path, e.message);

    EXPECT_EQ (result.ok, errors.empty()) << document;
    return errors;
}

std::string templateJson (const std::string& id, const std::string& name, const std::string& version)
{
    return R"({"template_id": ")" + id + R"(", "name": ")" + name + R"(", "version": ")" + version + R"(", "bpm_ref": 128, "bars": 4})";
}

TEST (TemplateValidationTest, EveryRuleReportsItsPathAndMessage)
{
    struct Case
    {
        std::string document;
        Errors expected;
    };

    const Case cases[] = {
        { documentWith ({}), {} },
        // Missing keys stop the checks, even when other keys are wrong too.
        { documentWith ({ { "name", "5" } }, { "bars" }), { { "bars", "missing" } } },
        { documentWith ({}, { "bars", "bpm_ref", "version", "name", "template_id" }),
          { { "template_id", "missing" }, { "name", "missing" }, { "version", "missing" }, { "bpm_ref", "missing" }, { "bars", "missing" } } },
        // template_id
        { documentWith ({ { "template_id", R"("intro-drop-2")" } }), {} },
        { documentWith ({ { "template_id", R"("Intro-Drop")" } }), { { "template_id", "must be kebab-case" } } },
        { documentWith ({ { "template_id", R"("intro--drop")" } }), { { "template_id", "must be kebab-case" } } },
        { documentWith ({ { "template_id", R"("-intro")" } }), { { "template_id", "must be kebab-case" } } },
        { documentWith ({ { "template_id", R"("intro-")" } }), { { "template_id", "must be kebab-case" } } },
        { documentWith ({ { "template_id", R"("")" } }), { { "template_id", "must be kebab-case" } } },
        { documentWith ({ { "template_id", R"("intro drop")" } }), { { "template_id", "must be kebab-case" } } },
        { documentWith ({ { "template_id", "7" } }), { { "template_id", "must be string" } } },
        // name
        { documentWith ({ { "name", "null" } }), { { "name", "must be string" } } },
        // version
        { documentWith ({ { "version", R"("10.20.30")" } }), {} },
        { documentWith ({ { "version", R"("1.2")" } }), { { "version", "must be semver X.Y.Z" } } },
        { documentWith ({ { "version", R"("v1.2.3")" } }), { { "version", "must be semver X.Y.Z" } } },
        { documentWith ({ { "version", R"("1.2.3 ")" } }), { { "version", "must be semver X.Y.Z" } } },
        { documentWith ({ { "version", R"("1..3")" } }), { { "version", "must be semver X.Y.Z" } } },
        { documentWith ({ { "version", R"("1.2.3.4")" } }), { { "version", "must be semver X.Y.Z" } } },
        { documentWith ({ { "version", "1.2" } }), { { "version", "must be semver X.Y.Z" } } },
        // bpm_ref: any double or 32-bit integer, sign and size unchecked
        { documentWith ({ { "bpm_ref", "-5" } }), {} },
        { documentWith ({ { "bpm_ref", "120.5" } }), {} },
        { documentWith ({ { "bpm_ref", R"("120")" } }), { { "bpm_ref", "must be number" } } },
        { documentWith ({ { "bpm_ref", "12345678901234" } }), { { "bpm_ref", "must be number" } } },
        { documentWith ({ { "bpm_ref", "true" } }), { { "bpm_ref", "must be number" } } },
        // bars
        { documentWith ({ { "bars", "0" } }, { "sections" }), { { "bars", "must be >= 1" } } },
        { documentWith ({ { "bars", "-3" } }, { "sections" }), { { "bars", "must be >= 1" } } },
        { documentWith ({ { "bars", "8.5" } }, { "sections" }), { { "bars", "must be integer" } } },
        { documentWith ({ { "bars", R"("8")" } }, { "sections" }), { { "bars", "must be integer" } } },
        { documentWith ({ { "bars", "1e300" } }, { "sections" }), { { "bars", "must be integer" } } },
        // energy_profile
        { documentWith ({ { "bars", "4" }, { "energy_profile", "[0, 0.5, 1, 0.25]" } }, { "sections" }), {} },
        { documentWith ({ { "bars", "8" }, { "energy_profile", "[0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6]" } }, { "sections" }),
          { { "energy_profile", "length must equal bars" } } },
        { documentWith ({ { "bars", "8" }, { "energy_profile", "[0, 1.2, 0.2, -1, 0.4, 0.5, 0.6]" } }, { "sections" }),
          { { "energy_profile", "length must equal bars" }, { "energy_profile", "values must be in [0,1]" } } },
        { documentWith ({ { "bars", "2" }, { "energy_profile", R"(["loud", 1.5])" } }, { "sections" }),
          { { "energy_profile", "values must be numeric" } } },
        { documentWith ({ { "bars", "2" }, { "energy_profile", R"([0.5, null])" } }, { "sections" }),
          { { "energy_profile", "values must be numeric" } } },
        { documentWith ({ { "energy_profile", R"("rising")" } }), { { "energy_profile", "must be array" } } },
        // visual
        { documentWith ({ { "visual", R"({"color": "#a1B2c3", "text": "x"})" } }), {} },
        { documentWith ({ { "visual", R"("red")" } }), {} },
        { documentWith ({ { "visual", R"({"text": "no colour"})" } }), {} },
        { documentWith ({ { "visual", R"({"color": "#12345G"})" } }), { { "visual.color", "must be hex #RRGGBB" } } },
        { documentWith ({ { "visual", R"({"color": "#abc"})" } }), { { "visual.color", "must be hex #RRGGBB" } } },
        { documentWith ({ { "visual", R"({"color": "a1b2c3d"})" } }), { { "visual.color", "must be hex #RRGGBB" } } },
        // sections
        { documentWith ({ { "bars", "16" } }), { { "bars", "total bars must equal sum of section bars" } } },
        { documentWith ({ { "sections", R"("verse")" } }), { { "sections", "must be array" } } },
        { documentWith ({ { "sections", R"([1, {"label": "A", "bars": 12}])" } }),
          { { "sections", "items must be object" }, { "bars", "total bars must equal sum of section bars" } } },
        { documentWith ({ { "sections", R"([{"bars": 4}, {"label": "C", "bars": 8}])" } }),
          { { "sections.label", "missing or not string" } } },
        { documentWith ({ { "sections", R"([{"label": "A", "bars": "4"}, {"label": 3, "bars": 8}])" } }),
          { { "sections.bars", "missing or not integer" }, { "sections.label", "missing or not string" }, { "bars", "total bars must equal sum of section bars" } } },
        { documentWith ({ { "bars", "1" }, { "sections", R"([{"label": "A", "bars": 2147483647}, {"label": "B", "bars": 2147483647}])" } }),
          { { "bars", "total bars must equal sum of section bars" } } },
        // not a template document at all
        { "", { { "json", "parse error or not object" } } },
        { "template", { { "json", "parse error or not object" } } },
        { R"([{"template_id": "a"}])", { { "json", "parse error or not object" } } },
        { R"({"template_id": "a", )", { { "json", "parse error or not object" } } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (errorsOf (c.document), c.expected) << c.document;
}

class TemplateManagerTest : public ::testing::Test
{
protected:
    void write (const juce::String& name, const std::string& text) const
    {
        ASSERT_TRUE (temp.file (name).replaceWithText (juce::String::fromUTF8 (text.c_str())));
    }

    void load() { manager.loadFromFolder (temp.get().getFullPathName().toStdString()); }

    test::TempFolder temp;
    TemplateManager manager;
};

TEST_F (TemplateManagerTest, LoadsOnlyValidLowerCaseJsonFiles)
{
    write ("a.json", templateJson ("a", "A", "1.0.0"));
    write ("b.JSON", templateJson ("b", "B", "1.0.0"));
    write ("c.txt", templateJson ("c", "C", "1.0.0"));
    write ("d.json", "{ not json");
    write ("e.json", documentWith ({ { "template_id", R"("Bad-Id")" } }));
    write ("f.json", "[]");
    ASSERT_TRUE (temp.file ("g.json").createDirectory().wasOk());

    load();

    const auto list = manager.listTemplates();
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].templateId, "a");
}

TEST_F (TemplateManagerTest, DuplicateIdsKeepOneSilently)
{
    write ("one.json", templateJson ("same", "First", "1.0.0"));
    write ("two.json", templateJson ("same", "Second", "1.0.0"));

    load();

    const auto list = manager.listTemplates();
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].templateId, "same");
    EXPECT_EQ (manager.getTemplateById ("same")->name, list[0].name);
}

TEST_F (TemplateManagerTest, ListsByNameThenVersionBytewise)
{
    write ("1.json", templateJson ("pop-two", "Pop", "2.0.0"));
    write ("2.json", templateJson ("pop-ten", "Pop", "10.0.0"));
    write ("3.json", templateJson ("edm", "EDM", "1.0.0"));

    load();

    std::vector<std::string> order;

    for (const auto& entry : manager.listTemplates())
        order.push_back (entry.name + " " + entry.version);

    EXPECT_EQ (order, (std::vector<std::string> { "EDM 1.0.0", "Pop 10.0.0", "Pop 2.0.0" }));
}

TEST_F (TemplateManagerTest, MissingOrUnusableFolderLoadsNothing)
{
    write ("a.json", templateJson ("a", "A", "1.0.0"));
    load();
    ASSERT_EQ (manager.listTemplates().size(), 1u);

    for (const auto& path : { temp.file ("missing/deeper").getFullPathName().toStdString(),
                              temp.file ("a.json").getFullPathName().toStdString(),
                              std::string() })
    {
        manager.loadFromFolder (path);
        EXPECT_TRUE (manager.listTemplates().empty()) << path;
    }
}

TEST_F (TemplateManagerTest, BuildsEveryFieldOfATemplate)
{
    write ("full.json", R"({"template_id": "full", "name": "Full", "version": "2.1.0", "bpm_ref": 124.5, "bars": 4,
        "genre": "house", "time_sig": "6/8", "swing": 0.25, "label": "Club", "notes": "try it",
        "sections": [{"label": "Intro", "bars": 1, "role": "build"}, {"label": "Drop", "bars": 3}],
        "visual": {"color": "#10A0ff", "text": "neon"},
        "role_expectations": {"kick": "four on the floor", "bass": 2},
        "energy_profile": [0.1, 0.5, 1, 0],
        "markers_optional": [{"name": "Cue", "bar_offset": 2}, 7, {"bar_offset": 1e30}, {}]})");

    load();

    const auto t = manager.getTemplateById ("full");
    ASSERT_TRUE (t.has_value());
    EXPECT_EQ (t->name, "Full");
    EXPECT_EQ (t->version, "2.1.0");
    EXPECT_EQ (t->genre, std::optional<std::string> ("house"));
    EXPECT_EQ (t->bpmRef, 124.5);
    EXPECT_EQ (t->timeSig, std::make_pair (6, 8));
    EXPECT_EQ (t->swing, 0.25);
    EXPECT_EQ (t->label, "Club");
    EXPECT_EQ (t->notes, std::optional<std::string> ("try it"));
    EXPECT_EQ (t->bars, 4);

    ASSERT_EQ (t->sections.size(), 2u);
    EXPECT_EQ (t->sections[0].label, "Intro");
    EXPECT_EQ (t->sections[0].role, "build");
    EXPECT_EQ (t->sections[1].bars, 3);
    EXPECT_EQ (t->sections[1].role, "");

    ASSERT_TRUE (t->visual.has_value());
    EXPECT_EQ (t->visual->color, std::optional<std::string> ("#10A0ff"));
    EXPECT_EQ (t->visual->text, std::optional<std::string> ("neon"));

    EXPECT_EQ (t->roleExpectations, (std::map<std::string, std::string> { { "bass", "2" }, { "kick", "four on the floor" } }));
    EXPECT_EQ (t->energyProfile, (std::vector<double> { 0.1, 0.5, 1.0, 0.0 }));

    ASSERT_EQ (t->markers.size(), 3u);
    EXPECT_EQ (t->markers[0].name, "Cue");
    EXPECT_EQ (t->markers[0].barOffset, 2);
    EXPECT_EQ (t->markers[1].barOffset, std::numeric_limits<int>::max());
    EXPECT_EQ (t->markers[2].name, "");
    EXPECT_EQ (t->markers[2].barOffset, 0);

    EXPECT_EQ (manager.getTotalBars ("full"), 4);
    EXPECT_EQ (manager.getSections ("full").size(), 2u);
    EXPECT_TRUE (manager.hasEnergyProfile ("full"));

    const auto entry = manager.listTemplates().at (0);
    EXPECT_EQ (entry.genre, std::optional<std::string> ("house"));
    EXPECT_EQ (entry.bars, 4);
    EXPECT_EQ (entry.sectionCount, 2);
}

TEST_F (TemplateManagerTest, OptionalFieldsDefaultWhenAbsent)
{
    write ("min.json", templateJson ("min", "Min", "0.0.1"));
    load();

    const auto t = manager.getTemplateById ("min");
    ASSERT_TRUE (t.has_value());
    EXPECT_FALSE (t->genre.has_value());
    EXPECT_FALSE (t->visual.has_value());
    EXPECT_FALSE (t->notes.has_value());
    EXPECT_EQ (t->timeSig, std::make_pair (4, 4));
    EXPECT_EQ (t->swing, 0.0);
    EXPECT_TRUE (t->sections.empty());
    EXPECT_FALSE (manager.hasEnergyProfile ("min"));
}

TEST_F (TemplateManagerTest, TimeSignaturesThatDoNotReadKeepFourFour)
{
    const std::pair<const char*, std::pair<int, int>> cases[] = {
        { "3/4", { 3, 4 } },
        { " 7 / 8", { 7, 8 } },
        { "5x/8y", { 5, 8 } },
        { "12/8/4", { 12, 8 } },
        { "x/4", { 4, 4 } },
        { "3/", { 4, 4 } },
        { "-3/4", { 4, 4 } },
        { "34", { 4, 4 } },
        { "99999999999/4", { 4, 4 } },
    };

    int n = 0;

    for (const auto& [text, expected] : cases)
    {
        const auto id = "t" + std::to_string (n++);
        auto doc = juce::JSON::parse (juce::String (templateJson (id, "T", "1.0.0")));
        doc.getDynamicObject()->setProperty ("time_sig", text);
        write (juce::String (id) + ".json", juce::JSON::toString (doc).toStdString());
    }

    load();
    n = 0;

    for (const auto& [text, expected] : cases)
    {
        const auto t = manager.getTemplateById ("t" + std::to_string (n++));
        ASSERT_TRUE (t.has_value()) << text;
        EXPECT_EQ (t->timeSig, expected) << text;
    }
}

TEST_F (TemplateManagerTest, UnknownIdsGiveEmptyAnswers)
{
    load();
    EXPECT_FALSE (manager.getTemplateById ("nope").has_value());
    EXPECT_EQ (manager.getTotalBars ("nope"), 0);
    EXPECT_TRUE (manager.getSections ("nope").empty());
    EXPECT_FALSE (manager.hasEnergyProfile ("nope"));
    EXPECT_TRUE (manager.getScaledSections ("nope", {}).empty());
}

TEST_F (TemplateManagerTest, ScaledSectionsUseTheTemplateColourAndTheCache)
{
    write ("pop.json", documentWith ({ { "visual", R"({"color": "#336699"})" } }));
    load();

    grid::GridParams params;
    params.totalSamples = 48000 * 60;

    const auto sections = manager.getScaledSections ("pop-song", params);
    ASSERT_EQ (sections.size(), 2u);
    EXPECT_EQ (sections[0].label, "Verse");
    EXPECT_EQ (sections[0].endSample, 4 * 96000);
    EXPECT_EQ (sections[1].startBar, 5);
    EXPECT_EQ (sections[1].colour, std::optional<std::string> ("#336699"));

    EXPECT_EQ (manager.getBarSampleLUT (params), grid::Grid (params).getBarLUT());
    EXPECT_EQ (&manager.getBarSampleLUT (params), &manager.getBarSampleLUT (params));

    // After a reload the earlier layout for the same parameters is still served from the cache.
    write ("pop.json", documentWith ({ { "bars", "4" }, { "sections", R"([{"label": "Only", "bars": 4}])" } }));
    load();
    ASSERT_EQ (manager.getSections ("pop-song").size(), 1u);
    EXPECT_EQ (manager.getScaledSections ("pop-song", params).size(), 2u);

    params.bpm = 60.0;
    EXPECT_EQ (manager.getScaledSections ("pop-song", params).size(), 1u);
}

// The source tree's templates folder, found upwards from the test binary (the build tree lives inside it).
juce::File shippedTemplatesFolder()
{
    for (auto dir = juce::File::getSpecialLocation (juce::File::currentExecutableFile); ! dir.isRoot(); dir = dir.getParentDirectory())
        if (dir.getChildFile ("src").isDirectory() && dir.getChildFile ("Resources/templates").isDirectory())
            return dir.getChildFile ("Resources/templates");

    return {};
}

TEST (ShippedTemplatesTest, EveryShippedTemplateIsValidAndLoads)
{
    const auto folder = shippedTemplatesFolder();
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.json");
    ASSERT_GE (files.size(), 3);

    std::set<std::string> ids;

    for (const auto& file : files)
    {
        const auto result = TemplateManager::validateTemplateDocument (file.loadFileAsString().toStdString());
        EXPECT_TRUE (result.ok) << file.getFileName() << ": " << (result.errors.empty() ? "" : result.errors[0].path + " " + result.errors[0].message);
        ids.insert (juce::JSON::parse (file).getProperty ("template_id", {}).toString().toStdString());
    }

    TemplateManager manager;
    manager.loadFromFolder (folder.getFullPathName().toStdString());
    EXPECT_EQ (manager.listTemplates().size(), ids.size());
    EXPECT_EQ (ids.size(), static_cast<size_t> (files.size()));

    grid::GridParams params;
    params.totalSamples = 48000 * 600;

    for (const auto& id : ids)
        EXPECT_FALSE (manager.getScaledSections (id, params).empty()) << id;
}

TEST_F (TemplateManagerTest, DamagedDocumentsNeverCrash)
{
    const std::string seeds[] = {
        documentWith ({ { "energy_profile", "[0, 0.5, 1, 0.5, 0, 0.5, 1, 0.5, 0, 0.5, 1, 0.5]" },
                        { "visual", R"({"color": "#102030"})" },
                        { "markers_optional", R"([{"name": "A", "bar_offset": 3}])" },
                        { "time_sig", R"("3/4")" } }),
        templateJson ("short-one", "Short", "1.2.3"),
    };

    juce::Random random (1234567);

    for (int i = 0; i < 400; ++i)
    {
        const auto doc = (i % 5 == 0) ? test::randomBytes (random, 256) : test::mutate (seeds[i % 2], random);
        const auto result = TemplateManager::validateTemplateDocument (doc);
        EXPECT_EQ (result.ok, result.errors.empty());

        if (i % 20 == 1)
        {
            ASSERT_TRUE (temp.file ("fuzz" + juce::String (i) + ".json").replaceWithData (doc.data(), doc.size()));
        }
    }

    load();

    grid::GridParams params;
    params.totalSamples = 48000 * 30;

    for (const auto& entry : manager.listTemplates())
        manager.getScaledSections (entry.templateId, params);
}

} // namespace
} // namespace ostrel::templatev
