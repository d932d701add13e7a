#pragma once

#include "report/LoudnessReport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace ostrel::test
{

/**
    A loudness report made from the loudness of each 100 ms of a programme, as a meter after
    BS.1770 and EBU R 128 would report it: momentary over the last 400 ms, short-term over the last
    3 s, the gated integrated loudness so far, the loudness range from the short-term readings, and
    each step's true peak a crest above its loudness.
*/
class SyntheticProgramme
{
public:
    static constexpr double stepSeconds = 0.1;

    /** The loudness of the audio in each step (LUFS, -inf for silence) and each step's true peak. */
    static LoudnessReport make (const std::vector<float>& stepLufs, const std::vector<float>& stepPeakDb)
    {
        LoudnessReport report;
        report.title = "programme.wav";
        report.format = "WAV 24-bit";
        report.sampleRate = 48000.0;
        report.channels = 2;
        report.durationSeconds = (double) stepLufs.size() * stepSeconds;

        std::vector<double> energies;
        std::vector<float> shortTerms;
        Gate gate;

        for (size_t i = 0; i < stepLufs.size(); ++i)
        {
            energies.push_back (energyOf (stepLufs[i]));

            LoudnessReport::Step step;
            step.timeSeconds = (double) (i + 1) * stepSeconds;
            step.truePeakDb = stepPeakDb[i];

            if (i + 1 >= momentarySteps)
            {
                step.momentaryLufs = loudnessOf (meanOfLast (energies, momentarySteps));
                gate.add (step.momentaryLufs);
                step.integratedLufs = gate.integrated();
            }

            if (i + 1 >= shortTermSteps)
            {
                step.shortTermLufs = loudnessOf (meanOfLast (energies, shortTermSteps));
                shortTerms.push_back (step.shortTermLufs);
            }

            report.series.push_back (step);
        }

        report.integratedLufs = gate.integrated();
        report.maxMomentaryLufs = maxOf (report.series, &LoudnessReport::Step::momentaryLufs);
        report.maxShortTermLufs = maxOf (report.series, &LoudnessReport::Step::shortTermLufs);
        report.maxTruePeakDb = maxOf (report.series, &LoudnessReport::Step::truePeakDb);
        report.plr = report.maxTruePeakDb - report.integratedLufs;
        setLoudnessRange (report, shortTerms);
        return report;
    }

    /** A programme whose steps follow a loudness curve over time, true peak a fixed crest above it. */
    static LoudnessReport make (double seconds, const std::function<float (double)>& lufsAt, float crestDb = 9.0f)
    {
        std::vector<float> loudness, peaks;

        for (int i = 0; i < (int) std::llround (seconds / stepSeconds); ++i)
        {
            loudness.push_back (lufsAt ((i + 0.5) * stepSeconds));
            peaks.push_back (loudness.back() + crestDb);
        }

        return make (loudness, peaks);
    }

    /** Ten hours at 100 ms (360 000 steps) judged against EBU R 128, the loudness moving every step
        and the true peak over the ceiling now and then: what a long programme asks of the drawing. */
    static LoudnessReport tenHoursOfMovingLoudness()
    {
        LoudnessReport report;
        report.title = "ten-hours.wav";
        report.durationSeconds = 36000.0;
        report.integratedLufs = -23.1;
        report.loudnessRangeLowLufs = -28.0;
        report.loudnessRangeHighLufs = -19.0;
        report.loudnessRange = 9.0;
        report.maxMomentaryLufs = -12.0;
        report.maxShortTermLufs = -16.0;
        report.maxTruePeakDb = 0.5;
        report.target = DeliveryTarget::named ("ebu-r128");
        report.series.resize (360000);

        for (size_t i = 0; i < report.series.size(); ++i)
        {
            auto& step = report.series[i];
            step.timeSeconds = (double) (i + 1) * stepSeconds;
            step.momentaryLufs = -23.0f + 8.0f * (float) std::sin ((double) i * 0.37);
            step.shortTermLufs = -23.0f + 3.0f * (float) std::sin ((double) i * 0.011);
            step.truePeakDb = i % 7919 == 0 ? 0.5f : -6.0f;
        }

        return report;
    }

private:
    static constexpr size_t momentarySteps = 4;
    static constexpr size_t shortTermSteps = 30;
    static constexpr float absoluteGate = -70.0f;

    static double energyOf (float lufs) { return std::isfinite (lufs) ? std::pow (10.0, ((double) lufs + 0.691) / 10.0) : 0.0; }
    static float loudnessOf (double energy) { return energy > 0.0 ? (float) (-0.691 + 10.0 * std::log10 (energy)) : -std::numeric_limits<float>::infinity(); }

    static double meanOfLast (const std::vector<double>& values, size_t count)
    {
        double sum = 0.0;

        for (auto i = values.size() - count; i < values.size(); ++i)
            sum += values[i];

        return sum / (double) count;
    }

    static float maxOf (const std::vector<LoudnessReport::Step>& series, float LoudnessReport::Step::*value)
    {
        auto largest = LoudnessReport::noReading;

        for (const auto& step : series)
            if (std::isfinite (step.*value) && ! (step.*value <= largest))
                largest = step.*value;

        return largest;
    }

    /** The two-stage gate over the momentary blocks so far, in 0.1 LU bins so each step costs little. */
    class Gate
    {
    public:
        void add (float lufs)
        {
            if (! (lufs > absoluteGate))
                return;

            const auto bin = juce::jlimit (0, numBins - 1, (int) ((lufs - absoluteGate) * 10.0f));
            energy[(size_t) bin] += energyOf (lufs);
            ++count[(size_t) bin];
        }

        float integrated() const
        {
            const auto [all, blocks] = sumFrom (0);

            if (blocks == 0)
                return LoudnessReport::noReading;

            const auto relativeGate = loudnessOf (all / blocks) - 10.0f;
            const auto [sum, loudBlocks] = sumFrom (juce::jlimit (0, numBins, (int) std::ceil ((relativeGate - absoluteGate) * 10.0f)));
            return loudBlocks > 0 ? loudnessOf (sum / loudBlocks) : LoudnessReport::noReading;
        }

    private:
        static constexpr int numBins = 1000;

        std::pair<double, int> sumFrom (int firstBin) const
        {
            double sum = 0.0;
            int n = 0;

            for (auto b = (size_t) firstBin; b < (size_t) numBins; ++b)
            {
                sum += energy[b];
                n += count[b];
            }

            return { sum, n };
        }

        std::array<double, numBins> energy {};
        std::array<int, numBins> count {};
    };

    static void setLoudnessRange (LoudnessReport& report, std::vector<float> shortTerms)
    {
        shortTerms.erase (std::remove_if (shortTerms.begin(), shortTerms.end(), [] (float v) { return ! (v > absoluteGate); }), shortTerms.end());

        if (shortTerms.empty())
            return;

        double sum = 0.0;

        for (const auto v : shortTerms)
            sum += energyOf (v);

        const auto relativeGate = loudnessOf (sum / (double) shortTerms.size()) - 20.0f;
        shortTerms.erase (std::remove_if (shortTerms.begin(), shortTerms.end(), [relativeGate] (float v) { return v < relativeGate; }), shortTerms.end());
        std::sort (shortTerms.begin(), shortTerms.end());

        const auto percentile = [&shortTerms] (double p) { return shortTerms[(size_t) std::llround (p * (double) (shortTerms.size() - 1))]; };
        report.loudnessRangeLowLufs = percentile (0.10);
        report.loudnessRangeHighLufs = percentile (0.95);
        report.loudnessRange = report.loudnessRangeHighLufs - report.loudnessRangeLowLufs;
    }
};

} // namespace ostrel::test
