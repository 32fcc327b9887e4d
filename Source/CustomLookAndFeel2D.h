#pragma once

#include "CustomLookAndFeel2Base.h"

// The input trim knob (its strip and frame size: EditorLayout).
class CustomLookAndFeel2D : public CustomLookAndFeel2Base
{
public:
    CustomLookAndFeel2D();
    explicit CustomLookAndFeel2D (StripArrivesLater);
    ~CustomLookAndFeel2D() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel2D)
};
