#pragma once

#include "CustomLookAndFeel2Base.h"

// The dry mix knob (its strip and frame size: EditorLayout).
class CustomLookAndFeel2B : public CustomLookAndFeel2Base
{
public:
    CustomLookAndFeel2B();
    explicit CustomLookAndFeel2B (StripArrivesLater);
    ~CustomLookAndFeel2B() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel2B)
};
