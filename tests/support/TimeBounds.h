#pragma once

namespace ostrel::test
{

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer slows every thread down 5 to 20 times: there a test that bounds how long something
// takes looks for races only.
constexpr bool timeBoundsHold = false;
#else
constexpr bool timeBoundsHold = true;
#endif

} // namespace ostrel::test
