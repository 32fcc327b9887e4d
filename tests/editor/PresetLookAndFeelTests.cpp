// The preset box's look: invisible box, black menu panel, menu items in the embedded font.
#include "EditorTestSupport.h"

#include <BinaryData.h>

namespace
{
using qmtest::isTransparent;

constexpr int itemWidth = 400;
// The checks below use row 34 as the vertical middle of an item, which follows from this height.
constexpr int itemHeight = 68;

// The arguments of one drawPopupMenuItem call. The defaults describe a plain, active text item, so
// a test sets only the flags it is about. The icon and colour pointers are borrowed and must stay
// valid until drawItem returns.
struct ItemFlags
{
    bool separator = false, active = true, highlighted = false, ticked = false, subMenu = false;
    juce::String text = "Preset", shortcut;
    const juce::Drawable* icon = nullptr;
    const juce::Colour* colour = nullptr;
    int width = itemWidth;
};

juce::Image drawItem (PresetLookAndFeel& lookAndFeel, const ItemFlags& f)
{
    // The image starts fully transparent and no menu background is painted, so every visible pixel
    // comes from the item itself. That is what lets the tests look for ink and for blank areas.
    juce::Image image (juce::Image::ARGB, f.width, itemHeight, true);
    juce::Graphics g (image);
    lookAndFeel.drawPopupMenuItem (g, { 0, 0, f.width, itemHeight }, f.separator, f.active, f.highlighted, f.ticked,
                                   f.subMenu, f.text, f.shortcut, f.icon, f.colour);
    return image;
}

// The columns that hold any visible pixel.
juce::Range<int> inkColumns (const juce::Image& image, juce::Colour background = {})
{
    // The result is half open: ink in columns 12 to 47 gives 12 to 48. If nothing is drawn, first
    // stays at the image width and Range raises the end to match, so a blank 400 wide image gives
    // an empty range at 400 and fails any check that ink starts further left.
    int first = image.getWidth(), last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y) != background)
            {
                first = juce::jmin (first, x);
                last = juce::jmax (last, x);
            }
    return { first, last + 1 };
}

// Matches the colour exactly, alpha included. Blended pixels along the edge of a glyph do not
// count, so a text colour is found only where a stroke covers a whole pixel.
bool containsColour (const juce::Image& image, juce::Colour colour)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) == colour)
                return true;
    return false;
}

TEST (PresetLookAndFeel, BoxIsInvisibleAndMenuColoursAreSet)
{
    PresetLookAndFeel lookAndFeel;

    EXPECT_EQ (lookAndFeel.findColour (juce::ComboBox::outlineColourId).getARGB(), 0x00000000u);
    EXPECT_EQ (lookAndFeel.findColour (juce::ComboBox::backgroundColourId).getARGB(), 0x00000000u);
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::backgroundColourId).getARGB(), 0xff3e4042u);
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xff181f22u);
    EXPECT_EQ (lookAndFeel.cornerSize, 0.0f);
}

TEST (PresetLookAndFeel, ComboBoxFontIsTheEmbeddedFontAtHeightThirtyWhateverTheBoxSize)
{
    PresetLookAndFeel lookAndFeel;
    // The expected name is read from the same embedded bytes, so no font name has to be written
    // into the test.
    const auto embedded = juce::Typeface::createSystemTypefaceFor (BinaryData::temp_binary_data_4,
                                                                   (size_t)BinaryData::temp_binary_data_4Size);

    // Box heights of 70, 10 and 300 would give three different results if the font were scaled to
    // the box.
    for (const auto& size : { juce::Point<int> (500, 70), juce::Point<int> (40, 10), juce::Point<int> (2000, 300) })
    {
        juce::ComboBox box;
        box.setSize (size.x, size.y);
        const auto font = lookAndFeel.getComboBoxFont (box);
        EXPECT_EQ (font.getHeight(), 30.0f);
        EXPECT_EQ (font.getTypefaceName(), embedded->getName());
    }
}

TEST (PresetLookAndFeel, TypefaceIsMadeOnceAndReusedForEveryItemAndTheBox)
{
    PresetLookAndFeel lookAndFeel;
    juce::ComboBox box;

    // Both pointers are held to the end, so the first typeface stays alive and equal addresses
    // really mean the same object.
    const auto first = lookAndFeel.getComboBoxFont (box).getTypefacePtr();
    const auto second = lookAndFeel.getComboBoxFont (box).getTypefacePtr();
    // Draws an item between the lookups, to show that drawing uses the stored typeface and does
    // not replace it.
    drawItem (lookAndFeel, {});

    EXPECT_EQ (first.get(), second.get());
    EXPECT_EQ (lookAndFeel.getComboBoxFont (box).getTypefacePtr().get(), first.get());
}

TEST (PresetLookAndFeel, InTheEditorsBoxTheLabelSitsAtOneOneWithHeightThirty)
{
    PresetLookAndFeel lookAndFeel;
    juce::ComboBox box;
    box.setLookAndFeel (&lookAndFeel);
    box.setSize (500, 70);

    juce::Label* label = nullptr;
    // The text label is an internal child of the combo box with no accessor, so it is found by its
    // type.
    for (auto* child : box.getChildren())
        if (auto* asLabel = dynamic_cast<juce::Label*> (child))
            label = asLabel;

    ASSERT_NE (label, nullptr);
    // For a 500 x 70 box, the width is 500 - 30 = 470, leaving room on the right for the arrow,
    // and the height is 70 - 2 = 68.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (1, 1, 470, 68));
    EXPECT_EQ (label->getFont().getHeight(), 30.0f);
    // The box is declared after the look and feel, so it is destroyed first even when the
    // assertion above returns early.
    box.setLookAndFeel (nullptr);
}

TEST (PresetLookAndFeel, MenuPanelIsBlackWithSquareCorners)
{
    PresetLookAndFeel lookAndFeel;
    juce::Image image (juce::Image::ARGB, 120, 80, true);
    {
        // The Graphics object goes out of scope before any pixel is read, so its drawing is
        // complete by then.
        juce::Graphics g (image);
        lookAndFeel.drawPopupMenuBackground (g, 120, 80);
    }

    EXPECT_EQ (image.getPixelAt (60, 40).getARGB(), 0xff000000u);

    // A rounded corner would leave the corner pixels mostly transparent; these are covered but for
    // the path renderer's edge antialiasing.
    for (const auto& corner :
         { juce::Point<int> (0, 0), juce::Point<int> (119, 0), juce::Point<int> (0, 79), juce::Point<int> (119, 79) })
    {
        const auto pixel = image.getPixelAt (corner.x, corner.y);
        // Edge pixels may lose a little coverage, so alpha only has to reach 240 of 255. The
        // colour is then compared with alpha forced to full.
        EXPECT_GE (pixel.getAlpha(), 0xf0);
        EXPECT_EQ (pixel.withAlpha ((juce::uint8)0xff), juce::Colours::black);
    }
}

TEST (PresetLookAndFeel, HighlightedActiveItemIsFilledEdgeToEdgeAndInactiveOneIsNever)
{
    PresetLookAndFeel lookAndFeel;
    const juce::Colour highlight (0xff181f22);

    ItemFlags highlighted;
    highlighted.highlighted = true;
    const auto lit = drawItem (lookAndFeel, highlighted);
    // This point lies in the column left of the text, so it shows the fill and not a glyph.
    EXPECT_EQ (lit.getPixelAt (30, 34), highlight);
    for (const auto& edge : { juce::Point<int> (0, 0), juce::Point<int> (itemWidth - 1, itemHeight - 1),
                              juce::Point<int> (0, 34), juce::Point<int> (200, 0) })
    {
        const auto pixel = lit.getPixelAt (edge.x, edge.y);
        EXPECT_GE (pixel.getAlpha(), 0xf0);
        // Reading a colour back from a slightly transparent pixel can round by one step, so an
        // exact match is not required here.
        EXPECT_LE (std::abs (pixel.getRed() - highlight.getRed()), 1);
    }
    // Highlighted text is white. The inactive item below falls back to the ordinary text colour
    // even though its highlighted flag is still set.
    EXPECT_TRUE (containsColour (lit, juce::Colours::white));

    highlighted.active = false;
    const auto inactive = drawItem (lookAndFeel, highlighted);
    EXPECT_FALSE (containsColour (inactive, highlight));
    EXPECT_TRUE (containsColour (inactive, juce::Colours::antiquewhite));
}

TEST (PresetLookAndFeel, TextStartsAfterTheSixtyUnitColumnOrNinetyWithAnIconAndIgnoresTheItemColour)
{
    PresetLookAndFeel lookAndFeel;

    ItemFlags plain;
    plain.text = "Lead";
    const auto plainImage = drawItem (lookAndFeel, plain);
    EXPECT_GE (inkColumns (plainImage).getStart(), 60);
    // Allows a few columns after 60 for the blank space a glyph has on its left side.
    EXPECT_LT (inkColumns (plainImage).getStart(), 66);
    EXPECT_TRUE (containsColour (plainImage, juce::Colours::antiquewhite));

    const juce::Colour red (juce::Colours::red);
    ItemFlags coloured = plain;
    // The red passed in must appear nowhere, since the item colour is not used for the text.
    coloured.colour = &red;
    EXPECT_TRUE (drawItem (lookAndFeel, coloured).getPixelData() != nullptr);
    EXPECT_FALSE (containsColour (drawItem (lookAndFeel, coloured), red));

    juce::DrawableRectangle icon;
    icon.setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0, 0, 10, 10)));
    icon.setFill (juce::Colours::red);
    ItemFlags withIcon = plain;
    withIcon.icon = &icon;
    const auto iconImage = drawItem (lookAndFeel, withIcon);
    // The icon sits centred in the first 60 units; the text only from 90 on.
    EXPECT_TRUE (isTransparent (iconImage, { 40, 0, 50, itemHeight }));
    // The rectangles are x, y, width, height: columns 40 to 89 must be blank, and ink must appear
    // somewhere in columns 90 to 189.
    EXPECT_FALSE (isTransparent (iconImage, { 90, 0, 100, itemHeight }));
}

TEST (PresetLookAndFeel, TickFillsTheWholeSixtyUnitColumnCentred)
{
    PresetLookAndFeel lookAndFeel;
    ItemFlags ticked;
    ticked.ticked = true;
    // With the text cleared, the only ink is the tick, so its columns can be measured.
    ticked.text = {};
    const auto image = drawItem (lookAndFeel, ticked);

    // Fitted into the whole 60 x 68 column, centred: wider than it would be with the column inset by a
    // fifth of its width on each side.
    const auto columns = inkColumns (image);
    // A fifth of 60 is 12, so an inset tick would stay within columns 12 to 48. Ink on both sides
    // of those limits shows that the full column is used.
    EXPECT_LT (columns.getStart(), 12);
    EXPECT_GT (columns.getEnd(), 48);
    EXPECT_LE (columns.getEnd(), 60);
    // A shape centred on 30 has start and end adding up to 60, for example 6 and 54. The tolerance
    // of 2 covers antialiased edges.
    EXPECT_NEAR (columns.getStart() + columns.getEnd(), 60, 2);
}

TEST (PresetLookAndFeel, NarrowItemShowsNoText)
{
    PresetLookAndFeel lookAndFeel;
    ItemFlags narrow;
    // Narrower than the 60 unit column in front of the text, so no room is left for any.
    narrow.width = 50;
    EXPECT_TRUE (isTransparent (drawItem (lookAndFeel, narrow), { 0, 0, 50, itemHeight }));
}

TEST (PresetLookAndFeel, SeparatorIsAFaintOneUnitLineHalfwayDownInsetByFive)
{
    PresetLookAndFeel lookAndFeel;
    ItemFlags separator;
    separator.separator = true;
    const auto image = drawItem (lookAndFeel, separator);

    // 68 * 0.5 - 0.5 is 33.5, which rounds to row 34. The line covers that single row, so rows 0
    // to 33 and 35 to 67 must be blank.
    const int lineY = juce::roundToInt (itemHeight * 0.5f - 0.5f);
    // 0x4c is 76 of 255, about 30 per cent opacity.
    EXPECT_EQ (image.getPixelAt (200, lineY).getAlpha(), 0x4c);
    EXPECT_EQ (image.getPixelAt (200, lineY).withAlpha ((juce::uint8)0xff), juce::Colours::white);
    EXPECT_TRUE (isTransparent (image, { 0, 0, itemWidth, lineY }));
    EXPECT_TRUE (isTransparent (image, { 0, lineY + 1, itemWidth, itemHeight - lineY - 1 }));
    EXPECT_TRUE (isTransparent (image, { 0, lineY, 4, 1 }));
    EXPECT_TRUE (isTransparent (image, { itemWidth - 4, lineY, 4, 1 }));
}

TEST (PresetLookAndFeel, SubMenuArrowIsAnOpenChevronRightOfTheTwentyUnitMargin)
{
    PresetLookAndFeel lookAndFeel;
    ItemFlags subMenu;
    subMenu.subMenu = true;
    subMenu.text = {};
    const auto image = drawItem (lookAndFeel, subMenu);

    // The arrow's position and size follow the menu font's ascent, so the limits are computed from
    // it. With an ascent of 24, for example, arrowX would be 376, and the ink would have to start
    // at 375 or later and end by 376 + 9 + 2 = 387.
    const auto ascent = lookAndFeel.getPopupMenuFont().getAscent();
    const auto arrowX = itemWidth - (int)ascent;
    const auto columns = inkColumns (image);

    EXPECT_GE (columns.getStart(), arrowX - 1);
    EXPECT_LE (columns.getEnd(), arrowX + (int)std::ceil (0.35f * ascent) + 2);
    // Open: the middle of the chevron's span is not filled.
    const auto centreY = itemHeight / 2;
    // The chevron points right, so the inside of its left edge stays empty on the middle row. A
    // filled triangle would cover this pixel.
    EXPECT_EQ (image.getPixelAt (arrowX + 1, centreY).getAlpha(), 0);
}
} // namespace
