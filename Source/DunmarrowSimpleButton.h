#pragma once

#include <JuceHeader.h>

// A push button drawn from a two-frame strip: released on top, pressed below. It draws into its
// upper half only; the lower half stays transparent but still takes clicks.
class DunmarrowSimpleButton : public juce::Button
{
public:
    explicit DunmarrowSimpleButton (const juce::String& componentName);
    ~DunmarrowSimpleButton() override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Two frames of equal height stacked vertically; set by the owner after construction.
    juce::Image filmStrip;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DunmarrowSimpleButton)
};
