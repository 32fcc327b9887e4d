/*
 * Supplies the outputKnob row to the base class, which either loads the strip now or leaves it
 * unset.
 */
#include "CustomLookAndFeel2C.h"

#include "EditorLayout.h"

CustomLookAndFeel2C::CustomLookAndFeel2C()
    : CustomLookAndFeel2Base (EditorLayout::outputKnob.picture)
{
}

CustomLookAndFeel2C::CustomLookAndFeel2C (StripArrivesLater later)
    : CustomLookAndFeel2Base (EditorLayout::outputKnob.picture, later)
{
}

CustomLookAndFeel2C::~CustomLookAndFeel2C() = default;
