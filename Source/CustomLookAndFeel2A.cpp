/*
 * Gives the shared knob drawing the driveKnob row; the tagged constructor leaves filmStrip null
 * for the owner to fill.
 */
#include "CustomLookAndFeel2A.h"

#include "EditorLayout.h"

CustomLookAndFeel2A::CustomLookAndFeel2A()
    : CustomLookAndFeel2Base (EditorLayout::driveKnob.picture)
{
}

CustomLookAndFeel2A::CustomLookAndFeel2A (StripArrivesLater later)
    : CustomLookAndFeel2Base (EditorLayout::driveKnob.picture, later)
{
}

CustomLookAndFeel2A::~CustomLookAndFeel2A() = default;
