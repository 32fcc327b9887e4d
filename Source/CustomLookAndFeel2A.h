#pragma once

#include "CustomLookAndFeel2Base.h"

// The drive knob (its strip and frame size: EditorLayout).
class CustomLookAndFeel2A : public CustomLookAndFeel2Base
{
public:
    CustomLookAndFeel2A();
    explicit CustomLookAndFeel2A (StripArrivesLater);
    ~CustomLookAndFeel2A() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel2A)
};
