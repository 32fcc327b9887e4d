/*
 * Chooses the lpKnob row; the base copies its frame size and picture pointer, so painting needs no
 * lookup.
 */
#include "CustomLookAndFeel2F.h"

#include "EditorLayout.h"

CustomLookAndFeel2F::CustomLookAndFeel2F()
    : CustomLookAndFeel2Base (EditorLayout::lpKnob.picture)
{
}

CustomLookAndFeel2F::CustomLookAndFeel2F (StripArrivesLater later)
    : CustomLookAndFeel2Base (EditorLayout::lpKnob.picture, later)
{
}

CustomLookAndFeel2F::~CustomLookAndFeel2F() = default;
