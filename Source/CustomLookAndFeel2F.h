#pragma once

#include "CustomLookAndFeel2Base.h"

// The low-pass knob (its strip and frame size: EditorLayout).
class CustomLookAndFeel2F : public CustomLookAndFeel2Base
{
public:
    CustomLookAndFeel2F();
    explicit CustomLookAndFeel2F (StripArrivesLater);
    ~CustomLookAndFeel2F() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel2F)
};
