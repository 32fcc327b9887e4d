#pragma once

#include "ParameterIds.h"
#include "PluginProcessor.h"

#include <stdexcept>

namespace qmtest
{
// The processor's parameter of that ID; an ID it does not have fails the test loudly.
inline juce::RangedAudioParameter& parameter (OstemarAudioProcessor& processor, const juce::String& id)
{
    auto* p = processor.apvts->getParameter (id);
    if (p == nullptr)
        throw std::runtime_error (("no parameter " + id).toStdString());
    return *p;
}

// Sets a parameter as a host would, from a raw value in its own range.
inline void setRaw (OstemarAudioProcessor& processor, const juce::String& id, float raw)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (raw));
}

inline float raw (OstemarAudioProcessor& processor, const juce::String& id)
{
    return processor.apvts->getRawParameterValue (id)->load();
}
} // namespace qmtest
