#include "CustomLookAndFeel2B.h"

#include "EditorLayout.h"

CustomLookAndFeel2B::CustomLookAndFeel2B()
    : CustomLookAndFeel2Base (EditorLayout::drymixKnob.picture)
{
}

CustomLookAndFeel2B::~CustomLookAndFeel2B() = default;
