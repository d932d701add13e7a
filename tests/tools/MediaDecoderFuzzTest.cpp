#include <gtest/gtest.h>

#include "TestSupport.h"
#include "support/MediaFuzzCampaign.h"
#include "support/MediaFuzzCases.h"

namespace
{
using ostrel::test::MediaFuzzCampaign;

const bool rolesRegistered = ostrel::test::registerChildRole ("media-fuzz-worker", MediaFuzzCampaign::worker)
                             && ostrel::test::registerChildRole ("media-fuzz", MediaFuzzCampaign::campaign);

// The suite's short pass of the campaign that scripts/fuzz runs at length: damaged files of each
// format, decoded and measured. Errors are fine; a crash, a hang, a sanitizer report, runaway memory
// or a meter reading NaN is not.
constexpr juce::int64 suiteSeed = 1770;
constexpr int casesPerFormat = 24;

class MediaFuzz : public ::testing::TestWithParam<ostrel::test::MediaFormat>
{
};

TEST_P (MediaFuzz, DamagedFilesAreDecodedOrRefusedSafely)
{
    ASSERT_TRUE (rolesRegistered);
    const auto& format = GetParam();
    const ostrel::test::TempFolder temp;
    const auto seedFile = MediaFuzzCampaign::makeSeed (format, temp.get());

    if (seedFile == juce::File())
        GTEST_SKIP() << "ffmpeg cannot make " << format.name << " here";

    const auto tally = MediaFuzzCampaign::run (format, seedFile, suiteSeed, 0, casesPerFormat, temp.file ("findings"));
    EXPECT_EQ (tally.cases, casesPerFormat);
    EXPECT_EQ (tally.failures(), 0) << MediaFuzzCampaign::table ({ { format.name, tally } }) << tally.findings.joinIntoString ("\n");
}

INSTANTIATE_TEST_SUITE_P (MediaDecoder, MediaFuzz, ::testing::ValuesIn (ostrel::test::mediaFormats()),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

// The same seed and case give the same damaged file; other cases give other files.
TEST (MediaFuzzCases, DamageIsDeterministic)
{
    juce::MemoryBlock file (4096);
    juce::Random random (7);

    for (size_t i = 0; i < file.getSize(); ++i)
        file[i] = (char) random.nextInt (256);

    using ostrel::test::MediaFuzzCases;
    EXPECT_EQ (MediaFuzzCases::damage (file, 1, 5), MediaFuzzCases::damage (file, 1, 5));

    int changed = 0, distinct = 0;

    for (int i = 0; i < 50; ++i)
    {
        const auto damaged = MediaFuzzCases::damage (file, 1, i);
        changed += damaged != file ? 1 : 0;
        distinct += damaged != MediaFuzzCases::damage (file, 1, i + 1) ? 1 : 0;
    }

    EXPECT_GE (changed, 45);
    EXPECT_GE (distinct, 45);
}
} // namespace
