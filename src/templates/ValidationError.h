#pragma once

#include <string>

namespace ostrel::templatev
{

/** One problem found in a template document: the key ("sections.label", "json", ...) and what is wrong. */
struct ValidationError
{
    std::string path;
    std::string message;
};

} // namespace ostrel::templatev
