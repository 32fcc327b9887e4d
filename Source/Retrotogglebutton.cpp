#include "Retrotogglebutton.h"

Retrotogglebutton::Retrotogglebutton (const juce::String& componentName)
    : juce::ToggleButton (componentName)
{
}

Retrotogglebutton::~Retrotogglebutton() = default;

void Retrotogglebutton::paintButton (juce::Graphics& g, bool, bool)
{
    if (! filmStrip.isValid())
        return;

    const auto frameHeight = filmStrip.getHeight() / 2;
    const auto sourceY = getToggleState() ? 0 : frameHeight;

    g.drawImage (filmStrip, 0, 0, getWidth(), getHeight(), 0, sourceY, filmStrip.getWidth(), frameHeight, false);
}
