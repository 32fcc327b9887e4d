// The committed editor pictures against the editor's layout: a regenerated picture must never
// silently change a frame size, a frame count, the knob strips' pixel format, or the way the
// knob frames sit in the background.
#include "EditorLayout.h"

#include <BinaryData.h>
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Chooses the size rule a picture has to meet and which of the tests below look at it.
enum class Kind
{
    knob,
    meter,
    pushButton,
    toggle,
    key
};

// Which kind of control shows each picture; the sizes and frame counts are the editor's own table.
Kind kindOf (const juce::String& widget)
{
    // The names must match the layout table exactly, upper and lower case included. A name that
    // fits no rule counts as a push button, so a new control of another kind needs a rule here or
    // it is held to the push button's square frame.
    if (widget.endsWith ("Knob"))
        return Kind::knob;
    if (widget.startsWith ("meter"))
        return Kind::meter;
    if (widget.startsWith ("type"))
        return Kind::key;
    if (widget == "overDriveButton" || widget == "linkOnOfFButton")
        return Kind::toggle;
    return Kind::pushButton;
}

// The file under Resources/images/ that a table row's embedded picture was made from.
juce::String fileOf (const EditorLayout::Picture& picture)
{
    // Compares addresses, not contents: the layout row points at the embedded data itself, and
    // getNamedResource returns that same pointer. The list of original file names runs parallel to
    // the list of resource names, so one index serves both.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        int size = 0;
        if (BinaryData::getNamedResource (BinaryData::namedResourceList[i], size) == *picture.data)
            return BinaryData::originalFilenames[i];
    }
    // An empty name means that no embedded resource has this address; the size test fails on it.
    return {};
}

struct Picture
{
    juce::String widget;
    juce::String file;
    // Points into the editor's own table, so the tests read the current bounds and frame sizes,
    // not copies.
    const EditorLayout::Widget* layout;
    Kind kind;
    int frames;
};

// Built on the first call and shared by all tests afterwards. Widgets without a picture get no
// row.
const std::vector<Picture>& pictures()
{
    static const std::vector<Picture> table = []
    {
        std::vector<Picture> rows;
        // Taken by reference because the row keeps the address of the widget; a loop copy would
        // leave that pointer dangling.
        for (const auto& widget : EditorLayout::widgets)
            if (widget.picture.data != nullptr)
                rows.push_back (
                    { widget.name, fileOf (widget.picture), &widget, kindOf (widget.name), widget.picture.frames });
        return rows;
    }();
    return table;
}

juce::File resourceFile (const juce::String& relativePath)
{
    // Reads from the source tree, not from the embedded data. QM_SOURCE_DIR has to be a string
    // literal, since it is joined to the next one at compile time.
    return juce::File (QM_SOURCE_DIR "/Resources").getChildFile (relativePath);
}

juce::File imageFile (const Picture& picture)
{
    return resourceFile ("images/" + picture.file);
}

// A file that cannot be opened or decoded gives an invalid image, which callers must check before
// they read pixels.
juce::Image loadPng (const juce::File& file)
{
    juce::PNGImageFormat png;
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return {};
    return png.decodeImage (stream);
}

juce::Image frameOf (const juce::Image& strip, int frames, int index)
{
    // Frames are stacked from top to bottom: in a strip 400 pixels high with 4 frames, frame 2
    // starts at row 200. The division drops any remainder, so the height must be a whole multiple
    // of the frame count, which the first test checks.
    const auto frameHeight = strip.getHeight() / frames;
    return strip.getClippedImage ({ 0, index * frameHeight, strip.getWidth(), frameHeight });
}

// Sum of brightness weighted by opacity: how much light a frame gives off.
double lightOf (const juce::Image& image)
{
    // The result is a sum, not an average, so only images of the same size can be compared. An
    // opaque white pixel adds 1, a half-transparent one about 0.5, and a fully transparent one
    // nothing.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            const auto c = data.getPixelColour (x, y);
            sum += c.getPerceivedBrightness() * c.getFloatAlpha();
        }
    return sum;
}

// How strongly orange a frame is: red above blue, weighted by opacity.
double warmthOf (const juce::Image& image)
{
    // Grey pixels add nothing, because their red and blue are equal, and bluish ones subtract.
    // Like lightOf, the sum grows with the area.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            const auto c = data.getPixelColour (x, y);
            sum += (c.getFloatRed() - c.getFloatBlue()) * c.getFloatAlpha();
        }
    return sum;
}

int countTranslucentPixels (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int translucent = 0;
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            translucent += data.getPixelColour (x, y).getAlpha() != 255 ? 1 : 0;
    return translucent;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Also keeps the loops below inside both images, since they run over the size of the first one
    // only.
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < da.height; ++y)
        for (int x = 0; x < da.width; ++x)
            if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                return false;
    return true;
}

// The -1 values mean that no header was read. The fields count only when valid is true, which
// needs a chunk walk that got as far as IEND.
struct PngHeader
{
    int bitDepth = -1;
    int colourType = -1;
    bool hasTransparencyChunk = false;
    bool valid = false;
};

// Reads the raw file because decoding turns palette entries into plain colours, after which the
// stored bit depth and colour type can no longer be seen.
PngHeader readPngHeader (const juce::File& file)
{
    juce::MemoryBlock bytes;
    PngHeader header;
    // 33 bytes are the 8-byte signature plus the complete IHDR chunk: 4 for the length, 4 for the
    // type, 13 of data and 4 of checksum. The fixed offsets used for the first chunk therefore lie
    // inside the file.
    if (! file.loadFileAsData (bytes) || bytes.getSize() < 33)
        return header;

    const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
    const std::uint8_t signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (std::memcmp (data, signature, sizeof (signature)) != 0)
        return header;

    auto readBigEndian = [data] (size_t at)
    {
        // The most significant byte comes first, so 00 00 00 0d gives 13. The casts to unsigned
        // come before the shifts because a high top byte would not fit a signed int.
        return (std::uint32_t (data[at]) << 24) | (std::uint32_t (data[at + 1]) << 16) |
               (std::uint32_t (data[at + 2]) << 8) | data[at + 3];
    };

    size_t at = 8;
    bool first = true;
    // Each chunk takes 12 bytes besides its data, so this keeps the length and type reads inside
    // the buffer. A file that ends before IEND leaves the loop with valid still false.
    while (at + 12 <= bytes.getSize())
    {
        const auto length = readBigEndian (at);
        const std::string type (reinterpret_cast<const char*> (data + at + 4), 4);
        if (first)
        {
            if (type != "IHDR" || length < 13)
                return header;
            // Chunk data starts 8 bytes after the chunk itself, and IHDR holds the width and
            // height in its first 8 data bytes, so bit depth is data byte 8 and colour type data
            // byte 9.
            header.bitDepth = data[at + 8 + 8];
            header.colourType = data[at + 8 + 9];
            first = false;
        }
        if (type == "tRNS")
            header.hasTransparencyChunk = true;
        if (type == "IEND")
        {
            header.valid = true;
            break;
        }
        // Steps over length, type, data and checksum: from IHDR at 8 with 13 bytes of data to 8 +
        // 12 + 13 = 33.
        at += 12 + size_t (length);
    }
    return header;
}

juce::Image background()
{
    return loadPng (resourceFile ("images/background.png"));
}
} // namespace

TEST (ArtworkPictures, EveryPictureHasTheLayoutsSizeAndWholeFrames)
{
    for (const auto& picture : pictures())
    {
        SCOPED_TRACE (picture.widget + ": " + picture.file);
        const auto& p = picture.layout->picture;
        const auto& bounds = picture.layout->bounds;
        // An ASSERT ends the whole test, so the pictures after this one go unchecked. It is needed
        // here because an empty name would make imageFile point at the folder.
        ASSERT_TRUE (picture.file.isNotEmpty()) << "the embedded picture is not one of Resources/images";
        const auto image = loadPng (imageFile (picture));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), p.frameWidth);
        EXPECT_EQ (image.getHeight(), p.frameHeight * p.frames);

        switch (picture.kind)
        {
            case Kind::knob:
            case Kind::meter:
            case Kind::key:
                // drawn 1:1 in design pixels: one frame is exactly the control's rectangle
                EXPECT_EQ (p.frameWidth, bounds.width);
                EXPECT_EQ (p.frameHeight, bounds.height);
                break;
            // Cross-multiplied to compare the proportions without rounding: a 60 x 120 frame on a
            // 30 x 60 rectangle gives 60 * 60 = 120 * 30.
            case Kind::toggle:
                // stretched over the rectangle: the frame keeps the rectangle's proportions
                EXPECT_EQ (p.frameWidth * bounds.height, p.frameHeight * bounds.width);
                break;
            case Kind::pushButton:
                // a square frame stretched over the upper half of a rectangle twice as tall as wide
                EXPECT_EQ (p.frameWidth, p.frameHeight);
                EXPECT_EQ (bounds.height, 2 * bounds.width);
                break;
        }
    }

    // the editor clears to transparent before it draws the background: it must cover everything
    const auto bg = background();
    ASSERT_TRUE (bg.isValid());
    EXPECT_EQ (bg.getWidth(), EditorLayout::designWidth);
    EXPECT_EQ (bg.getHeight(), EditorLayout::designHeight);
    EXPECT_EQ (countTranslucentPixels (bg), 0);
}

TEST (ArtworkPictures, KnobStripsAreOpaqueEightBitPalettePngs)
{
    for (const auto& picture : pictures())
    {
        if (picture.kind != Kind::knob)
            continue;
        SCOPED_TRACE (picture.file);
        const auto header = readPngHeader (imageFile (picture));
        ASSERT_TRUE (header.valid);
        EXPECT_EQ (header.colourType, 3);
        EXPECT_EQ (header.bitDepth, 8);
        // In a palette PNG only this chunk can make entries transparent, so without it every
        // palette colour is opaque.
        EXPECT_FALSE (header.hasTransparencyChunk);

        const auto image = loadPng (imageFile (picture));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (countTranslucentPixels (image), 0);
    }
}

TEST (ArtworkPictures, KnobFramesAreTheBackgroundAroundTheKnob)
{
    // Away from the part that turns (and its shadow) every frame must be the background's own
    // pixels under the knob's rectangle, labels and legends included; otherwise the knob shows
    // as a patch on the panel, or its scale sits off the background's.
    const auto bg = background();
    ASSERT_TRUE (bg.isValid());
    const juce::Image::BitmapData plate (bg, juce::Image::BitmapData::readOnly);
    for (const auto& picture : pictures())
    {
        if (picture.kind != Kind::knob)
            continue;
        SCOPED_TRACE (picture.file);
        const auto strip = loadPng (imageFile (picture));
        ASSERT_TRUE (strip.isValid());
        const juce::Image::BitmapData frames (strip, juce::Image::BitmapData::readOnly);
        const auto& b = picture.layout->bounds;
        const juce::Rectangle<int> r (b.x, b.y, b.width, b.height);

        // Compares every later frame with the first one at the same place. The row arithmetic
        // relies on frames of exactly the rectangle's size, which the first test checks.
        auto changesBetweenFrames = [&] (int x, int y)
        {
            const auto first = frames.getPixelColour (x, y);
            for (int frame = 1; frame < picture.frames; ++frame)
                if (frames.getPixelColour (x, frame * r.getHeight() + y) != first)
                    return true;
            return false;
        };

        // Grows into the smallest box around all changing pixels: changes at (10, 12) and (40, 50)
        // alone give a box at (10, 12), 31 wide and 39 high.
        juce::Rectangle<int> turning;
        for (int y = 0; y < r.getHeight(); ++y)
            for (int x = 0; x < r.getWidth(); ++x)
                if (changesBetweenFrames (x, y))
                    turning = turning.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : turning.getUnion ({ x, y, 1, 1 });
        // Without any change between frames there is no turning part to leave out, and the strip
        // cannot show a position.
        ASSERT_FALSE (turning.isEmpty());
        // Adds a quarter of the size on every side for the shadow: an 80 x 80 box at (20, 20)
        // becomes 120 x 120 at (0, 0).
        const auto knobWithShadow = turning.expanded (turning.getWidth() / 4, turning.getHeight() / 4);
        // A box with less area than the rectangle cannot cover it, so some pixels are left to
        // compare. Otherwise the count below could be 0 without a single comparison.
        EXPECT_LT (knobWithShadow.getWidth() * knobWithShadow.getHeight(), r.getWidth() * r.getHeight());

        // Counted over all frames and checked once, so a failure reports how many pixels differ
        // instead of printing a line for each. With the knob at (100, 50) and frames 80 high,
        // pixel (2, 4) of frame 3 is strip row 244 and background pixel (102, 54).
        int mismatches = 0;
        for (int frame = 0; frame < picture.frames; ++frame)
            for (int y = 0; y < r.getHeight(); ++y)
                for (int x = 0; x < r.getWidth(); ++x)
                    if (! knobWithShadow.contains (x, y) && frames.getPixelColour (x, frame * r.getHeight() + y) !=
                                                                plate.getPixelColour (r.getX() + x, r.getY() + y))
                        ++mismatches;
        EXPECT_EQ (mismatches, 0);
    }
}

TEST (ArtworkPictures, EveryKnobFrameShowsADifferentPosition)
{
    for (const auto& picture : pictures())
    {
        if (picture.kind != Kind::knob)
            continue;
        SCOPED_TRACE (picture.file);
        const auto strip = loadPng (imageFile (picture));
        ASSERT_TRUE (strip.isValid());
        // Compares neighbouring frames only, since two equal ones in a row would make the knob
        // stand still for a step.
        for (int frame = 1; frame < picture.frames; ++frame)
            EXPECT_FALSE (
                samePixels (frameOf (strip, picture.frames, frame - 1), frameOf (strip, picture.frames, frame)))
                << "frames " << frame - 1 << " and " << frame << " are the same";
    }
}

TEST (ArtworkPictures, MetersRiseFromSilenceToFull)
{
    for (const auto& picture : pictures())
    {
        if (picture.kind != Kind::meter)
            continue;
        SCOPED_TRACE (picture.file);
        const auto strip = loadPng (imageFile (picture));
        ASSERT_TRUE (strip.isValid());
        // Frame 0 at the top is the darkest. Each frame must be strictly brighter than the one
        // before, so light sums of 10, 12, 12 fail at frame 2.
        auto previous = lightOf (frameOf (strip, picture.frames, 0));
        for (int frame = 1; frame < picture.frames; ++frame)
        {
            const auto light = lightOf (frameOf (strip, picture.frames, frame));
            EXPECT_GT (light, previous) << "frame " << frame;
            previous = light;
        }
    }
}

TEST (ArtworkPictures, TwoFrameStripsShowTheirStatesInTheEditorsOrder)
{
    for (const auto& picture : pictures())
    {
        // Selected by frame count, not by kind. A knob or meter with two frames would get here
        // too, and only the check that its frames differ applies to it.
        if (picture.frames != 2)
            continue;
        SCOPED_TRACE (picture.file);
        const auto strip = loadPng (imageFile (picture));
        ASSERT_TRUE (strip.isValid());
        const auto top = frameOf (strip, 2, 0);
        const auto bottom = frameOf (strip, 2, 1);
        EXPECT_FALSE (samePixels (top, bottom));
        switch (picture.kind)
        {
            case Kind::pushButton: // dim when released (top), bright when pressed (bottom)
            case Kind::key:        // unlit when off (top), lit when on (bottom)
                EXPECT_GT (lightOf (bottom), lightOf (top));
                break;
            case Kind::toggle:
                // The two toggles put opposite states on top, so each needs its own measure. The
                // margins of 100 are sums over pixels, roughly the worth of 100 full-strength
                // ones, which keeps slight shading differences from passing.
                if (picture.widget == "linkOnOfFButton")
                {
                    // orange when linked (top), grey when not
                    EXPECT_GT (warmthOf (top), warmthOf (bottom) + 100.0);
                }
                else
                {
                    // the chrome lever points up at "Off" in the top frame, down at "On" below
                    auto upperHalf = [] (const juce::Image& frame)
                    { return frame.getClippedImage (frame.getBounds().withHeight (frame.getHeight() / 2)); };
                    // Only the upper half is compared: a lever that merely changes direction can
                    // leave the light of the whole frame much the same.
                    EXPECT_GT (lightOf (upperHalf (top)), lightOf (upperHalf (bottom)) + 100.0);
                }
                break;
            case Kind::knob:
            case Kind::meter:
                break;
        }
    }
}

TEST (ArtworkPictures, PushButtonsLeaveRoomForTheirNeighbours)
{
    // Previous and Next overlap (by 15 of their 70 design units); the symbols stay clear of the
    // shared strip, which is therefore transparent in both pictures.
    const auto& previous = EditorLayout::previousPresetButton;
    // Right edge of Previous minus left edge of Next: with Previous at 100 and 70 wide, and Next
    // at 155, this is 15. Zero or less would mean that the buttons no longer overlap and the test
    // has lost its subject.
    const auto overlap = previous.bounds.x + previous.bounds.width - EditorLayout::nextPresetButton.bounds.x;
    ASSERT_GT (overlap, 0);
    // Converts design units to picture pixels: an overlap of 15 on a button 70 wide, drawn from a
    // frame of 140, is 15 * 140 / 70 = 30 columns. Multiplying first keeps the integer division
    // from losing precision.
    const int clearColumns = overlap * previous.picture.frameWidth / previous.bounds.width;
    for (const auto* file : { "button_previous.png", "button_next.png" })
    {
        SCOPED_TRACE (file);
        const auto strip = loadPng (resourceFile (juce::String ("images/") + file));
        ASSERT_TRUE (strip.isValid());
        ASSERT_TRUE (strip.hasAlphaChannel());
        const juce::Image::BitmapData data (strip, juce::Image::BitmapData::readOnly);
        // Counts at the left and the right edge of both pictures, and over the full strip height,
        // so released and pressed frames are both covered. An alpha of up to 8 out of 255 still
        // passes as clear.
        int covered = 0;
        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < clearColumns; ++x)
                covered += (data.getPixelColour (x, y).getAlpha() > 8 ? 1 : 0) +
                           (data.getPixelColour (data.width - 1 - x, y).getAlpha() > 8 ? 1 : 0);
        EXPECT_EQ (covered, 0);
    }
}

TEST (ArtworkPictures, AllPicturesTogetherStayUnderTwentyMegabytes)
{
    // Adds up one size per table row, so a file used by two widgets would count twice.
    juce::int64 total = 0;
    for (const auto& picture : pictures())
        total += imageFile (picture).getSize();
    total += resourceFile ("images/background.png").getSize();
    // A missing file has size 0, so a wrong resource folder would otherwise pass the upper limit
    // with a total of 0.
    EXPECT_GT (total, 0);
    EXPECT_LT (total, juce::int64 (20) * 1000 * 1000);
}

// The artwork generator reads the layout from its export; the export must be the table. On a
// mismatch the current export is written to the build folder, to be copied over the committed one.
TEST (ArtworkLayoutExport, IsTheEditorsLayoutTable)
{
    // Compared as text, not as parsed JSON, so spacing, key order and line breaks are part of what
    // must match.
    juce::String expected;
    expected << "{\n  \"design\": [" << EditorLayout::designWidth << ", " << EditorLayout::designHeight
             << "],\n  \"widgets\": [\n";
    // Has to be a reference: the comma after each row depends on comparing the widget's address
    // with that of the last table element.
    for (const auto& widget : EditorLayout::widgets)
    {
        const auto& r = widget.bounds;
        const auto& p = widget.picture;
        // Tests for null first because fileOf dereferences the data pointer; controls without a
        // picture export null without quotes.
        const auto file = p.data != nullptr ? "\"" + fileOf (p) + "\"" : juce::String ("null");
        expected << "    {\"name\": \"" << widget.name << "\", \"rect\": [" << r.x << ", " << r.y << ", " << r.width
                 << ", " << r.height << "], \"file\": " << file << ", \"frames\": " << p.frames << ", \"frame\": ["
                 << p.frameWidth << ", " << p.frameHeight << "]}"
                 << (&widget != std::end (EditorLayout::widgets) - 1 ? ",\n" : "\n");
    }
    expected << "  ]\n}\n";

    const auto committed = juce::File (QM_SOURCE_DIR "/tools/artwork/editor_layout.json");
    // A missing file loads as an empty string, so it takes the same path as an outdated one.
    if (committed.loadFileAsString() != expected)
    {
        const auto current = juce::File::getCurrentWorkingDirectory().getChildFile ("editor_layout.json");
        current.replaceWithText (expected);
        FAIL() << "tools/artwork/editor_layout.json is not the layout table; the current export is "
               << current.getFullPathName();
    }
}

TEST (ArtworkFont, MenuFontMakesATypefaceThatDrawsText)
{
    const auto fontFile = resourceFile ("fonts/preset_menu_font.ttf");
    EXPECT_TRUE (resourceFile ("fonts/preset_menu_font.LICENSE.txt").existsAsFile());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (fontFile.loadFileAsData (bytes));
    const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
    // Guards the four bytes read on the next line.
    ASSERT_GE (bytes.getSize(), 4u);
    EXPECT_TRUE (data[0] == 0x00 && data[1] == 0x01 && data[2] == 0x00 && data[3] == 0x00) << "not a TrueType font";

    const auto typeface = juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize());
    ASSERT_NE (typeface, nullptr);
    juce::Font font (typeface);
    font.setHeight (30.0f);
    // Seven letters at height 30 must come out wider than 30, which a typeface without usable
    // glyph widths would not reach.
    EXPECT_GT (font.getStringWidthFloat ("Default"), 30.0f);

    // Starts out fully transparent, so all the light measured below comes from the drawn text.
    juce::Image image (juce::Image::ARGB, 200, 50, true);
    {
        // The block ends the Graphics object before lightOf reads the pixels.
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText ("Default", image.getBounds(), juce::Justification::centredLeft);
    }
    EXPECT_GT (lightOf (image), 100.0);
}
