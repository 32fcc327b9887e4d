#pragma once

#include <JuceHeader.h>

#include <functional>

namespace qmtest
{
// Runs the message loop for the given time, so timers and asynchronous updates can fire.
void runMessageLoopFor (int milliseconds);

// Runs the message loop until the condition holds or the timeout passes; returns the condition.
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 2000);

// The test process's private HOME (see TestMain.cpp).
juce::File testHome();

// Paints a component into an ARGB image of its own size.
juce::Image paintToImage (juce::Component& component);
} // namespace qmtest
