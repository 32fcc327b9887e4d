/*
 * Selects a frame by its source row: an 80-pixel strip has 40-pixel frames, so frame 1 starts at
 * row 40.
 */
#include "TwoFrameStrip.h"

void drawTwoFrameStrip (juce::Graphics& g, const juce::Image& strip, int frame, juce::Rectangle<int> area)
{
    if (! strip.isValid())
        return;

    const auto frameHeight = strip.getHeight() / 2;

    g.drawImage (strip, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, frame * frameHeight,
                 strip.getWidth(), frameHeight, false);
}
