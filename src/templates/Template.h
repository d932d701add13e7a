#pragma once

#include "templates/Section.h"
#include "templates/Visual.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::templatev
{

/** A song shape read from a template file. */
struct Template
{
    /** A named bar position inside the template. */
    struct Marker
    {
        std::string name;
        int barOffset = 0;
    };

    std::string templateId;
    std::string name;
    std::string version;
    std::optional<std::string> genre;
    double bpmRef = 0.0;
    std::pair<int, int> timeSig { 4, 4 }; ///< numerator, denominator
    double swing = 0.0;
    std::vector<Section> sections;
    std::string label;
    int bars = 0;
    std::optional<Visual> visual;
    std::map<std::string, std::string> roleExpectations;
    std::vector<double> energyProfile; ///< one value in [0, 1] per bar, or empty
    std::vector<Marker> markers;
    std::optional<std::string> notes;
};

} // namespace ostrel::templatev
