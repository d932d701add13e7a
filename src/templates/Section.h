#pragma once

#include <string>

namespace ostrel::templatev
{

/** One section of a song template: a labelled run of bars. */
struct Section
{
    std::string label;
    int bars = 0;
    std::string role; ///< empty when the file gives none
};

} // namespace ostrel::templatev
