#include "ModelFollower.h"

#include "ParameterIds.h"
#include "PluginProcessor.h"

namespace
{
constexpr int numberOfTypes = 3;
} // namespace

ModelFollower::ModelFollower (OstemarAudioProcessor& processorToFollow)
    : processor (processorToFollow)
    , modelParameter (*processor.apvts->getParameter (ParameterIds::model))
    , typeT (processor.apvts->getRawParameterValue (ParameterIds::typeT))
    , typeP1 (processor.apvts->getRawParameterValue (ParameterIds::typeP1))
    , typeP2 (processor.apvts->getRawParameterValue (ParameterIds::typeP2))
    , overDrive (processor.apvts->getRawParameterValue (ParameterIds::overDrive))
    , model (processor.apvts->getRawParameterValue (ParameterIds::model))
    , lastSeen (readParameters())
    , lastRead (lastSeen)
{
    startTimer (pollIntervalMilliseconds);
}

ModelFollower::~ModelFollower()
{
    stopTimer();
}

bool ModelFollower::Selection::sameTypeAndOverDrive (const Selection& other) const noexcept
{
    return typeT == other.typeT && typeP1 == other.typeP1 && typeP2 == other.typeP2 &&
           overDriveOff == other.overDriveOff;
}

bool ModelFollower::Selection::operator== (const Selection& other) const noexcept
{
    return sameTypeAndOverDrive (other) && model == other.model;
}

ModelFollower::Selection ModelFollower::readParameters() const noexcept
{
    // "modelKnob" moves in whole steps within 0 to 5; truncation as the first block does.
    return { typeT->load() != 0.0f, typeP1->load() != 0.0f, typeP2->load() != 0.0f, overDrive->load() != 0.0f,
             juce::jlimit (0, 5, (int)model->load()) };
}

int ModelFollower::modelIndexForTypeAndOverDrive (const Selection& selection) noexcept
{
    // The same precedence as the level compensation; with no key on, the type of the named model stays.
    const auto type = selection.typeT    ? 0
                      : selection.typeP1 ? 1
                      : selection.typeP2 ? 2
                                         : selection.model % numberOfTypes;
    return type + (selection.overDriveOff ? 0 : overDriveModelOffset);
}

void ModelFollower::followParameters()
{
    const auto now = readParameters();

    // A restore or a host's sweep changes the parameters one by one: act once they have held still
    // for one interval, so no model in between is loaded.
    const auto heldStill = now == lastRead;
    lastRead = now;

    if (now == lastSeen || ! heldStill)
        return;

    const auto typeOrOverDriveChanged = ! now.sameTypeAndOverDrive (lastSeen);
    const auto wanted = typeOrOverDriveChanged ? modelIndexForTypeAndOverDrive (now) : now.model;
    lastSeen = now;

    if (typeOrOverDriveChanged && processor.getActiveEditor() != nullptr)
        return;

    if (wanted != now.model)
    {
        mirrorInModelKnob (wanted);
        lastSeen.model = lastRead.model = wanted;
    }

    const auto inUse = processor.requestedModelIndex.load();

    if (inUse >= 0 && wanted != inUse && juce::isPositiveAndBelow (wanted, (int)processor.modelFiles.size()))
        processor.loadConfig (processor.modelFiles[(size_t)wanted]);
}

void ModelFollower::mirrorInModelKnob (int modelIndex)
{
    modelParameter.setValueNotifyingHost (modelParameter.convertTo0to1 ((float)modelIndex));
}

void ModelFollower::timerCallback()
{
    followParameters();
}
