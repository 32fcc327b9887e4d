#include "DunmarrowSimpleButton.h"

DunmarrowSimpleButton::DunmarrowSimpleButton (const juce::String& componentName)
    : juce::Button (componentName)
{
}

DunmarrowSimpleButton::~DunmarrowSimpleButton() = default;

void DunmarrowSimpleButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    if (! filmStrip.isValid())
        return;

    const auto frameHeight = filmStrip.getHeight() / 2;
    const auto sourceY = shouldDrawButtonAsDown ? frameHeight : 0;

    g.drawImage (filmStrip, 0, 0, getWidth(), getHeight() / 2, 0, sourceY, filmStrip.getWidth(), frameHeight, false);
}
