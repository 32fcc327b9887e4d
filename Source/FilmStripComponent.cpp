/*
 * Polls a shared atomic level: setFilmStrip starts the timer, each tick requests a repaint, and
 * paint reads the level afresh to pick a frame.
 */
#include "FilmStripComponent.h"

#include <cmath>

namespace
{
constexpr int repaintIntervalMs = 33;
}

// Only a reference is kept, so the atomic must outlive this component.
FilmStripComponent::FilmStripComponent (std::atomic<float>& level)
    : levelSource (level)
{
}

FilmStripComponent::~FilmStripComponent() = default;

void FilmStripComponent::setFilmStrip (juce::Image image, size_t frames)
{
    filmStrip = std::move (image);
    numFrames = frames;
    startTimer (repaintIntervalMs);
}

size_t FilmStripComponent::frameForLevel (float level, size_t frames) noexcept
{
    if (frames == 0 || std::isnan (level) || level < 0.0f)
        return 0;

    // With 64 frames, 0.5 gives frame 32, and the last frame already shows from 63/64, about
    // 0.984.
    const auto scaled = level * (float)frames;

    // Compare before converting: a huge level would not fit the integer type.
    if (scaled >= (float)(frames - 1))
        return frames - 1;

    return (size_t)scaled;
}

void FilmStripComponent::paint (juce::Graphics& g)
{
    if (! filmStrip.isValid() || numFrames == 0)
        return;

    const auto frame = frameForLevel (levelSource.load(), numFrames);
    // Whole-pixel division, so the strip's height should be a multiple of numFrames or later
    // frames drift.
    const auto frameHeight = filmStrip.getHeight() / (int)numFrames;

    g.setOpacity (opacity);
    g.drawImage (filmStrip, 0, 0, getWidth(), getHeight(), 0, (int)frame * frameHeight, filmStrip.getWidth(),
                 frameHeight, false);
}

void FilmStripComponent::timerCallback()
{
    repaint();
}
