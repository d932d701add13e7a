// Linked into the framework's LV2 manifest helper, which loads the plug-in while it is being built
// and opens its window once. Before the helper starts, its home moves into the build tree and the
// analytics keys are cleared: a build never reads or writes the builder's per-user files and never
// sends anything.

#include <cstdlib>

namespace
{
const bool homeInBuildTree = [] {
    setenv ("HOME", KORVANE_BUILD_TREE_HOME, 1);
    unsetenv ("KORVANE_POSTHOG_API_KEY");
    unsetenv ("POSTHOG_API_KEY");
    return true;
}();
} // namespace
