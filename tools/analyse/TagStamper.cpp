#include "TagStamper.h"

#include "FileReplacement.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

namespace
{
constexpr double replayGainReference = -18.0;
constexpr double r128Reference = -23.0;

// The gain R128 tags hold: a signed 16-bit number of 1/256 dB.
constexpr double r128Steps = 256.0;

// Where M4A files keep tags no atom of their own names.
constexpr auto mp4FreeForm = "----:com.apple.iTunes:";

TagLib::String toTagLib (const juce::String& text)
{
    return TagLib::String (text.toRawUTF8(), TagLib::String::UTF8);
}

/** The tag's own form of Vorbis comment fields, each read and written by its name. */
class FieldAccess
{
public:
    virtual ~FieldAccess() = default;
    virtual bool holds (const juce::String& name, const juce::String& value) = 0;
    virtual void set (const juce::String& name, const juce::String& value) = 0;
};

class XiphFields final : public FieldAccess
{
public:
    explicit XiphFields (TagLib::Ogg::XiphComment& c)
        : comment (c)
    {
    }

    bool holds (const juce::String& name, const juce::String& value) override
    {
        const auto& map = comment.fieldListMap();
        const auto found = map.find (toTagLib (name));
        return found != map.end() && found->second == TagLib::StringList (toTagLib (value));
    }

    void set (const juce::String& name, const juce::String& value) override { comment.addField (toTagLib (name), toTagLib (value), true); }

private:
    TagLib::Ogg::XiphComment& comment;
};

/** ID3v2 keeps them in user-defined text frames named by their description. */
class Id3v2Fields final : public FieldAccess
{
public:
    explicit Id3v2Fields (TagLib::ID3v2::Tag& t)
        : tag (t)
    {
    }

    bool holds (const juce::String& name, const juce::String& value) override
    {
        const auto frames = framesNamed (name);
        return frames.size() == 1 && frames.front()->fieldList().size() == 2 && frames.front()->fieldList()[1] == toTagLib (value);
    }

    void set (const juce::String& name, const juce::String& value) override
    {
        for (auto* frame : framesNamed (name))
            tag.removeFrame (frame);

        tag.addFrame (new TagLib::ID3v2::UserTextIdentificationFrame (toTagLib (name), TagLib::StringList (toTagLib (value)), TagLib::String::UTF8));
    }

private:
    // Readers differ in the case they write the names in; a frame in any case is the same field.
    std::vector<TagLib::ID3v2::UserTextIdentificationFrame*> framesNamed (const juce::String& name)
    {
        std::vector<TagLib::ID3v2::UserTextIdentificationFrame*> found;

        for (auto* frame : tag.frameList ("TXXX"))
            if (auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*> (frame))
                if (juce::String::fromUTF8 (text->description().toCString (true)).equalsIgnoreCase (name))
                    found.push_back (text);

        return found;
    }

    TagLib::ID3v2::Tag& tag;
};

/** M4A keeps them as free-form items; ReplayGain's names are written in lower case there, as is usual. */
class Mp4Fields final : public FieldAccess
{
public:
    explicit Mp4Fields (TagLib::MP4::Tag& t)
        : tag (t)
    {
    }

    bool holds (const juce::String& name, const juce::String& value) override
    {
        const auto key = keyFor (name);
        return tag.contains (key) && tag.item (key).toStringList() == TagLib::StringList (toTagLib (value));
    }

    void set (const juce::String& name, const juce::String& value) override { tag.setItem (keyFor (name), TagLib::StringList (toTagLib (value))); }

private:
    static TagLib::String keyFor (const juce::String& name)
    {
        return toTagLib (mp4FreeForm + (name.startsWith ("REPLAYGAIN_") ? name.toLowerCase() : name));
    }

    TagLib::MP4::Tag& tag;
};

/** An opened file and its fields, or nothing when it is not one tagged here. */
struct Opened
{
    std::unique_ptr<TagLib::File> file;
    std::unique_ptr<FieldAccess> fields;
    std::function<bool()> save;
};

Opened open (const juce::File& path)
{
    Opened opened;
    const auto name = path.getFullPathName().toRawUTF8();
    const auto extension = path.getFileExtension().toLowerCase();

    if (extension == ".flac")
    {
        auto* flac = new TagLib::FLAC::File (name);
        opened.file.reset (flac);
        if (flac->isValid())
            opened.fields = std::make_unique<XiphFields> (*flac->xiphComment (true));
    }
    else if (extension == ".opus")
    {
        auto* opus = new TagLib::Ogg::Opus::File (name);
        opened.file.reset (opus);
        if (opus->isValid())
            opened.fields = std::make_unique<XiphFields> (*opus->tag());
    }
    else if (extension == ".ogg" || extension == ".oga")
    {
        auto* vorbis = new TagLib::Ogg::Vorbis::File (name);
        opened.file.reset (vorbis);
        if (vorbis->isValid())
            opened.fields = std::make_unique<XiphFields> (*vorbis->tag());
    }
    else if (extension == ".mp3")
    {
        auto* mpeg = new TagLib::MPEG::File (name);
        opened.file.reset (mpeg);

        if (mpeg->isValid())
        {
            auto* tag = mpeg->ID3v2Tag (true);
            opened.fields = std::make_unique<Id3v2Fields> (*tag);

            // Only the ID3v2 tag is written, in the version it has: an ID3v1 or APE tag stays as it is.
            const auto version = tag->header()->majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
            opened.save = [mpeg, version] { return mpeg->save (TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version, TagLib::File::DoNotDuplicate); };
        }
    }
    else if (extension == ".m4a" || extension == ".mp4")
    {
        auto* mp4 = new TagLib::MP4::File (name);
        opened.file.reset (mp4);
        if (mp4->isValid() && mp4->tag() != nullptr)
            opened.fields = std::make_unique<Mp4Fields> (*mp4->tag());
    }

    if (opened.fields != nullptr && ! opened.save)
        opened.save = [file = opened.file.get()] { return file->save(); };

    return opened;
}

juce::String decibels (double value)
{
    return juce::String (value, 2) + " dB";
}
} // namespace

juce::String TagStamper::fieldsFor (bool replayGain, bool r128, const Figures& track, const std::optional<Figures>& album, Fields& fields)
{
    fields.clear();

    if (! std::isfinite (track.integrated) || (album.has_value() && ! std::isfinite (album->integrated)))
        return "no loudness was measured (silence), so there is no gain to write";

    // A true peak not measured is silence: a peak of 0.
    const auto peak = [] (double db) { return juce::String (std::isfinite (db) ? std::pow (10.0, db / 20.0) : 0.0, 6); };
    const auto q78 = [] (double gain) { return juce::String ((int) juce::jlimit (-32768.0, 32767.0, std::round (gain * r128Steps))); };

    if (replayGain)
    {
        fields.push_back ({ "REPLAYGAIN_TRACK_GAIN", decibels (replayGainReference - track.integrated) });
        fields.push_back ({ "REPLAYGAIN_TRACK_PEAK", peak (track.maxTruePeak) });

        if (album.has_value())
        {
            fields.push_back ({ "REPLAYGAIN_ALBUM_GAIN", decibels (replayGainReference - album->integrated) });
            fields.push_back ({ "REPLAYGAIN_ALBUM_PEAK", peak (album->maxTruePeak) });
        }

        fields.push_back ({ "REPLAYGAIN_REFERENCE_LOUDNESS", juce::String (replayGainReference, 2) + " LUFS" });
    }

    if (r128)
    {
        fields.push_back ({ "R128_TRACK_GAIN", q78 (r128Reference - track.integrated) });

        if (album.has_value())
            fields.push_back ({ "R128_ALBUM_GAIN", q78 (r128Reference - album->integrated) });
    }

    return {};
}

juce::String TagStamper::stamp (const juce::File& file, const Fields& fields, bool& changed)
{
    changed = false;
    const auto path = file.getFullPathName();
    const auto failed = [&path] (const juce::String& why) { return "cannot tag " + path + ": " + why; };

    if (! file.hasFileExtension (extensions))
        return failed ("tags are written to FLAC, Ogg Vorbis, Opus, MP3 and M4A files only");

    if (const auto error = FileReplacement::checkWritable (file); error.isNotEmpty())
        return failed (error);

    {
        auto current = open (file);

        if (current.fields == nullptr)
            return failed ("it is damaged or not the kind its name says");

        if (std::all_of (fields.begin(), fields.end(), [&] (const auto& f) { return current.fields->holds (f.first, f.second); }))
            return {};
    }

    FileReplacement replacement (file);

    if (! file.copyFileTo (replacement.getFile()))
        return failed ("cannot write beside it");

    {
        auto copy = open (replacement.getFile());

        if (copy.fields == nullptr)
            return failed ("cannot write beside it");

        for (const auto& [name, value] : fields)
            copy.fields->set (name, value);

        if (! copy.save())
            return failed ("the tags could not be saved");
    }

    if (const auto error = replacement.commit(); error.isNotEmpty())
        return failed (error);

    changed = true;
    return {};
}
