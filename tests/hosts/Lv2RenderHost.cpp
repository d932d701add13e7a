// korvane-lv2-render: a small offline LV2 host for tests.
//
//   korvane-lv2-render BUNDLE_DIR PLUGIN_URI SAMPLE_RATE BLOCK_SIZE IN.f32 OUT.f32 [TRANSPORT [STATE_IN [STATE_OUT]]]
//
// Loads the plug-in from its bundle, gives it the features a framework-built plug-in asks for
// (URID map and unmap, options with the block length bounds and the sample rate, bounded block
// length), connects atom ports to empty sequences, and renders a raw interleaved stereo float32
// file through it in blocks of BLOCK_SIZE (the last block may be shorter), free-wheeling, as an
// offline host does.
//
// TRANSPORT makes it a host with a transport that, like the LV2 hosts users have, sends a
// time:Position only in the block where the transport changes: "AT=STATE@FRAME,..." changes it, at
// input frame AT (a block's start), to STATE (stop or roll) at timeline frame FRAME. Between changes
// a rolling transport moves on by each block, and the plug-in is told nothing. "-" gives no transport.
//
// With STATE_IN (a file; "-" for none), the plug-in's state string is restored from the file's
// bytes through its state interface before it plays, as a host restores a saved session, and the
// outcome is printed ("restore: ok" or "restore: refused"). With STATE_OUT, the state the plug-in
// saves after playing is written there.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int numChannels = 2;
constexpr size_t atomBufferBytes = 65536;

struct UridMap
{
    std::vector<std::string> uris;

    LV2_URID map (const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) (i + 1);

        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

    const char* unmap (LV2_URID urid) const
    {
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    static LV2_URID mapCallback (LV2_URID_Map_Handle handle, const char* uri)
    {
        return static_cast<UridMap*> (handle)->map (uri);
    }

    static const char* unmapCallback (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        return static_cast<UridMap*> (handle)->unmap (urid);
    }
};

int fail (const std::string& message)
{
    std::cerr << "korvane-lv2-render: " << message << "\n";
    return 1;
}

std::vector<char> readBytes (const char* path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

std::vector<float> readFloats (const char* path)
{
    const auto bytes = readBytes (path);
    std::vector<float> samples (bytes.size() / sizeof (float));
    std::memcpy (samples.data(), bytes.data(), samples.size() * sizeof (float));
    return samples;
}

// The one value a framework-built plug-in keeps in a session: its state string, under a key ending in this.
constexpr const char* stateKeySuffix = "StateString";

struct StateStore
{
    const UridMap& urids;
    LV2_URID stringType;
    std::vector<char> value;
    bool hasValue = false;

    bool isStateKey (LV2_URID key) const
    {
        const std::string uri = urids.unmap (key) != nullptr ? urids.unmap (key) : "";
        const std::string suffix = stateKeySuffix;
        return uri.size() >= suffix.size() && uri.compare (uri.size() - suffix.size(), suffix.size(), suffix) == 0;
    }

    static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& store = *static_cast<StateStore*> (handle);

        if (! store.hasValue || ! store.isStateKey (key))
            return nullptr;

        *size = store.value.size();
        *type = store.stringType;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return store.value.data();
    }

    static LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* data, size_t size, uint32_t, uint32_t)
    {
        auto& store = *static_cast<StateStore*> (handle);

        if (store.isStateKey (key))
        {
            const auto* bytes = static_cast<const char*> (data);
            store.value.assign (bytes, bytes + size);
            store.hasValue = true;
        }

        return LV2_STATE_SUCCESS;
    }
};

// Aligned storage for an atom sequence port.
struct AtomPort
{
    std::vector<std::uint64_t> storage = std::vector<std::uint64_t> (atomBufferBytes / sizeof (std::uint64_t));

    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }

    void resetAsInput (LV2_URID sequenceType)
    {
        sequence()->atom.size = sizeof (LV2_Atom_Sequence_Body);
        sequence()->atom.type = sequenceType;
        sequence()->body.unit = 0;
        sequence()->body.pad = 0;
    }

    void resetAsOutput (LV2_URID chunkType)
    {
        sequence()->atom.size = (uint32_t) (atomBufferBytes - sizeof (LV2_Atom));
        sequence()->atom.type = chunkType;
    }
};

/** A change of the transport: from input frame `at`, rolling or stopped at timeline frame `frame`. */
struct TransportChange
{
    long long at = 0;
    bool rolling = false;
    long long frame = 0;
};

/** "AT=STATE@FRAME,...", in order; false when the text is not that. */
bool parseTransport (const std::string& text, std::vector<TransportChange>& changes)
{
    std::istringstream in (text);

    for (std::string item; std::getline (in, item, ',');)
    {
        TransportChange change;
        char state[8] = {};

        if (std::sscanf (item.c_str(), "%lld=%7[a-z]@%lld", &change.at, state, &change.frame) != 3)
            return false;

        change.rolling = std::strcmp (state, "roll") == 0;

        if (! change.rolling && std::strcmp (state, "stop") != 0)
            return false;

        if (! changes.empty() && change.at < changes.back().at)
            return false;

        changes.push_back (change);
    }

    return ! changes.empty();
}

/** Writes one time:Position (120 beats a minute in 4/4) as the only event of an input sequence. */
void writePosition (AtomPort& port, UridMap& urids, LV2_Atom_Forge& forge, const TransportChange& transport, double sampleRate)
{
    constexpr double bpm = 120.0, beatsPerBar = 4.0;
    const auto beats = (double) transport.frame / sampleRate * bpm / 60.0;

    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (port.storage.data()), atomBufferBytes);
    LV2_Atom_Forge_Frame sequenceFrame, objectFrame;
    lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
    lv2_atom_forge_frame_time (&forge, 0);
    lv2_atom_forge_object (&forge, &objectFrame, 0, urids.map (LV2_TIME__Position));
    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__frame));
    lv2_atom_forge_long (&forge, transport.frame);
    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__speed));
    lv2_atom_forge_float (&forge, transport.rolling ? 1.0f : 0.0f);
    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float (&forge, (float) bpm);
    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beat));
    lv2_atom_forge_double (&forge, beats);
    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__bar));
    lv2_atom_forge_long (&forge, (int64_t) (beats / beatsPerBar));
    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatUnit));
    lv2_atom_forge_int (&forge, 4);
    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerBar));
    lv2_atom_forge_float (&forge, (float) beatsPerBar);
    lv2_atom_forge_pop (&forge, &objectFrame);
    lv2_atom_forge_pop (&forge, &sequenceFrame);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 7 || argc > 10)
        return fail ("usage: korvane-lv2-render BUNDLE_DIR PLUGIN_URI SAMPLE_RATE BLOCK_SIZE IN.f32 OUT.f32 [TRANSPORT [STATE_IN [STATE_OUT]]]");

    std::string bundle = argv[1];
    if (bundle.empty() || bundle.back() != '/')
        bundle += '/';

    const char* pluginUri = argv[2];
    const double sampleRate = std::atof (argv[3]);
    const int blockSize = std::atoi (argv[4]);

    if (sampleRate <= 0.0 || blockSize <= 0)
        return fail ("sample rate and block size must be positive");

    std::vector<TransportChange> transportChanges;

    if (argc > 7 && std::string (argv[7]) != "-" && ! parseTransport (argv[7], transportChanges))
        return fail (std::string ("TRANSPORT is AT=STATE@FRAME,... in order, STATE stop or roll, not ") + argv[7]);

    const auto input = readFloats (argv[5]);
    const size_t numFrames = input.size() / numChannels;

    LilvWorld* world = lilv_world_new();
    LilvNode* bundleNode = lilv_new_file_uri (world, nullptr, bundle.c_str());
    lilv_world_load_bundle (world, bundleNode);

    LilvNode* uriNode = lilv_new_uri (world, pluginUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);

    if (plugin == nullptr)
        return fail (std::string ("no plug-in ") + pluginUri + " in " + bundle);

    UridMap urids;
    LV2_URID_Map mapFeatureData { &urids, UridMap::mapCallback };
    LV2_URID_Unmap unmapFeatureData { &urids, UridMap::unmapCallback };

    const auto atomInt = urids.map (LV2_ATOM__Int);
    const auto atomFloat = urids.map (LV2_ATOM__Float);
    const int32_t minBlock = 1;
    const int32_t maxBlock = blockSize;
    const int32_t nominalBlock = blockSize;
    const float rateAsFloat = (float) sampleRate;

    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &nominalBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat, &rateAsFloat },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    const LV2_Feature mapFeature { LV2_URID__map, &mapFeatureData };
    const LV2_Feature unmapFeature { LV2_URID__unmap, &unmapFeatureData };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    LilvInstance* instance = lilv_plugin_instantiate (plugin, sampleRate, features);

    if (instance == nullptr)
        return fail ("the plug-in could not be instantiated");

    LilvNode* audioClass = lilv_new_uri (world, LILV_URI_AUDIO_PORT);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* controlClass = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
    LilvNode* inputClass = lilv_new_uri (world, LILV_URI_INPUT_PORT);

    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> controlValues (numPorts, 0.0f);
    std::vector<AtomPort> atomPorts (numPorts);
    std::vector<std::vector<float>> audioIn (numChannels, std::vector<float> ((size_t) blockSize));
    std::vector<std::vector<float>> audioOut (numChannels, std::vector<float> ((size_t) blockSize));
    std::vector<uint32_t> atomInputs, atomOutputs;
    int numAudioIn = 0, numAudioOut = 0;

    const auto sequenceType = urids.map (LV2_ATOM__Sequence);
    const auto chunkType = urids.map (LV2_ATOM__Chunk);

    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass);

        if (lilv_port_is_a (plugin, port, audioClass))
        {
            auto& channel = isInput ? numAudioIn : numAudioOut;

            if (channel >= numChannels)
                return fail ("the plug-in has more than two audio ports in one direction");

            lilv_instance_connect_port (instance, i, (isInput ? audioIn : audioOut)[(size_t) channel++].data());
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            lilv_instance_connect_port (instance, i, atomPorts[i].sequence());
            (isInput ? atomInputs : atomOutputs).push_back (i);
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);

            if (defaultValue != nullptr)
                controlValues[i] = lilv_node_as_float (defaultValue);

            lilv_node_free (defaultValue);
            lilv_instance_connect_port (instance, i, &controlValues[i]);
        }
        else
        {
            lilv_instance_connect_port (instance, i, nullptr);
        }
    }

    if (numAudioIn != numChannels || numAudioOut != numChannels)
        return fail ("the plug-in is not a stereo effect");

    const auto* stateInterface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    StateStore state { urids, urids.map (LV2_ATOM__String), {}, false };

    if (argc > 8 && std::string (argv[8]) != "-")
    {
        if (stateInterface == nullptr)
            return fail ("the plug-in has no state interface");

        state.value = readBytes (argv[8]);
        state.hasValue = true;
        const auto status = stateInterface->restore (lilv_instance_get_handle (instance), StateStore::retrieve, &state, 0, features);
        std::cout << "restore: " << (status == LV2_STATE_SUCCESS ? "ok" : "refused") << "\n";
    }

    LilvNode* freeWheelingDesignation = lilv_new_uri (world, LV2_CORE__freeWheeling);

    if (const LilvPort* port = lilv_plugin_get_port_by_designation (plugin, inputClass, freeWheelingDesignation))
        controlValues[lilv_port_get_index (plugin, port)] = 1.0f;

    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &mapFeatureData);
    TransportChange transport;
    size_t nextChange = 0;

    std::vector<float> output (input.size(), 0.0f);
    lilv_instance_activate (instance);

    for (size_t start = 0; start < numFrames; start += (size_t) blockSize)
    {
        const auto frames = (uint32_t) std::min ((size_t) blockSize, numFrames - start);

        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < numChannels; ++c)
                audioIn[(size_t) c][f] = input[(start + f) * numChannels + (size_t) c];

        // The plug-in hears of the transport only in a block that changes it.
        auto changed = false;

        for (; nextChange < transportChanges.size() && transportChanges[nextChange].at <= (long long) start; ++nextChange)
        {
            transport = transportChanges[nextChange];
            changed = true;
        }

        for (auto i : atomInputs)
        {
            if (changed)
                writePosition (atomPorts[i], urids, forge, transport, sampleRate);
            else
                atomPorts[i].resetAsInput (sequenceType);
        }

        if (transport.rolling)
            transport.frame += frames;

        for (auto i : atomOutputs)
            atomPorts[i].resetAsOutput (chunkType);

        lilv_instance_run (instance, frames);

        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < numChannels; ++c)
                output[(start + f) * numChannels + (size_t) c] = audioOut[(size_t) c][f];
    }

    lilv_instance_deactivate (instance);

    if (argc > 9)
    {
        state.hasValue = false;

        if (stateInterface == nullptr || stateInterface->save (lilv_instance_get_handle (instance), StateStore::store, &state, 0, features) != LV2_STATE_SUCCESS || ! state.hasValue)
            return fail ("the plug-in saved no state");

        std::ofstream stateOut (argv[9], std::ios::binary);
        stateOut.write (state.value.data(), (std::streamsize) state.value.size());

        if (! stateOut)
            return fail (std::string ("could not write ") + argv[9]);
    }

    lilv_instance_free (instance);

    std::ofstream out (argv[6], std::ios::binary);
    out.write (reinterpret_cast<const char*> (output.data()), (std::streamsize) (output.size() * sizeof (float)));

    for (auto* node : { audioClass, atomClass, controlClass, inputClass, freeWheelingDesignation, uriNode, bundleNode })
        lilv_node_free (node);

    lilv_world_free (world);

    if (! out)
        return fail (std::string ("could not write ") + argv[6]);

    std::cout << "rendered " << numFrames << " frames\n";
    return 0;
}
