#pragma once

#include <JuceHeader.h>

class OstemarAudioProcessor;

// Keeps the model in use in line with the parameters that name it: a type key (T 0, P1 1, P2 2) plus
// 3 while OverDrive is engaged, mirrored in "modelKnob". Hosts change these from any thread (automation
// on the audio thread, state restores on their own), so they are watched from the message thread, and
// a model is loaded there, never on the audio thread.
//
// A change of a type key or of OverDrive selects by that rule and writes the index to "modelKnob"; a
// change of "modelKnob" alone selects that model. While the editor is open its key and switch handlers
// already load the models for type and OverDrive changes, so those are left to it and nothing loads
// twice. Before any model has been loaded the first processed block loads the one "modelKnob" names;
// until then only the mirror is kept up to date.
class ModelFollower : private juce::Timer
{
public:
    explicit ModelFollower (OstemarAudioProcessor& processorToFollow);
    ~ModelFollower() override;

    // What the timer does: act on a change of the parameters once it has held for one look.
    void followParameters();

    static constexpr int pollIntervalMilliseconds = 20;
    static constexpr int overDriveModelOffset = 3;

private:
    struct Selection
    {
        bool typeT, typeP1, typeP2, overDriveOff;
        int model;

        bool sameTypeAndOverDrive (const Selection& other) const noexcept;
        bool operator== (const Selection& other) const noexcept;
    };

    Selection readParameters() const noexcept;
    static int modelIndexForTypeAndOverDrive (const Selection& selection) noexcept;
    void mirrorInModelKnob (int modelIndex);
    void timerCallback() override;

    OstemarAudioProcessor& processor;
    juce::RangedAudioParameter& modelParameter;
    std::atomic<float>* typeT;
    std::atomic<float>* typeP1;
    std::atomic<float>* typeP2;
    std::atomic<float>* overDrive;
    std::atomic<float>* model;
    Selection lastSeen; // as last acted on
    Selection lastRead; // as read by the last look

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModelFollower)
};
