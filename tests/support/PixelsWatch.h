#pragma once

#include <JuceHeader.h>

namespace qmtest
{
// Whether a picture's pixels were freed, observed without holding them (holding would keep them cached).
struct PixelsWatch : juce::ImagePixelData::Listener
{
    explicit PixelsWatch (const juce::Image& image)
        : pixels (image.getPixelData())
    {
        pixels->listeners.add (this);
    }

    ~PixelsWatch() override
    {
        if (! freed)
            pixels->listeners.remove (this);
    }

    void imageDataChanged (juce::ImagePixelData*) override {}
    void imageDataBeingDeleted (juce::ImagePixelData*) override { freed = true; }

    juce::ImagePixelData* pixels;
    bool freed = false;
};
} // namespace qmtest
