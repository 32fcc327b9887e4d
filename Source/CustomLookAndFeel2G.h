#pragma once

#include "CustomLookAndFeel2Base.h"

// The high-pass knob (its strip and frame size: EditorLayout).
class CustomLookAndFeel2G : public CustomLookAndFeel2Base
{
public:
    CustomLookAndFeel2G();
    explicit CustomLookAndFeel2G (StripArrivesLater);
    ~CustomLookAndFeel2G() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel2G)
};
