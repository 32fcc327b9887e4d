// Test entry point: every test process gets a fresh HOME and XDG folders under the system's temporary
// folder, so no test reads or writes the real user's files, and JUCE is initialised for message-thread work.
#include "PrivateHome.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    const auto home = qmtest::makePrivateHome ("quillmere-test-home");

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
