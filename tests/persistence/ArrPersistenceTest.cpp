#include "persistence/ArrPersistence.h"

#include "TestSupport.h"
#include "support/FuzzInput.h"

#include <gtest/gtest.h>

namespace ostrel
{
namespace
{
juce::String snapshot (const ProjectState& state)
{
    return juce::JSON::toString (state.toJson(), true);
}

ProjectState& makeSample (ProjectState& state)
{
    state.setBpm (128.25);
    state.setTemplateId ("pop-song");
    state.addMarker (1.0, "Intro", "pads only");
    state.addMarker (17.5, "Chorus", "");
    return state;
}

class ArrPersistenceTest : public ::testing::Test
{
protected:
    test::TempFolder temp;
    ArrPersistence persistence;
};

TEST_F (ArrPersistenceTest, SaveCreatesMissingFolderChainAndWritesOneLine)
{
    ProjectState state;
    makeSample (state);
    const auto file = temp.file ("a/b/c/song.arrangement");

    ASSERT_TRUE (persistence.saveToFile (state, file).wasOk());
    ASSERT_TRUE (file.existsAsFile());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), 0u);
    EXPECT_EQ (static_cast<const char*> (bytes.getData())[0], '{'); // no byte-order mark
    EXPECT_FALSE (bytes.toString().containsAnyOf ("\r\n"));
    EXPECT_EQ (juce::JSON::parse (bytes.toString()).getProperty ("template_id", {}).toString(), "pop-song");
}

TEST_F (ArrPersistenceTest, SavedFileReloadsToAnEqualStateWithIdsKept)
{
    ProjectState saved;
    makeSample (saved);
    const auto file = temp.file ("song.json");
    ASSERT_TRUE (persistence.saveToFile (saved, file).wasOk());

    ProjectState loaded;
    loaded.addMarker (99.0, "stale", {});
    ASSERT_TRUE (persistence.loadFromFile (loaded, file).wasOk());

    EXPECT_EQ (snapshot (loaded), snapshot (saved));
    EXPECT_EQ (loaded.getMarkersNode().getChild (0)["id"], saved.getMarkersNode().getChild (0)["id"]);
}

TEST_F (ArrPersistenceTest, SaveOverwritesTheWholeFile)
{
    const auto file = temp.file ("song.json");
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("x", 10000)));

    ProjectState state;
    ASSERT_TRUE (persistence.saveToFile (state, file).wasOk());

    ProjectState loaded;
    EXPECT_TRUE (persistence.loadFromFile (loaded, file).wasOk());
}

TEST_F (ArrPersistenceTest, SaveFailuresReportTheirCause)
{
    ProjectState state;

    // A plain file where a folder should be: the folder chain cannot be made.
    const auto blocker = temp.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    const auto underFile = persistence.saveToFile (state, blocker.getChildFile ("sub/song.json"));
    EXPECT_TRUE (underFile.getErrorMessage().startsWith ("Unable to create destination folder: ")) << underFile.getErrorMessage();
    EXPECT_TRUE (blocker.existsAsFile());

    // A folder where the file should be: the write fails and the folder stays.
    const auto folderAsTarget = temp.file ("taken");
    ASSERT_TRUE (folderAsTarget.createDirectory().wasOk());
    EXPECT_EQ (persistence.saveToFile (state, folderAsTarget).getErrorMessage(), "Failed to write project file");
    EXPECT_TRUE (folderAsTarget.isDirectory());
}

TEST_F (ArrPersistenceTest, LoadFailuresLeaveTheStateAlone)
{
    struct Case
    {
        const char* name;
        const char* contents; // null: do not create the file
        const char* error;
    };

    const Case cases[] = {
        { "missing.json", nullptr, "Project file not found" },
        { "empty.json", "", "Failed to parse project JSON" },
        { "prose.json", "this is not json", "Failed to parse project JSON" },
        { "truncated.json", R"({"bpm": 120, "markers": [)", "Failed to parse project JSON" },
        { "number.json", "42", "Failed to parse project JSON" },
        { "array.json", R"([{"bpm": 100}])", "Project JSON must be an object" },
    };

    for (const auto& c : cases)
    {
        const auto file = temp.file (c.name);

        if (c.contents != nullptr)
        {
            ASSERT_TRUE (file.replaceWithText (c.contents));
        }

        ProjectState state;
        makeSample (state);
        const auto before = snapshot (state);

        EXPECT_EQ (persistence.loadFromFile (state, file).getErrorMessage(), c.error) << c.name;
        EXPECT_EQ (snapshot (state), before) << c.name;
    }

    ProjectState state;
    EXPECT_EQ (persistence.loadFromFile (state, temp.get()).getErrorMessage(), "Project file not found");
}

TEST_F (ArrPersistenceTest, DeeplyNestedFileIsRefusedWithoutCrashing)
{
    const auto file = temp.file ("deep.json");
    ASSERT_TRUE (file.replaceWithText ("{\"markers\": " + juce::String::repeatedString ("[", 200000)));

    ProjectState state;
    EXPECT_EQ (persistence.loadFromFile (state, file).getErrorMessage(), "Failed to parse project JSON");
}

TEST_F (ArrPersistenceTest, DamagedFilesNeverCrash)
{
    ProjectState sample;
    makeSample (sample);
    const auto file = temp.file ("fuzz.json");
    ASSERT_TRUE (persistence.saveToFile (sample, file).wasOk());
    const auto valid = file.loadFileAsString().toStdString();

    juce::Random random (20240611);

    for (int i = 0; i < 300; ++i)
    {
        const auto bytes = (i % 4 == 0) ? test::randomBytes (random, 512) : test::mutate (valid, random);
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

        ProjectState state;
        const auto result = persistence.loadFromFile (state, file);

        // Whatever was read, the state stays within its own rules.
        EXPECT_GE (state.getBpm(), 40.0);
        EXPECT_LE (state.getBpm(), 240.0);
        EXPECT_TRUE (state.getMarkersNode().isValid());
        EXPECT_TRUE (result.wasOk() || result.getErrorMessage().isNotEmpty());
    }
}

} // namespace
} // namespace ostrel
