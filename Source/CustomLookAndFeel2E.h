#pragma once

#include "CustomLookAndFeel2Base.h"

// The output trim knob (its strip and frame size: EditorLayout).
class CustomLookAndFeel2E : public CustomLookAndFeel2Base
{
public:
    CustomLookAndFeel2E();
    explicit CustomLookAndFeel2E (StripArrivesLater);
    ~CustomLookAndFeel2E() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel2E)
};
