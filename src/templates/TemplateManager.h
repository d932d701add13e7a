#pragma once

#include "grid/Grid.h"
#include "templates/Template.h"
#include "templates/TemplateIndexEntry.h"
#include "templates/ValidationResult.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::templatev
{

/** Loads and validates the section templates of a folder, lists them, and lays their sections
    out on bar grids, caching one grid per distinct set of grid parameters.

    Not thread-safe: message thread only.
*/
class TemplateManager
{
public:
    /** Any thread. Checks a template document key by key; every problem found is reported. */
    static ValidationResult validateTemplateDocument (const std::string& documentText);

    /** Message thread. Replaces the loaded templates with the valid ".json" files of the folder
        (first file wins on a duplicate id). A missing or unreadable folder leaves none loaded.
    */
    void loadFromFolder (const std::string& folderPath);

    /** Message thread. Sorted by name, then by version (both byte-wise). */
    std::vector<TemplateIndexEntry> listTemplates() const;

    /** Message thread. */
    std::optional<Template> getTemplateById (const std::string& templateId) const;

    /** Message thread. The template's bar count, 0 if unknown. */
    int getTotalBars (const std::string& templateId) const;

    /** Message thread. Empty if unknown. */
    std::vector<Section> getSections (const std::string& templateId) const;

    /** Message thread. */
    bool hasEnergyProfile (const std::string& templateId) const;

    /** Message thread. The bar table of the cached grid for these parameters (built on first use). */
    const std::vector<grid::Grid::BarRange>& getBarSampleLUT (const grid::GridParams& params);

    /** Message thread. The template's sections on the cached grid for these parameters; empty if unknown. */
    std::vector<grid::ScaledSection> getScaledSections (const std::string& templateId, const grid::GridParams& params);

private:
    struct GridCacheEntry
    {
        grid::GridParams params;
        std::shared_ptr<grid::Grid> grid;
        std::map<std::string, std::vector<grid::ScaledSection>> scaled;
    };

    void indexTemplate (const Template& t);
    GridCacheEntry& findOrCreateCacheEntry (const grid::GridParams& params);

    std::map<std::string, Template> templates;
    std::map<std::string, TemplateIndexEntry> index;
    std::vector<GridCacheEntry> gridCache; // searched linearly; never shrinks

    JUCE_LEAK_DETECTOR (TemplateManager)
};

} // namespace ostrel::templatev
