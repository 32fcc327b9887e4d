// libFuzzer entry for setStateInformation (built and run by scripts/fuzz-state.sh with clang).
#include "SetStateFuzzTarget.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
OstemarAudioProcessor* processor = nullptr;
juce::MemoryBlock* initialState = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The processor writes its preset folder under the documents folder: keep that out of the real one.
    std::string home = "/tmp/quillmere-state-fuzz-XXXXXX";
    if (::mkdtemp (home.data()) == nullptr)
        std::abort();
    ::setenv ("HOME", home.c_str(), 1);
    ::unsetenv ("XDG_DOCUMENTS_DIR");

    new juce::ScopedJuceInitialiser_GUI();
    processor = new OstemarAudioProcessor();
    processor->prepareToPlay (48000.0, 32);
    juce::AudioBuffer<float> block (2, 32);
    block.clear();
    juce::MidiBuffer midi;
    processor->processBlock (block, midi); // loads the first model once
    initialState = new juce::MemoryBlock();
    processor->getStateInformation (*initialState);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Every input starts from the same state, so a reported input reproduces on its own.
    processor->setStateInformation (initialState->getData(), (int)initialState->getSize());

    if (! qmfuzz::setStateKeepsItsPromises (*processor, data, size))
        std::abort();
    return 0;
}
