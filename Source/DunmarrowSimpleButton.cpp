/*
 * Maps the pressed state to frame 1 and anything else to 0, ignoring hover.
 */
#include "DunmarrowSimpleButton.h"

#include "TwoFrameStrip.h"

DunmarrowSimpleButton::DunmarrowSimpleButton (const juce::String& componentName)
    : juce::Button (componentName)
{
}

DunmarrowSimpleButton::~DunmarrowSimpleButton() = default;

void DunmarrowSimpleButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    // Integer halving: a height of 141 draws into 70.
    drawTwoFrameStrip (g, filmStrip, shouldDrawButtonAsDown ? 1 : 0, getLocalBounds().withHeight (getHeight() / 2));
}
