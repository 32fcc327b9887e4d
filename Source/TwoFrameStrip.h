#pragma once

#include <JuceHeader.h>

// The image buttons' one paint routine: frame 0 (top) or 1 (bottom) of a strip of two equally tall
// frames, stretched over the given area of the button. A null strip draws nothing.
void drawTwoFrameStrip (juce::Graphics& g, const juce::Image& strip, int frame, juce::Rectangle<int> area);
