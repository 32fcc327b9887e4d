#pragma once

#include "PrivateHome.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace qmtest
{
// The whole of a test program's main: private HOME, JUCE initialised for message-thread work, every
// test, JUCE's singletons released before the leak checks at exit, and the private HOME removed.
inline int runAllTestsInPrivateHome (int argc, char** argv, const char* homePrefix)
{
    const auto home = makePrivateHome (homePrefix);

    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }

    juce::File (home).deleteRecursively();
    return result;
}
} // namespace qmtest
