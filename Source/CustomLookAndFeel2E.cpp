/*
 * Feeds the outtrimKnob row to the base class; frame size is set either way, the strip only
 * without the tag.
 */
#include "CustomLookAndFeel2E.h"

#include "EditorLayout.h"

CustomLookAndFeel2E::CustomLookAndFeel2E()
    : CustomLookAndFeel2Base (EditorLayout::outtrimKnob.picture)
{
}

CustomLookAndFeel2E::CustomLookAndFeel2E (StripArrivesLater later)
    : CustomLookAndFeel2Base (EditorLayout::outtrimKnob.picture, later)
{
}

CustomLookAndFeel2E::~CustomLookAndFeel2E() = default;
