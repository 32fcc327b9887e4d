/*
 * Draws popup menus and combo box text in one embedded typeface. The base class's callers supply
 * the areas, and drawPopupMenuItem does most of the work by cutting its row into icon column,
 * arrow and text. Each cut shrinks what the next one gets, so their order sets the layout.
 */
#include "PresetLookAndFeel.h"

#include <BinaryData.h>

PresetLookAndFeel::PresetLookAndFeel()
    : menuTypeface (juce::Typeface::createSystemTypefaceFor (BinaryData::temp_binary_data_4,
                                                             (size_t)BinaryData::temp_binary_data_4Size))
{
    // Zero alpha leaves the box without outline or fill, so whatever lies behind it shows through.
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff3e4042));
}

PresetLookAndFeel::~PresetLookAndFeel() = default;

juce::Font PresetLookAndFeel::makeMenuFont() const
{
    juce::Font font (menuTypeface);
    font.setHeight (fontHeight);
    return font;
}

juce::Font PresetLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeMenuFont();
}

void PresetLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (0.0f, 0.0f, (float)width, (float)height, cornerSize);
}

void PresetLookAndFeel::drawSeparator (juce::Graphics& g, const juce::Rectangle<int>& area)
{
    auto r = area.reduced (5, 0);
    // Skips to the middle row: for a height of 9, 4 rows are dropped, the line takes one and 4
    // remain below.
    r.removeFromTop (juce::roundToInt (((float)r.getHeight() * 0.5f) - 0.5f));

    g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha (0.3f));
    g.fillRoundedRectangle (r.removeFromTop (1).toFloat(), 1.0f);
}

void PresetLookAndFeel::drawSubMenuArrow (juce::Graphics& g, juce::Rectangle<int>& textArea,
                                          const juce::Rectangle<int>& area)
{
    const auto ascent = getPopupMenuFont().getAscent();
    // textArea is the caller's rectangle, so this cut also keeps the item's text clear of the
    // arrow. All sizes follow the font: an ascent of 20 gives a chevron 7 wide and 14 high.
    const auto x = (float)textArea.removeFromRight ((int)ascent).getX();
    const auto centreY = (float)(area.getY() + area.getHeight() / 2);

    juce::Path chevron;
    chevron.startNewSubPath (x, centreY - 0.35f * ascent);
    chevron.lineTo (x + 0.35f * ascent, centreY);
    chevron.lineTo (x, centreY + 0.35f * ascent);

    g.strokePath (chevron, juce::PathStrokeType (2.0f));
}

void PresetLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                           bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                           const juce::String& text, const juce::String& shortcutKeyText,
                                           const juce::Drawable* icon, const juce::Colour*)
{
    if (isSeparator)
    {
        drawSeparator (g, area);
        return;
    }

    // A disabled item keeps the normal look under the mouse. The colour set last in either branch
    // remains current for the tick, the arrow and the text.
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (area.toFloat(), cornerSize);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (juce::Colours::antiquewhite);
    }

    const auto font = makeMenuFont();
    g.setFont (font);

    auto r = area;
    // The column is taken from every item, with or without a picture, so that texts line up; an
    // icon moves its text on by iconTextGap. An item with both icon and tick shows only the icon.
    const auto iconArea = r.removeFromLeft (juce::jmin (iconColumnWidth, r.getWidth())).toFloat();

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                          0.55f);
        r.removeFromLeft (iconTextGap);
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea, true));
    }

    // Must come before the right margin is removed and the text drawn, because it narrows r.
    if (hasSubMenu)
        drawSubMenuArrow (g, r, area);

    r.removeFromRight (textRightMargin);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        // A copy, reduced to three quarters of the height: 20 becomes 15. The shortcut shares the
        // label's rectangle, aligned to its right edge.
        auto shortcutFont = font;
        shortcutFont.setHeight (shortcutFont.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}
