// One window at a time sends a report: the claim on its folder.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "services/CrashReportClaim.h"

using ostrel::CrashReportClaim;

TEST (CrashReportClaim, HoldsTheReportForOneHolderAcrossWindowsAndProcesses)
{
    ostrel::test::TempFolder temp;
    const auto folder = temp.file ("crash");
    ASSERT_TRUE (folder.createDirectory());

    auto first = CrashReportClaim::tryClaim (folder);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (CrashReportClaim::tryClaim (folder), nullptr) << "a second window of this process";

    // Another process (the system's flock tool) cannot take it either, until it is let go.
    EXPECT_NE (ostrel::test::runProcess ({ "flock", "--nonblock", folder.getFullPathName(), "true" }), 0);
    first.reset();
    EXPECT_EQ (ostrel::test::runProcess ({ "flock", "--nonblock", folder.getFullPathName(), "true" }), 0);
    EXPECT_NE (CrashReportClaim::tryClaim (folder), nullptr);

    // Dealt with by another window, or gone: nothing to claim.
    ASSERT_TRUE (folder.getChildFile (".skip").create().wasOk());
    EXPECT_EQ (CrashReportClaim::tryClaim (folder), nullptr);
    ASSERT_TRUE (folder.deleteRecursively());
    EXPECT_EQ (CrashReportClaim::tryClaim (folder), nullptr);
}
