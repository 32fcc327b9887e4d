#pragma once

#include "CustomLookAndFeel2Base.h"

// The output knob (its strip and frame size: EditorLayout).
class CustomLookAndFeel2C : public CustomLookAndFeel2Base
{
public:
    CustomLookAndFeel2C();
    explicit CustomLookAndFeel2C (StripArrivesLater);
    ~CustomLookAndFeel2C() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel2C)
};
