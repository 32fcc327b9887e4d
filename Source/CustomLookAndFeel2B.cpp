/*
 * Selects the drymixKnob row for the base class; without the tag, the strip is loaded during
 * construction.
 */
#include "CustomLookAndFeel2B.h"

#include "EditorLayout.h"

CustomLookAndFeel2B::CustomLookAndFeel2B()
    : CustomLookAndFeel2Base (EditorLayout::drymixKnob.picture)
{
}

CustomLookAndFeel2B::CustomLookAndFeel2B (StripArrivesLater later)
    : CustomLookAndFeel2Base (EditorLayout::drymixKnob.picture, later)
{
}

CustomLookAndFeel2B::~CustomLookAndFeel2B() = default;
