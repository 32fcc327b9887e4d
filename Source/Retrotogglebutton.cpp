/*
 * Paints from the toggle state alone: the ignored highlighted and down flags mean hovering or
 * pressing changes no picture.
 */
#include "Retrotogglebutton.h"

#include "TwoFrameStrip.h"

Retrotogglebutton::Retrotogglebutton (const juce::String& componentName)
    : juce::ToggleButton (componentName)
{
}

Retrotogglebutton::~Retrotogglebutton() = default;

void Retrotogglebutton::paintButton (juce::Graphics& g, bool, bool)
{
    drawTwoFrameStrip (g, filmStrip, getToggleState() ? 0 : 1, getLocalBounds());
}
