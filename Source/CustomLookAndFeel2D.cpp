/*
 * Ties the base drawing to the intrimKnob row; passing the tag on is what skips loading the strip.
 */
#include "CustomLookAndFeel2D.h"

#include "EditorLayout.h"

CustomLookAndFeel2D::CustomLookAndFeel2D()
    : CustomLookAndFeel2Base (EditorLayout::intrimKnob.picture)
{
}

CustomLookAndFeel2D::CustomLookAndFeel2D (StripArrivesLater later)
    : CustomLookAndFeel2Base (EditorLayout::intrimKnob.picture, later)
{
}

CustomLookAndFeel2D::~CustomLookAndFeel2D() = default;
