// The EBU Mode conformance table: every test case of EBU Tech 3341 (1-6, 9-23) and Tech 3342 (1-4)
// that can be made from its description, generated here, through the programme meter as both the
// plug-in and korvane-analyse drive it, with the documents' tolerances. Each case prints a row:
// case, quantity, expected, tolerance, measured.

#include "dsp/ProgrammeMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

enum class Quantity
{
    integrated,
    momentaryAtEnd,
    shortTermAtEnd,
    momentaryThroughout, ///< every step's momentary loudness from 1 s on
    shortTermThroughout, ///< every step's short-term loudness from 3 s on
    maxMomentary,
    maxShortTerm,
    maxTruePeak,
    loudnessRange,
};

const char* nameOf (Quantity q)
{
    switch (q)
    {
        case Quantity::integrated:
            return "integrated (LUFS)";
        case Quantity::momentaryAtEnd:
            return "momentary (LUFS)";
        case Quantity::shortTermAtEnd:
            return "short-term (LUFS)";
        case Quantity::momentaryThroughout:
            return "momentary after 1 s (LUFS)";
        case Quantity::shortTermThroughout:
            return "short-term after 3 s (LUFS)";
        case Quantity::maxMomentary:
            return "max momentary (LUFS)";
        case Quantity::maxShortTerm:
            return "max short-term (LUFS)";
        case Quantity::maxTruePeak:
            return "max true peak (dBTP)";
        case Quantity::loudnessRange:
            return "loudness range (LU)";
    }

    return "";
}

/** A stretch of a sine: seconds long, at a peak level in dBFS per channel (one level for every channel
    when only one is given; below -200 is silence). */
struct Part
{
    double seconds;
    std::vector<double> dbfs;
};

/** One signal of a case and what it must read. */
struct Signal
{
    std::vector<Part> parts;
    double expected;
};

struct ConformanceCase
{
    std::string name;
    Quantity quantity;
    std::function<std::vector<Signal> (double rate)> signals;
    double below, above; ///< the tolerance: expected - below ... expected + above
    int channels = 2;
    std::vector<std::string> loudspeakers {};
    double frequency = 1000.0;
    double phase = 0.0;       ///< radians at the first sample
    bool everyRate = true;    ///< 44.1 and 96 kHz as well as 48 kHz
    double fadeSeconds = 0.0; ///< a raised-cosine fade in and out, so the edges add no peak of their own
};

constexpr double silence = -300.0;

/** Tone bursts of `seconds` at each level, each starting `offset (k)` after 0.5 s of silence and
    followed by 0.5 s of it, measured one by one. */
std::vector<Signal> bursts (double seconds, const std::vector<double>& levels, const std::function<double (int)>& offset)
{
    std::vector<Signal> signals;

    for (size_t k = 0; k < levels.size(); ++k)
        signals.push_back ({ { { 0.5 + offset ((int) k), { silence } }, { seconds, { levels[k] } }, { 0.5, { silence } } }, levels[k] });

    return signals;
}

std::vector<double> repeated (double level, int count)
{
    return std::vector<double> ((size_t) count, level);
}

std::vector<double> rising (double from, int count)
{
    std::vector<double> levels;
    for (int k = 0; k < count; ++k)
        levels.push_back (from + k);
    return levels;
}

std::vector<Part> alternating (double loudSeconds, double loudDb, double quietSeconds, double quietDb, double total)
{
    std::vector<Part> parts;
    for (double t = 0.0; t < total - 1.0e-9; t += loudSeconds + quietSeconds)
        parts.insert (parts.end(), { { loudSeconds, { loudDb } }, { quietSeconds, { quietDb } } });
    return parts;
}

Signal steady (double seconds, double dbfs)
{
    return { { { seconds, { dbfs } } }, dbfs };
}

/** A sine at `dbtp` whose samples fall `phase` radians off its tops: its true peak is its amplitude. */
ConformanceCase truePeakCase (std::string name, double frequency, double phase, double dbtp)
{
    ConformanceCase c { std::move (name), Quantity::maxTruePeak, [dbtp] (double) { return std::vector<Signal> { steady (2.0, dbtp) }; }, 0.4, 0.2 };
    c.frequency = frequency;
    c.phase = juce::MathConstants<double>::halfPi + phase;
    c.everyRate = false;
    c.fadeSeconds = 0.02;
    return c;
}

std::vector<ConformanceCase> conformanceCases()
{
    const auto pi = juce::MathConstants<double>::pi;
    const auto one = [] (std::vector<Part> parts, double expected) { return [parts, expected] (double) { return std::vector<Signal> { { parts, expected } }; }; };

    std::vector<ConformanceCase> cases {
        { "3341-1", Quantity::momentaryAtEnd, one ({ { 20.0, { -23.0 } } }, -23.0), 0.1, 0.1 },
        { "3341-1", Quantity::shortTermAtEnd, one ({ { 20.0, { -23.0 } } }, -23.0), 0.1, 0.1 },
        { "3341-1", Quantity::integrated, one ({ { 20.0, { -23.0 } } }, -23.0), 0.1, 0.1 },
        { "3341-2", Quantity::momentaryAtEnd, one ({ { 20.0, { -33.0 } } }, -33.0), 0.1, 0.1 },
        { "3341-2", Quantity::shortTermAtEnd, one ({ { 20.0, { -33.0 } } }, -33.0), 0.1, 0.1 },
        { "3341-2", Quantity::integrated, one ({ { 20.0, { -33.0 } } }, -33.0), 0.1, 0.1 },
        { "3341-3", Quantity::integrated, one ({ { 10.0, { -36.0 } }, { 60.0, { -23.0 } }, { 10.0, { -36.0 } } }, -23.0), 0.1, 0.1 },
        { "3341-4", Quantity::integrated, one ({ { 10.0, { -72.0 } }, { 10.0, { -36.0 } }, { 60.0, { -23.0 } }, { 10.0, { -36.0 } }, { 10.0, { -72.0 } } }, -23.0), 0.1, 0.1 },
        { "3341-5", Quantity::integrated, one ({ { 20.0, { -26.0 } }, { 20.1, { -20.0 } }, { 20.0, { -26.0 } } }, -23.0), 0.1, 0.1 },
        { "3341-6 (5.0)", Quantity::integrated, one ({ { 20.0, { -28.0, -28.0, -24.0, -30.0, -30.0 } } }, -23.0), 0.1, 0.1, 5, { "FL", "FR", "FC", "BL", "BR" } },
        { "3341-9", Quantity::shortTermThroughout, one (alternating (1.34, -20.0, 1.66, -30.0, 15.0), -23.0), 0.1, 0.1 },
        { "3341-10", Quantity::maxShortTerm, [] (double) { return bursts (3.0, repeated (-23.0, 20), [] (int k) { return 0.005 * k; }); }, 0.1, 0.1 },
        { "3341-11", Quantity::maxShortTerm, [] (double) { return bursts (3.0, rising (-38.0, 20), [] (int k) { return 0.007 * k; }); }, 0.1, 0.1 },
        { "3341-12", Quantity::momentaryThroughout, one (alternating (0.18, -20.0, 0.22, -30.0, 20.0), -23.0), 0.1, 0.1 },
        { "3341-13", Quantity::maxMomentary, [] (double) { return bursts (0.4, repeated (-23.0, 20), [] (int k) { return 0.005 * k; }); }, 0.1, 0.1 },
        { "3341-14", Quantity::maxMomentary, [] (double) { return bursts (0.4, rising (-38.0, 20), [] (int k) { return 0.007 * k; }); }, 0.1, 0.1 },
        truePeakCase ("3341-15", 12000.0, 0.0, -6.0),
        truePeakCase ("3341-16", 12000.0, pi / 4.0, -6.0),
        truePeakCase ("3341-17", 8000.0, pi / 6.0, -6.0),
        truePeakCase ("3341-18", 6000.0, pi / 8.0, -6.0),
        truePeakCase ("3341-19", 12000.0, pi / 4.0, 3.0),
        truePeakCase ("3341-20", 997.0, 0.3, 0.0),
        truePeakCase ("3341-21", 4000.0, pi / 12.0, 0.0),
        truePeakCase ("3341-22", 9600.0, pi / 10.0, 0.0),
        truePeakCase ("3341-23", 18000.0, 0.4, 0.0),
        { "3342-1", Quantity::loudnessRange, one ({ { 20.0, { -20.0 } }, { 20.0, { -30.0 } } }, 10.0), 1.0, 1.0 },
        { "3342-2", Quantity::loudnessRange, one ({ { 20.0, { -20.0 } }, { 20.0, { -15.0 } } }, 5.0), 1.0, 1.0 },
        { "3342-3", Quantity::loudnessRange, one ({ { 20.0, { -40.0 } }, { 20.0, { -20.0 } } }, 20.0), 1.0, 1.0 },
        { "3342-4", Quantity::loudnessRange, one ({ { 20.0, { -50.0 } }, { 20.0, { -35.0 } }, { 20.0, { -20.0 } }, { 20.0, { -35.0 } }, { 20.0, { -50.0 } } }, 15.0), 1.0, 1.0 },
    };

    return cases;
}

juce::AudioBuffer<float> render (const ConformanceCase& c, const Signal& signal, double rate)
{
    double total = 0.0;
    for (const auto& part : signal.parts)
        total += part.seconds;

    juce::AudioBuffer<float> audio (c.channels, (int) std::lround (total * rate));
    double start = 0.0;

    for (const auto& part : signal.parts)
    {
        const auto from = (int) std::lround (start * rate), to = (int) std::lround ((start + part.seconds) * rate);

        for (int ch = 0; ch < c.channels; ++ch)
        {
            const auto dbfs = part.dbfs[(size_t) std::min (ch, (int) part.dbfs.size() - 1)];
            const auto amplitude = dbfs < -200.0 ? 0.0 : std::pow (10.0, dbfs / 20.0);

            for (int i = from; i < to; ++i)
                audio.setSample (ch, i, (float) (amplitude * std::sin (c.phase + twoPi * c.frequency * i / rate)));
        }

        start += part.seconds;
    }

    const auto fade = (int) std::lround (c.fadeSeconds * rate);

    for (int i = 0; i < fade; ++i)
    {
        const auto gain = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * i / fade));

        for (int ch = 0; ch < c.channels; ++ch)
        {
            audio.setSample (ch, i, audio.getSample (ch, i) * gain);
            audio.setSample (ch, audio.getNumSamples() - 1 - i, audio.getSample (ch, audio.getNumSamples() - 1 - i) * gain);
        }
    }

    return audio;
}

/** What the case's quantity reads for a signal; for the readings throughout, the one farthest from
    the expected value. */
double measure (const ConformanceCase& c, const Signal& signal, double rate)
{
    const auto audio = render (c, signal, rate);
    ostrel::ProgrammeMeter meter;
    meter.prepare (rate, c.channels, ostrel::LoudspeakerLayout::fromNames (c.loudspeakers));
    double worst = signal.expected;

    const auto keep = [&] (const ostrel::ProgrammeMeter::Pass& pass) {
        const auto seconds = (double) pass.framesMeasured / rate;
        const auto check = [&] (double from, float reading) {
            if (pass.endsStep && seconds >= from - 1.0e-9 && std::abs (reading - signal.expected) > std::abs (worst - signal.expected))
                worst = reading;
        };

        if (c.quantity == Quantity::momentaryThroughout)
            check (1.0, pass.readouts.momentaryLufs);
        else if (c.quantity == Quantity::shortTermThroughout)
            check (3.0, pass.readouts.shortTermLufs);
    };

    std::vector<const float*> channels ((size_t) c.channels);

    for (int start = 0; start < audio.getNumSamples(); start += 1024)
    {
        for (int ch = 0; ch < c.channels; ++ch)
            channels[(size_t) ch] = audio.getReadPointer (ch, start);

        meter.push (channels.data(), c.channels, std::min (1024, audio.getNumSamples() - start), 120.0, true, keep);
    }

    meter.flush (120.0, keep);
    const auto& r = meter.getReadouts();

    switch (c.quantity)
    {
        case Quantity::integrated:
            return r.integratedLufs;
        case Quantity::momentaryAtEnd:
            return r.momentaryLufs;
        case Quantity::shortTermAtEnd:
            return r.shortTermLufs;
        case Quantity::maxMomentary:
            return r.maxMomentaryLufs;
        case Quantity::maxShortTerm:
            return r.maxShortTermLufs;
        case Quantity::maxTruePeak:
            return r.maxTruePeakDb;
        case Quantity::loudnessRange:
            return r.loudnessRange;
        case Quantity::momentaryThroughout:
        case Quantity::shortTermThroughout:
            return worst;
    }

    return worst;
}

struct RatedCase
{
    ConformanceCase c;
    double rate;
};

void PrintTo (const RatedCase& rated, std::ostream* out)
{
    *out << rated.c.name << " " << nameOf (rated.c.quantity) << " at " << rated.rate << " Hz";
}

std::vector<RatedCase> ratedCases()
{
    std::vector<RatedCase> rated;

    for (const auto& c : conformanceCases())
        for (const auto rate : { 48000.0, 44100.0, 96000.0 })
            if (rate == 48000.0 || c.everyRate)
                rated.push_back ({ c, rate });

    return rated;
}
} // namespace

class EbuConformance : public ::testing::TestWithParam<RatedCase>
{
};

TEST_P (EbuConformance, ReadsWithinTheDocumentsTolerance)
{
    const auto& [c, rate] = GetParam();
    const auto signals = c.signals (rate);
    double worstError = 0.0, worstExpected = signals.front().expected, worstMeasured = signals.front().expected;

    for (size_t k = 0; k < signals.size(); ++k)
    {
        const auto measured = measure (c, signals[k], rate);
        const auto error = measured - signals[k].expected;
        EXPECT_TRUE (error >= -c.below && error <= c.above) << c.name << " signal " << k << ": " << measured << " against " << signals[k].expected;

        if (std::abs (error) >= std::abs (worstError))
            worstError = error, worstExpected = signals[k].expected, worstMeasured = measured;
    }

    // The row for people; where a case has several signals, the one farthest from its expected value.
    std::printf ("conformance | %-13s | %5.1f kHz | %-28s | %6.1f | -%.1f/+%.1f | %8.3f\n", c.name.c_str(), rate / 1000.0, nameOf (c.quantity),
                 worstExpected, c.below, c.above, worstMeasured);
}

INSTANTIATE_TEST_SUITE_P (Cases, EbuConformance, ::testing::ValuesIn (ratedCases()), [] (const auto& info) {
    auto name = info.param.c.name + "_" + nameOf (info.param.c.quantity) + "_" + std::to_string ((int) info.param.rate);
    std::replace_if (
        name.begin(), name.end(), [] (char ch) { return ! std::isalnum ((unsigned char) ch); }, '_');
    return name;
});
