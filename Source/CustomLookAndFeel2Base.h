#pragma once

#include "EditorLayout.h"

#include <JuceHeader.h>

// Draws a rotary slider as one frame of a 64-frame film strip, picked linearly from the slider's
// value and copied 1:1 to the slider's top-left corner. The seven knob look-and-feels differ only
// in their strip and frame size.
class CustomLookAndFeel2Base : public juce::LookAndFeel_V4
{
public:
    static constexpr int filmStripFrameCount = 64;

    // Tag for an owner that decodes the strip elsewhere and assigns filmStrip once it is whole.
    struct StripArrivesLater
    {
    };

    ~CustomLookAndFeel2Base() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // Frame shown for a value: ceil(63 x p), p the linear proportion of the range (0 for an empty range).
    static int frameForValue (double value, double minimum, double maximum) noexcept;

    // The decoded strip, shared with the image cache; null when the picture could not be decoded.
    juce::Image filmStrip;

    const int frameWidth;
    const int frameHeight;

    // The embedded picture of this knob's strip.
    const void* const stripData;
    const int stripDataSize;

protected:
    explicit CustomLookAndFeel2Base (const EditorLayout::Picture& picture);
    CustomLookAndFeel2Base (const EditorLayout::Picture& picture, StripArrivesLater);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel2Base)
};
