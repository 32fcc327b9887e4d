// Test entry point: every test process gets a fresh HOME and XDG folders under the system's temporary
// folder, so no test reads or writes the real user's files, and JUCE is initialised for message-thread work.
#include "TestProgram.h"

int main (int argc, char** argv)
{
    return qmtest::runAllTestsInPrivateHome (argc, argv, "quillmere-test-home");
}
