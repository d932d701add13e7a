#include "Lv2Host.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/time/time.h>

#include <algorithm>

namespace
{
constexpr size_t atomBufferBytes = 65536;
constexpr double transportBpm = 120.0;
} // namespace

struct Lv2Host::Instance
{
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<std::vector<std::uint64_t>> atomIn, atomOut; // 64-bit words keep the sequences aligned
    bool toldTransport = false;

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }
};

Lv2Host::Lv2Host (double sampleRate, int blockSize)
    : rate (sampleRate)
    , maxBlock (blockSize)
    , rateAsFloat ((float) sampleRate)
    , world (lilv_world_new())
{
    lilv_world_load_all (world);

    mapFeatureData = { this, mapCallback };
    unmapFeatureData = { this, unmapCallback };
    lv2_atom_forge_init (&forge, &mapFeatureData);
    urids = { map (LV2_ATOM__Chunk), map (LV2_TIME__Position), map (LV2_TIME__frame), map (LV2_TIME__speed),
              map (LV2_TIME__beatsPerMinute), map (LV2_TIME__beatUnit), map (LV2_TIME__beatsPerBar) };

    const auto atomInt = map (LV2_ATOM__Int);
    options = {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), map (LV2_ATOM__Float), &rateAsFloat },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    featureData = {
        { LV2_URID__map, &mapFeatureData },
        { LV2_URID__unmap, &unmapFeatureData },
        { LV2_OPTIONS__options, options.data() },
        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
    };

    for (const auto& feature : featureData)
        features.push_back (&feature);

    features.push_back (nullptr);
}

Lv2Host::~Lv2Host()
{
    instances.clear();
    lilv_world_free (world);
}

void Lv2Host::loadBundle (const std::string& bundleFolder)
{
    auto folder = bundleFolder;

    if (folder.empty() || folder.back() != '/')
        folder += '/';

    LilvNode* node = lilv_new_file_uri (world, nullptr, folder.c_str());
    lilv_world_load_bundle (world, node);
    lilv_node_free (node);
}

bool Lv2Host::hasPlugin (const std::string& uri) const
{
    LilvNode* node = lilv_new_uri (world, uri.c_str());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
    lilv_node_free (node);
    return plugin != nullptr;
}

std::string Lv2Host::addInstance (const std::string& uri)
{
    LilvNode* uriNode = lilv_new_uri (world, uri.c_str());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    lilv_node_free (uriNode);

    if (plugin == nullptr)
        return "no plug-in " + uri;

    auto added = std::make_unique<Instance>();
    added->instance = lilv_plugin_instantiate (plugin, rate, features.data());

    if (added->instance == nullptr)
        return "could not instantiate " + uri;

    LilvNode* audioClass = lilv_new_uri (world, LILV_URI_AUDIO_PORT);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* controlClass = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
    LilvNode* inputClass = lilv_new_uri (world, LILV_URI_INPUT_PORT);

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    added->controls.assign (numPorts, 0.0f);
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        const auto isInput = lilv_port_is_a (plugin, port, inputClass);

        if (lilv_port_is_a (plugin, port, audioClass))
        {
            auto& buffers = isInput ? added->audioIn : added->audioOut;
            buffers.emplace_back ((size_t) maxBlock, 0.0f);
            lilv_instance_connect_port (added->instance, i, buffers.back().data());
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            auto& buffers = isInput ? added->atomIn : added->atomOut;
            buffers.emplace_back (atomBufferBytes / sizeof (std::uint64_t), 0);
            lilv_instance_connect_port (added->instance, i, buffers.back().data());
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);

            if (defaultValue != nullptr)
                added->controls[i] = lilv_node_as_float (defaultValue);

            lilv_node_free (defaultValue);
            lilv_instance_connect_port (added->instance, i, &added->controls[i]);
        }
        else
        {
            lilv_instance_connect_port (added->instance, i, nullptr);
        }
    }

    for (auto* node : { audioClass, atomClass, controlClass, inputClass })
        lilv_node_free (node);

    if (added->audioIn.size() != 2 || added->audioOut.size() != 2)
        return uri + " is not a stereo effect";

    lilv_instance_activate (added->instance);
    instances.push_back (std::move (added));
    return {};
}

void Lv2Host::process (size_t index, const float* left, const float* right, int numFrames)
{
    auto& target = *instances[index];
    const auto frames = std::min (numFrames, (int) maxBlock);

    std::copy_n (left, frames, target.audioIn[0].data());
    std::copy_n (right, frames, target.audioIn[1].data());

    for (auto& port : target.atomIn)
    {
        auto* bytes = reinterpret_cast<uint8_t*> (port.data());
        lv2_atom_forge_set_buffer (&forge, bytes, atomBufferBytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        if (! target.toldTransport)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.position);
            lv2_atom_forge_key (&forge, urids.frame);
            lv2_atom_forge_long (&forge, 0);
            lv2_atom_forge_key (&forge, urids.speed);
            lv2_atom_forge_float (&forge, 1.0f);
            lv2_atom_forge_key (&forge, urids.beatsPerMinute);
            lv2_atom_forge_float (&forge, (float) transportBpm);
            lv2_atom_forge_key (&forge, urids.beatUnit);
            lv2_atom_forge_int (&forge, 4);
            lv2_atom_forge_key (&forge, urids.beatsPerBar);
            lv2_atom_forge_float (&forge, 4.0f);
            lv2_atom_forge_pop (&forge, &object);
        }

        lv2_atom_forge_pop (&forge, &sequence);
    }

    target.toldTransport = true;

    for (auto& port : target.atomOut)
    {
        auto* atom = reinterpret_cast<LV2_Atom*> (port.data());
        atom->size = (uint32_t) (atomBufferBytes - sizeof (LV2_Atom));
        atom->type = urids.chunk;
    }

    lilv_instance_run (target.instance, (uint32_t) frames);
}

LV2_URID Lv2Host::map (const char* uri)
{
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri)
            return (LV2_URID) (i + 1);

    uris.emplace_back (uri);
    return (LV2_URID) uris.size();
}

LV2_URID Lv2Host::mapCallback (LV2_URID_Map_Handle handle, const char* uri)
{
    return static_cast<Lv2Host*> (handle)->map (uri);
}

const char* Lv2Host::unmapCallback (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    const auto& uris = static_cast<Lv2Host*> (handle)->uris;
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}
