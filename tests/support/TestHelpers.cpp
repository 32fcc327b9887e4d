/*
 * Lets tests drive JUCE's message loop, find their home folder and paint components off screen.
 */
#include "TestHelpers.h"

namespace qmtest
{
void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    while (! condition())
    {
        // The condition is tried once more, since it may have come true after the loop last tested
        // it.
        if (juce::Time::getMillisecondCounter() > deadline)
            return condition();
        runMessageLoopFor (5);
    }
    return true;
}

juce::File testHome()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::Image paintToImage (juce::Component& component)
{
    // A component without a size still gets a valid 1 by 1 image.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}
} // namespace qmtest
