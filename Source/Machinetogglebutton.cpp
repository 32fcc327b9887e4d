/*
 * Chooses the frame from the toggle state alone, so hovering or holding the mouse down changes
 * nothing by itself.
 */
#include "Machinetogglebutton.h"

#include "TwoFrameStrip.h"

Machinetogglebutton::Machinetogglebutton (const juce::String& componentName)
    : juce::ToggleButton (componentName)
{
}

Machinetogglebutton::~Machinetogglebutton() = default;

void Machinetogglebutton::paintButton (juce::Graphics& g, bool, bool)
{
    drawTwoFrameStrip (g, filmStrip, getToggleState() ? 1 : 0, getLocalBounds());
}
