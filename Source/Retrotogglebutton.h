#pragma once

#include <JuceHeader.h>

// An on/off switch drawn from a two-frame strip: the top frame while on, the bottom one while off.
class Retrotogglebutton : public juce::ToggleButton
{
public:
    explicit Retrotogglebutton (const juce::String& componentName);
    ~Retrotogglebutton() override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Two frames of equal height stacked vertically; set by the owner after construction.
    juce::Image filmStrip;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Retrotogglebutton)
};
