/*
 * Holds the drawing shared by the knob classes: construction copies the picture's row, and each
 * paint turns the slider's value into a frame offset down the strip.
 */
#include "CustomLookAndFeel2Base.h"

#include <cmath>

CustomLookAndFeel2Base::CustomLookAndFeel2Base (const EditorLayout::Picture& picture)
    : CustomLookAndFeel2Base (picture, StripArrivesLater{})
{
    // The delegated constructor has already set stripData and its size, so both are usable here.
    filmStrip = juce::ImageCache::getFromMemory (stripData, stripDataSize);
}

CustomLookAndFeel2Base::CustomLookAndFeel2Base (const EditorLayout::Picture& picture, StripArrivesLater)
    : frameWidth (picture.frameWidth)
    , frameHeight (picture.frameHeight)
    , stripData (*picture.data)
    , stripDataSize (picture.size)
{
}

CustomLookAndFeel2Base::~CustomLookAndFeel2Base() = default;

int CustomLookAndFeel2Base::frameForValue (double value, double minimum, double maximum) noexcept
{
    // An empty range would otherwise divide zero by zero and convert NaN to int.
    const auto proportion = maximum == minimum ? 0.0 : (value - minimum) / (maximum - minimum);
    // Within the range, rounding up keeps frame 0 for the minimum alone: proportion 0.01 gives
    // 0.63, so frame 1.
    return (int)std::ceil ((double)(filmStripFrameCount - 1) * proportion);
}

void CustomLookAndFeel2Base::drawRotarySlider (juce::Graphics& g, int x, int y, int, int, float, float, float,
                                               juce::Slider& slider)
{
    if (! filmStrip.isValid())
        return;

    const auto frame = frameForValue (slider.getValue(), slider.getMinimum(), slider.getMaximum());

    g.drawImage (filmStrip, x, y, frameWidth, frameHeight, 0, frame * frameHeight, frameWidth, frameHeight, false);
}
