#pragma once

#include <juce_graphics/juce_graphics.h>

/** Every colour of the window, once, by meaning (32-bit ARGB). Views and the look and feel use these
    and derive shades from them; no view keeps a colour of its own. */
namespace ostrel::palette
{

// Surfaces.
constexpr juce::uint32 editorBackground = 0xff000000;
constexpr juce::uint32 windowBackground = 0xff10141b;
constexpr juce::uint32 header = 0xff0a0c12;
constexpr juce::uint32 scopePanel = 0xff0e141b;    ///< spectrum, spectrogram, oscilloscope, goniometer
constexpr juce::uint32 readingsPanel = 0xff0c1015; ///< stats rail, overview graph
constexpr juce::uint32 card = 0xff161b22;
constexpr juce::uint32 control = 0xff1a212b; ///< buttons and combo boxes
constexpr juce::uint32 sliderThumb = 0xff64ffda;
constexpr juce::uint32 sliderTrack = 0xff1f2a35;

// Lines and edges.
constexpr juce::uint32 headerRule = 0x1fffffff;
constexpr juce::uint32 hairline = 0x22ffffff;
constexpr juce::uint32 gridFaint = 0x14ffffff;
constexpr juce::uint32 gridMark = 0x29ffffff;
constexpr juce::uint32 levelGrid = 0x221e242f;
constexpr juce::uint32 panelEdge = 0x33000000;
constexpr juce::uint32 cardEdge = 0x22000000;

// Text.
constexpr juce::uint32 white = 0xffffffff;
constexpr juce::uint32 strongText = 0xf2ffffff;
constexpr juce::uint32 labelText = 0xffd0d7e3;
constexpr juce::uint32 cardLabelText = 0xccffffff;
constexpr juce::uint32 dimText = 0x99ffffff;
constexpr juce::uint32 subtitleText = 0x8cffffff;
constexpr juce::uint32 placeholderText = 0x59808080;

// Readings: one accent per quantity, shared by the stats rail and the overview graph.
constexpr juce::uint32 loudness = 0xff4a9eff;
constexpr juce::uint32 shortTermLoudness = 0xff89c2ff;
constexpr juce::uint32 truePeak = 0xffe57373;
constexpr juce::uint32 dynamicRange = 0xff7fd68a;
constexpr juce::uint32 crest = 0xffb586ff;
constexpr juce::uint32 correlation = 0xffffd166;

// Loudness report: the marks its time plot and verdict add to the readings' accents.
constexpr juce::uint32 integratedLoudness = 0xfff4f6fa; ///< the integrated loudness line
constexpr juce::uint32 loudnessRangeBand = 0xffb586ff;  ///< from the loudness range's low end to its high end
constexpr juce::uint32 deliveryTarget = 0xff7fd68a;     ///< the target band
constexpr juce::uint32 verdictPass = 0xff7fd68a;
constexpr juce::uint32 verdictFail = 0xffe57373;

// Warnings laid over a card.
constexpr juce::uint32 overTint = 0x44e53935;
constexpr juce::uint32 hotLoudnessTint = 0x4421a0ff;

// A delivery target: met, missed, and where it lies on the overview's loudness scale.
constexpr juce::uint32 targetMet = 0xff5fd38d;
constexpr juce::uint32 targetMissed = 0xffffb347;
constexpr juce::uint32 targetMetTint = 0x2e2fbf71;
constexpr juce::uint32 targetMissedTint = 0x40ff9800;
constexpr juce::uint32 targetLine = 0xd9ffffff;
constexpr juce::uint32 targetBand = 0x12ffffff;

// The programme measurement's state, as the header's light shows it.
constexpr juce::uint32 measuring = 0xff4cd787;
constexpr juce::uint32 measurementPaused = 0xffffb347;
constexpr juce::uint32 measurementStandBy = 0xff8a94a6;

// Spectrum traces.
constexpr juce::uint32 spectrumFill = 0x2e00e6ff;
constexpr juce::uint32 spectrumSmoothed = 0xffb2ffe6;
constexpr juce::uint32 spectrumInstant = 0xe600ffff;
constexpr juce::uint32 spectrumPeak = 0xf2ff6633;

// The action button.
constexpr juce::uint32 action = 0x592e73ff;
constexpr juce::uint32 actionOn = 0x8c2e99ff;

// Spectrogram view.
constexpr juce::uint32 spectrogramControlText = 0xccffffff;     ///< white at 0.8
constexpr juce::uint32 spectrogramComboBackground = 0x40000000; ///< black at 0.25
constexpr juce::uint32 spectrogramComboOutline = 0x1fffffff;    ///< white at 0.12
constexpr juce::uint32 spectrogramComboText = 0xe6ffffff;       ///< white at 0.9
constexpr juce::uint32 spectrogramImage = 0xff000000;           ///< the floor of every colour map
constexpr juce::uint32 spectrogramNoImage = 0x99ff00ff;         ///< magenta at 0.6: the picture could not be made
constexpr juce::uint32 spectrogramAxisText = 0xa6ffffff;
constexpr juce::uint32 spectrogramAxisShadow = 0xb3000000;

/** One stop of a spectrogram colour map: its position (0 … 1) and colour. */
struct ColourStop
{
    float position;
    juce::uint32 argb;
};

constexpr ColourStop spectrogramClassic[] = {
    { 0.0f, 0xff000000 },
    { 0.10f, 0xff070724 },
    { 0.22f, 0xff1c0b5a },
    { 0.38f, 0xff1b4ea1 },
    { 0.52f, 0xff00a7c2 },
    { 0.68f, 0xff3bea8c },
    { 0.82f, 0xffffc34a },
    { 0.92f, 0xfffff0b5 },
    { 1.0f, 0xffffffff },
};

constexpr ColourStop spectrogramHeat[] = {
    { 0.0f, 0xff000000 },
    { 0.16f, 0xff2b004f },
    { 0.40f, 0xffd00000 },
    { 0.60f, 0xffff5a00 },
    { 0.78f, 0xffffd400 },
    { 0.92f, 0xfffff2d5 },
    { 1.0f, 0xffffffff },
};

constexpr ColourStop spectrogramMidnight[] = {
    { 0.0f, 0xff000000 },
    { 0.12f, 0xff050814 },
    { 0.38f, 0xff0b2a66 },
    { 0.62f, 0xff115ccb },
    { 0.82f, 0xff00c9ff },
    { 0.92f, 0xffbff7ff },
    { 1.0f, 0xffe8fbff },
};

// Top bar.
constexpr juce::uint32 topBar = 0xff121418;
constexpr juce::uint32 topBarRule = 0x38000000;
constexpr juce::uint32 topBarButton = 0xff1e242f;
constexpr juce::uint32 topBarButtonText = 0xe6ffffff;

// Email sign-up callout.
constexpr juce::uint32 calloutDimText = 0xbfffffff;
constexpr juce::uint32 fieldPlaceholder = 0x59ffffff;
constexpr juce::uint32 fieldHighlight = 0x5964ffda;
constexpr juce::uint32 fieldOutline = 0x2effffff;
constexpr juce::uint32 fieldFocusedOutline = 0x8c64ffda;
constexpr juce::uint32 statusSaved = 0xff90ee90;
constexpr juce::uint32 statusError = 0xfffa8072;

// About overlay.
constexpr juce::uint32 aboutScrim = 0xbf000000;
constexpr juce::uint32 aboutCard = 0xf2000000;
constexpr juce::uint32 aboutCardEdge = 0xff1b1b1b;
constexpr juce::uint32 aboutButton = 0xff1b6cff;
constexpr juce::uint32 aboutNote = 0xff808080;

// Live waveform: frame, centre line, and the bar colours by band energy, loudest first.
constexpr juce::uint32 waveformOutline = 0xff2a2f3a;
constexpr juce::uint32 waveformCentreLine = 0xff1a1f2a;
constexpr juce::uint32 energyWhite = 0xffffffff;        ///< from -1 dB
constexpr juce::uint32 energyBrightRed = 0xffff1e1e;    ///< from -3 dB
constexpr juce::uint32 energyBrightOrange = 0xffff8f3c; ///< from -6 dB
constexpr juce::uint32 energyBrightYellow = 0xffffe94a; ///< from -8 dB
constexpr juce::uint32 energyNeonPink = 0xffff4fd8;     ///< from -10 dB
constexpr juce::uint32 energyBrightPurple = 0xffb15cff; ///< from -12 dB
constexpr juce::uint32 energyBrightCyan = 0xff00f6ff;   ///< from -15 dB
constexpr juce::uint32 energyBrightTeal = 0xff00e28c;   ///< from -20 dB
constexpr juce::uint32 energySkyBlue = 0xff48a6ff;      ///< from -25 dB
constexpr juce::uint32 energyLightBlue = 0xff7fd4ff;    ///< from -30 dB
constexpr juce::uint32 energyLightCyan = 0xffbff8ff;    ///< below -30 dB

// Oscilloscope.
constexpr juce::uint32 oscilloscopeOutline = 0xff1e242f;
constexpr juce::uint32 oscilloscopeCentreLine = 0x331a80ff;
constexpr juce::uint32 oscilloscopeTrace = 0xff4a9eff;

// Goniometer: the frame fades from faint white towards red as the phase warning rises.
constexpr juce::uint32 goniometerFrame = 0x2effffff;
constexpr juce::uint32 goniometerWarning = 0xffff0000;
constexpr juce::uint32 goniometerDot = 0xe6ffffff;

// Crash prompt.
constexpr juce::uint32 crashVeil = 0xa5000000;        ///< black at 165/255 over the whole window
constexpr juce::uint32 crashCard = 0xff121212;        ///< the card's surface
constexpr juce::uint32 crashCardBorder = 0xff262626;  ///< the card's outline
constexpr juce::uint32 crashAccent = 0xff1b6cff;      ///< Send, and the text of the plain buttons
constexpr juce::uint32 crashSkip = 0xff2f2f2f;        ///< Skip
constexpr juce::uint32 crashBodyText = 0xffd3d3d3;    ///< light grey: subtitle and explanation
constexpr juce::uint32 crashSummaryText = 0xffb0c4de; ///< light steel blue: the summary line

// The toast along the window's bottom edge.
constexpr juce::uint32 toastBackground = 0xd9141414;

} // namespace ostrel::palette
