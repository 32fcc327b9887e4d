#pragma once

#include <JuceHeader.h>

#include <atomic>

// A level meter drawn as one frame of a vertical film strip, chosen from a level that the audio
// thread publishes. Repaints itself on a timer, whether the level changed or not.
class FilmStripComponent : public juce::Component, public juce::Timer
{
public:
    explicit FilmStripComponent (std::atomic<float>& level);
    ~FilmStripComponent() override;

    void setFilmStrip (juce::Image image, size_t frames);

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    // The frame shown for a level: 0 for levels below or at 0 and for NaN, the last one from 1.0 on.
    static size_t frameForLevel (float level, size_t frames) noexcept;

private:
    std::atomic<float>& levelSource;
    juce::Image filmStrip;
    size_t numFrames = 0;
    float opacity = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmStripComponent)
};
