#pragma once

#include <JuceHeader.h>

// A key that lights up, drawn from a two-frame strip: the unlit key on top, the lit one below.
class Machinetogglebutton : public juce::ToggleButton
{
public:
    explicit Machinetogglebutton (const juce::String& componentName);
    ~Machinetogglebutton() override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Two frames of equal height stacked vertically; set by the owner after construction.
    juce::Image filmStrip;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Machinetogglebutton)
};
