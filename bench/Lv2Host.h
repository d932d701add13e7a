#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/**
    A real-time LV2 host on lilv, for the benchmarks: instances of installed or built stereo effects,
    each played a block at a time the way hosts users have play them. Control inputs sit at their
    defaults, event outputs are given room and ignored, and the transport (rolling from frame 0 at
    120 bpm) is told once, in the first block, as LV2 hosts tell it only when it changes.

    Not thread-safe: one thread adds instances, then one thread (the host's audio thread) plays them.
*/
class Lv2Host
{
public:
    Lv2Host (double sampleRate, int blockSize);
    ~Lv2Host();

    /** Makes the bundle's plug-ins known (the system's folders are searched without it). */
    void loadBundle (const std::string& bundleFolder);

    /** Whether a plug-in of that URI is installed or loaded. */
    bool hasPlugin (const std::string& uri) const;

    /** Instantiates, connects and activates one more instance; an empty text, or why it failed. */
    std::string addInstance (const std::string& uri);

    size_t getNumInstances() const noexcept { return instances.size(); }

    /** Audio thread: plays one block of numFrames (at most the block size) of the stereo input
        through instance `index`. */
    void process (size_t index, const float* left, const float* right, int numFrames);

private:
    struct Instance;

    LV2_URID map (const char* uri);
    static LV2_URID mapCallback (LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapCallback (LV2_URID_Unmap_Handle handle, LV2_URID urid);

    const double rate;
    const int32_t maxBlock;
    const int32_t minBlock = 1;
    const float rateAsFloat;

    LilvWorld* world = nullptr;
    std::vector<std::string> uris;
    LV2_URID_Map mapFeatureData {};
    LV2_URID_Unmap unmapFeatureData {};
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureData;
    std::vector<const LV2_Feature*> features;
    LV2_Atom_Forge forge {};

    // Mapped once, so playing a block never searches the table.
    struct
    {
        LV2_URID chunk, position, frame, speed, beatsPerMinute, beatUnit, beatsPerBar;
    } urids {};

    std::vector<std::unique_ptr<Instance>> instances;
};
