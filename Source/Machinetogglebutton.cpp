#include "Machinetogglebutton.h"

Machinetogglebutton::Machinetogglebutton (const juce::String& componentName)
    : juce::ToggleButton (componentName)
{
}

Machinetogglebutton::~Machinetogglebutton() = default;

void Machinetogglebutton::paintButton (juce::Graphics& g, bool, bool)
{
    if (! filmStrip.isValid())
        return;

    const auto frameHeight = filmStrip.getHeight() / 2;
    const auto sourceY = getToggleState() ? frameHeight : 0;

    g.drawImage (filmStrip, 0, 0, getWidth(), getHeight(), 0, sourceY, filmStrip.getWidth(), frameHeight, false);
}
