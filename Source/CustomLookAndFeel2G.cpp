/*
 * Points the base class at the hpKnob row; a tagged instance draws nothing until filmStrip is
 * assigned.
 */
#include "CustomLookAndFeel2G.h"

#include "EditorLayout.h"

CustomLookAndFeel2G::CustomLookAndFeel2G()
    : CustomLookAndFeel2Base (EditorLayout::hpKnob.picture)
{
}

CustomLookAndFeel2G::CustomLookAndFeel2G (StripArrivesLater later)
    : CustomLookAndFeel2Base (EditorLayout::hpKnob.picture, later)
{
}

CustomLookAndFeel2G::~CustomLookAndFeel2G() = default;
