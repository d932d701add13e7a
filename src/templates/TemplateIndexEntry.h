#pragma once

#include <optional>
#include <string>

namespace ostrel::templatev
{

/** What a template list shows about one template. */
struct TemplateIndexEntry
{
    std::string templateId;
    std::string name;
    std::string version;
    std::optional<std::string> genre;
    int bars = 0;
    int sectionCount = 0;
};

} // namespace ostrel::templatev
