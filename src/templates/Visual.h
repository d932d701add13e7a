#pragma once

#include <optional>
#include <string>

namespace ostrel::templatev
{

/** How a template asks to be drawn. */
struct Visual
{
    std::optional<std::string> color; ///< "#RRGGBB"
    std::optional<std::string> text;
};

} // namespace ostrel::templatev
