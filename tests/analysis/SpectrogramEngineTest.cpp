// The spectrogram engine driven step by step on the test's thread: its own thread is never started,
// the test calls the step the thread would run.

#include <gtest/gtest.h>

#include "analysis/SpectrogramEngine.h"
#include "support/LogFrequencyAxis.h"

#include <cmath>
#include <limits>
#include <vector>

using ostrel::SpectrogramColumnBuffer;
using ostrel::SpectrogramEngine;
using ostrel::SpectrogramQuality;

namespace
{
constexpr int rows = 1024;
constexpr int blockSize = 512;

/** The row whose frequency is f on the engine's axis: 20 Hz at row 0, Nyquist at the last row. */
double predictedRow (double frequency, double rate)
{
    return ostrel::test::logFrequencyPosition (frequency, rate) * (rows - 1);
}

struct Column
{
    std::vector<float> values = std::vector<float> ((size_t) rows);

    int peakRow() const { return ostrel::test::indexOfLargest (values); }
    float at (double row) const { return values[(size_t) juce::roundToInt (row)]; }
};

/** An active engine at a rate, fed block by block; after each block it runs until it needs more. */
struct SteppedEngine
{
    explicit SteppedEngine (double rate, SpectrogramQuality quality = SpectrogramQuality::standard)
        : sampleRate (rate)
    {
        engine.setSampleRate (rate);
        engine.setQuality (quality);
        engine.setActive (true);
        engine.processNextHop();
    }

    /** Pushes samples in blocks, running the engine after each, and keeps every column it made. */
    void play (const std::vector<float>& samples)
    {
        for (size_t start = 0; start < samples.size(); start += blockSize)
        {
            engine.pushSamples (samples.data() + start, (int) juce::jmin ((size_t) blockSize, samples.size() - start));
            run();
        }
    }

    void run()
    {
        while (engine.processNextHop())
        {
        }

        Column column;
        while (buffer.popColumn (column.values.data(), rows))
            columns.push_back (column);
    }

    /** A sine continuing from the samples played so far. */
    std::vector<float> sine (double frequency, double seconds, float amplitude = 0.5f)
    {
        std::vector<float> samples ((size_t) juce::roundToInt (seconds * sampleRate));

        for (auto& s : samples)
            s = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) phaseSample++ / sampleRate);

        return samples;
    }

    double sampleRate;
    std::int64_t phaseSample = 0;
    SpectrogramColumnBuffer buffer { 512, rows };
    SpectrogramEngine engine { buffer, rows, SpectrogramEngine::makeParameters (SpectrogramEngine::Quality::medium) };
    std::vector<Column> columns;
};
} // namespace

TEST (SpectrogramEngine, MakesParametersForEachQualityAndClampsTheRows)
{
    using Quality = SpectrogramEngine::Quality;

    const struct
    {
        Quality quality;
        int fftOrder, overlap;
        float alpha, targetRate;
    } cases[] = {
        { Quality::low, 11, 4, 0.8f, 75.0f },
        { Quality::medium, 12, 8, 0.7f, 90.0f },
        { Quality::high, 13, 8, 0.7f, 60.0f },
        { static_cast<Quality> (7), 12, 8, 0.7f, 90.0f },
    };

    for (const auto& c : cases)
    {
        const auto p = SpectrogramEngine::makeParameters (c.quality);
        EXPECT_EQ (p.fftOrder, c.fftOrder);
        EXPECT_EQ (p.overlap, c.overlap);
        EXPECT_FLOAT_EQ (p.smoothingAlpha, c.alpha);
        EXPECT_FLOAT_EQ (p.targetColumnRate, c.targetRate);
        EXPECT_FLOAT_EQ (p.minFrequency, 20.0f);
        EXPECT_FLOAT_EQ (p.dbFloor, -90.0f);
        EXPECT_FLOAT_EQ (p.dbCeiling, -20.0f);
    }

    SpectrogramColumnBuffer buffer (4, 16);
    const std::pair<int, int> rowCases[] = { { 50, 128 }, { 1024, 1024 }, { 5000, 2048 } };

    for (const auto& [requested, expected] : rowCases)
        EXPECT_EQ (SpectrogramEngine (buffer, requested, {}).getNumRows(), expected) << requested;
}

TEST (SpectrogramEngine, FirstColumnAfterOneFftLengthThenOnePerHop)
{
    for (const auto quality : { SpectrogramQuality::standard, SpectrogramQuality::hq })
    {
        SCOPED_TRACE (ostrel::toText (quality));
        SteppedEngine e (48000.0, quality);
        const auto hop = quality == SpectrogramQuality::hq ? 256 : 512;
        ASSERT_EQ (e.engine.getHopSize(), hop);
        ASSERT_EQ (e.engine.getColumnDecimation(), 1);

        const auto signal = e.sine (1000.0, 1.0);
        auto playUpTo = [&, played = size_t (0)] (size_t end) mutable {
            e.engine.pushSamples (signal.data() + played, (int) (end - played));
            played = end;
            e.run();
            return e.columns.size();
        };

        EXPECT_EQ (playUpTo (4095), 0u);
        EXPECT_EQ (playUpTo (4096), 1u);
        EXPECT_EQ (playUpTo (4096 + (size_t) hop - 1), 1u);
        EXPECT_EQ (playUpTo (4096 + (size_t) hop), 2u);
        EXPECT_EQ (playUpTo (4096 + 10 * (size_t) hop), 11u);
    }
}

TEST (SpectrogramEngine, DecimationKeepsTheColumnRateNearTheTargetAtEveryRate)
{
    const struct
    {
        double rate;
        SpectrogramQuality quality;
        int hop, decimation;
        double columnsPerSecond;
    } cases[] = {
        { 44100.0, SpectrogramQuality::standard, 512, 1, 86.13 },
        { 48000.0, SpectrogramQuality::standard, 512, 1, 93.75 },
        { 96000.0, SpectrogramQuality::standard, 512, 2, 93.75 },
        { 192000.0, SpectrogramQuality::standard, 512, 4, 93.75 },
        { 44100.0, SpectrogramQuality::hq, 256, 1, 172.27 },
        { 48000.0, SpectrogramQuality::hq, 256, 1, 187.5 },
        { 96000.0, SpectrogramQuality::hq, 256, 2, 187.5 },
        { 192000.0, SpectrogramQuality::hq, 256, 4, 187.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz " + ostrel::toText (c.quality));
        SteppedEngine e (c.rate, c.quality);
        EXPECT_EQ (e.engine.getHopSize(), c.hop);
        EXPECT_EQ (e.engine.getColumnDecimation(), c.decimation);

        // Two seconds, less the first frame's fill.
        e.play (e.sine (1000.0, 2.0));
        const auto expected = (2.0 * c.rate - 4096.0) / (c.hop * c.decimation);
        EXPECT_NEAR ((double) e.columns.size(), expected, 1.0);
        EXPECT_NEAR (c.rate / (c.hop * c.decimation), c.columnsPerSecond, 0.01);
    }

    // A decimation set by hand holds until the next rate change recomputes it.
    SteppedEngine e (48000.0);
    e.engine.setColumnDecimation (3);
    e.play (e.sine (1000.0, 4096.0 / 48000.0 + 9 * 512 / 48000.0));
    EXPECT_EQ (e.columns.size(), 3u); // frames 3, 6 and 9 of ten

    e.engine.setColumnDecimation (0);
    EXPECT_EQ (e.engine.getColumnDecimation(), 1);
    e.engine.setColumnDecimation (3);
    e.engine.setSampleRate (96000.0);
    e.run();
    EXPECT_EQ (e.engine.getColumnDecimation(), 2);

    // No usable rate: the rows map as 48 kHz and the decimation stays.
    e.engine.setSampleRate (0.0);
    e.run();
    EXPECT_EQ (e.engine.getMappedSampleRate(), 48000.0);
    EXPECT_EQ (e.engine.getColumnDecimation(), 2);
}

TEST (SpectrogramEngine, ASineLightsTheRowTheLogAxisPredicts)
{
    // The frequency of a fractional row: halfway between two rows in the top octave, where rows lie about
    // six bins apart, a tone is between the two rows' own frequencies.
    const auto frequencyOfRow = [] (double row, double rate) { return 20.0 * std::pow (rate * 0.5 / 20.0, row / (rows - 1)); };

    const struct
    {
        double rate, frequency;
    } cases[] = {
        { 44100.0, 1000.0 },
        { 48000.0, 1000.0 },
        { 96000.0, 1000.0 },
        { 48000.0, 100.0 },
        { 48000.0, 10000.0 },
        { 48000.0, frequencyOfRow (950.5, 48000.0) },
        { 48000.0, frequencyOfRow (1000.5, 48000.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frequency) + " Hz at " + juce::String (c.rate));
        SteppedEngine e (c.rate);
        e.engine.setDbRange (-100.0f, -20.0f); // as the view sets it
        e.play (e.sine (c.frequency, 1.0));
        ASSERT_FALSE (e.columns.empty());

        // Rows are finer than bins below about 1.7 kHz at 4096 points: there the peak lies on the
        // nearest bin, up to one bin's worth of rows away.
        const auto binHz = c.rate / 4096.0;
        const auto rowsPerBin = predictedRow (c.frequency + binHz, c.rate) - predictedRow (c.frequency, c.rate);
        const auto& last = e.columns.back();
        const auto row = predictedRow (c.frequency, c.rate);
        EXPECT_NEAR (last.peakRow(), row, juce::jmax (2.0, rowsPerBin + 1.0));

        // A sine at half scale peaks at -18 dB after the Hann window: above the -20 dB ceiling.
        EXPECT_FLOAT_EQ (last.values[(size_t) last.peakRow()], 1.0f);
        EXPECT_GT (last.at (row), 0.9f);

        // Far from the tone the Hann window's leakage is below the floor.
        for (const auto away : { c.frequency / 4.0, c.frequency * 4.0 })
        {
            if (away > 20.0 && away < c.rate * 0.5 && std::abs (away - c.frequency) > 20.0 * binHz)
            {
                EXPECT_LT (last.at (predictedRow (away, c.rate)), 0.05f) << away << " Hz";
            }
        }
    }

    // Silence is 0 in every row.
    SteppedEngine silent (48000.0);
    silent.play (std::vector<float> (48000, 0.0f));
    ASSERT_FALSE (silent.columns.empty());
    for (const auto v : silent.columns.back().values)
        ASSERT_EQ (v, 0.0f);
}

TEST (SpectrogramEngine, DbRangeIsClamped)
{
    SpectrogramColumnBuffer buffer (4, 128);
    SpectrogramEngine engine (buffer, 128, {});

    const struct
    {
        float floor, ceiling, expectedFloor, expectedCeiling;
    } cases[] = {
        { -150.0f, 10.0f, -140.0f, 0.0f },
        { -10.0f, -40.0f, -41.0f, -40.0f },
        { -60.0f, -90.0f, -81.0f, -80.0f },
        { -100.0f, -20.0f, -100.0f, -20.0f },
        { std::numeric_limits<float>::quiet_NaN(), -30.0f, -100.0f, -20.0f }, // ignored
    };

    for (const auto& c : cases)
    {
        engine.setDbRange (c.floor, c.ceiling);
        EXPECT_FLOAT_EQ (engine.getDbFloor(), c.expectedFloor) << c.floor << " " << c.ceiling;
        EXPECT_FLOAT_EQ (engine.getDbCeiling(), c.expectedCeiling) << c.floor << " " << c.ceiling;
    }

    engine.setSmoothingAlpha (1.5f);
    EXPECT_FLOAT_EQ (engine.getSmoothingAlpha(), 1.0f);
    engine.setSmoothingAlpha (-1.0f);
    EXPECT_FLOAT_EQ (engine.getSmoothingAlpha(), 0.0f);
}

TEST (SpectrogramEngine, RecoversFromABurstOfBrokenSamples)
{
    const float max = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    const struct
    {
        const char* name;
        float value;
        bool alternate;
    } cases[] = {
        { "NaN", nan, false },
        { "+Inf", inf, false },
        { "-Inf", -inf, false },
        { "largest floats, alternating", max, true }, // finite, but the transform overflows
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SteppedEngine e (48000.0);
        e.engine.setDbRange (-100.0f, -20.0f);
        e.play (e.sine (1000.0, 0.5));

        std::vector<float> burst (4096);
        for (size_t i = 0; i < burst.size(); ++i)
            burst[i] = c.alternate && i % 2 == 1 ? -c.value : c.value;

        e.play (burst);
        e.play (e.sine (1000.0, 1.0));

        for (const auto& column : e.columns)
            for (const auto v : column.values)
                ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << v;

        // Clean audio reads as clean audio again.
        const auto& last = e.columns.back();
        const auto row = predictedRow (1000.0, 48000.0);
        EXPECT_NEAR (last.peakRow(), row, 2.0);
        EXPECT_FLOAT_EQ (last.at (row), 1.0f);
        EXPECT_LT (last.at (predictedRow (100.0, 48000.0)), 0.05f);
        EXPECT_LT (last.at (predictedRow (10000.0, 48000.0)), 0.05f);
    }
}

TEST (SpectrogramEngine, QualityIsARequestTakenUpBetweenHopsEvenWhileInactive)
{
    SteppedEngine e (48000.0);
    e.play (e.sine (1000.0, 48 * 512 / 48000.0)); // whole hops: nothing is left waiting
    const auto before = e.columns.size();
    ASSERT_GT (before, 0u);

    // Switched to high quality while inactive: the thread's step takes it up at once.
    e.engine.setActive (false);
    e.engine.setQuality (SpectrogramQuality::hq);
    EXPECT_EQ (e.engine.getQuality(), SpectrogramQuality::standard); // requested, not yet applied
    e.play (e.sine (1000.0, 0.1));
    EXPECT_EQ (e.engine.getQuality(), SpectrogramQuality::hq);
    EXPECT_EQ (e.engine.getHopSize(), 256);
    EXPECT_EQ (e.columns.size(), before); // inactive: the samples wait

    // Reactivated: the waiting samples and one more second flow at the high-quality rate.
    e.engine.setActive (true);
    e.play (e.sine (1000.0, 1.0));
    const auto columnsAtHq = e.columns.size() - before;
    EXPECT_NEAR ((double) columnsAtHq, (1.1 * 48000.0 - 4096.0) / 256.0, 1.0);

    // Asking again for the quality in force changes nothing: a frame in progress is not restarted.
    const auto now = e.columns.size();
    e.play (e.sine (1000.0, 128.0 / 48000.0));
    e.engine.setQuality (SpectrogramQuality::hq);
    e.play (e.sine (1000.0, 128.0 / 48000.0));
    EXPECT_EQ (e.columns.size(), now + 1);
}

TEST (SpectrogramEngine, ResetDropsTheWaitingSamplesAndStartsTheFrameAfresh)
{
    SteppedEngine e (48000.0);
    const auto signal = e.sine (1000.0, 0.5);

    e.engine.pushSamples (signal.data(), 4000);
    e.run();
    e.engine.pushSamples (signal.data() + 4000, 1000); // waiting when the reset comes
    e.engine.reset();
    e.engine.pushSamples (signal.data() + 5000, 96);
    e.run();
    EXPECT_TRUE (e.columns.empty()); // the frame would have been complete at 4096 without the reset

    e.engine.pushSamples (signal.data() + 5096, 4096);
    e.run();
    EXPECT_EQ (e.columns.size(), 1u);
}

TEST (SpectrogramEngine, PushKeepsTheFirstSamplesWhenTheFifoIsFull)
{
    SteppedEngine e (48000.0);
    e.engine.setActive (false);

    // Four FFT lengths fit (less the slot a FIFO keeps free); the rest of a huge push is dropped.
    const auto signal = e.sine (1000.0, 1.0);
    e.engine.pushSamples (signal.data(), (int) signal.size());
    e.engine.pushSamples (nullptr, 512);
    e.engine.pushSamples (signal.data(), -1);
    e.engine.setActive (true);
    e.run();
    EXPECT_EQ (e.columns.size(), (size_t) ((4 * 4096 - 1 - 4096) / 512 + 1));
}
