// The committed editor pictures against the editor's layout: a regenerated picture must never
// silently change a frame size, a frame count, the knob strips' pixel format, or the way the
// knob frames sit in the background.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
enum class Kind
{
    knob,
    meter,
    pushButton,
    toggle,
    key
};

struct Picture
{
    const char* file;
    int width;
    int height;
    int frames;
    Kind kind;
    juce::Rectangle<int> designBounds; // where the editor shows it; empty for pictures shown scaled
};

const std::vector<Picture>& pictures()
{
    static const std::vector<Picture> table{
        { "knob_drive.png", 572, 33216, 64, Kind::knob, { 486, 268, 572, 519 } },
        { "knob_output.png", 551, 32448, 64, Kind::knob, { 1523, 282, 551, 507 } },
        { "knob_input_adj.png", 164, 11328, 64, Kind::knob, { 1530, 826, 164, 177 } },
        { "knob_output_adj.png", 173, 11392, 64, Kind::knob, { 1699, 827, 173, 178 } },
        { "knob_dry_mix.png", 336, 22592, 64, Kind::knob, { 1117, 658, 336, 353 } },
        { "knob_low_pass.png", 169, 10880, 64, Kind::knob, { 1899, 830, 169, 170 } },
        { "knob_high_pass.png", 157, 10944, 64, Kind::knob, { 2081, 826, 157, 171 } },
        { "meter_left.png", 69, 23360, 64, Kind::meter, { 1208, 211, 69, 365 } },
        { "meter_right.png", 71, 23296, 64, Kind::meter, { 1277, 212, 71, 364 } },
        { "switch_overdrive.png", 255, 532, 2, Kind::toggle, { 185, 525, 255, 266 } },
        { "switch_link.png", 150, 192, 2, Kind::toggle, {} },
        { "key_t.png", 149, 302, 2, Kind::key, { 518, 789, 149, 151 } },
        { "key_p1.png", 142, 302, 2, Kind::key, { 679, 788, 142, 151 } },
        { "key_p2.png", 147, 306, 2, Kind::key, { 833, 786, 147, 153 } },
        { "button_save.png", 60, 120, 2, Kind::pushButton, {} },
        { "button_delete.png", 60, 120, 2, Kind::pushButton, {} },
        { "button_previous.png", 60, 120, 2, Kind::pushButton, {} },
        { "button_next.png", 60, 120, 2, Kind::pushButton, {} },
    };
    return table;
}

juce::File resourceFile (const juce::String& relativePath)
{
    return juce::File (QM_SOURCE_DIR "/Resources").getChildFile (relativePath);
}

juce::File imageFile (const Picture& picture)
{
    return resourceFile (juce::String ("images/") + picture.file);
}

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
    const auto frameHeight = strip.getHeight() / frames;
    return strip.getClippedImage ({ 0, index * frameHeight, strip.getWidth(), frameHeight });
}

// Sum of brightness weighted by opacity: how much light a frame gives off.
double lightOf (const juce::Image& image)
{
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

struct PngHeader
{
    int bitDepth = -1;
    int colourType = -1;
    bool hasTransparencyChunk = false;
    bool valid = false;
};

PngHeader readPngHeader (const juce::File& file)
{
    juce::MemoryBlock bytes;
    PngHeader header;
    if (! file.loadFileAsData (bytes) || bytes.getSize() < 33)
        return header;

    const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
    const std::uint8_t signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (std::memcmp (data, signature, sizeof (signature)) != 0)
        return header;

    auto readBigEndian = [data] (size_t at)
    {
        return (std::uint32_t (data[at]) << 24) | (std::uint32_t (data[at + 1]) << 16) |
               (std::uint32_t (data[at + 2]) << 8) | data[at + 3];
    };

    size_t at = 8;
    bool first = true;
    while (at + 12 <= bytes.getSize())
    {
        const auto length = readBigEndian (at);
        const std::string type (reinterpret_cast<const char*> (data + at + 4), 4);
        if (first)
        {
            if (type != "IHDR" || length < 13)
                return header;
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
        SCOPED_TRACE (picture.file);
        const auto image = loadPng (imageFile (picture));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), picture.width);
        EXPECT_EQ (image.getHeight(), picture.height);
        EXPECT_EQ (image.getHeight() % picture.frames, 0);
        if (! picture.designBounds.isEmpty())
        {
            // shown 1:1 in design pixels: one frame is exactly the control's rectangle
            EXPECT_EQ (image.getWidth(), picture.designBounds.getWidth());
            EXPECT_EQ (image.getHeight() / picture.frames, picture.designBounds.getHeight());
        }
    }

    // the editor clears to transparent before it draws the background: it must cover everything
    const auto bg = background();
    ASSERT_TRUE (bg.isValid());
    EXPECT_EQ (bg.getWidth(), 2551);
    EXPECT_EQ (bg.getHeight(), 1028);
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
        const auto r = picture.designBounds;

        auto changesBetweenFrames = [&] (int x, int y)
        {
            const auto first = frames.getPixelColour (x, y);
            for (int frame = 1; frame < picture.frames; ++frame)
                if (frames.getPixelColour (x, frame * r.getHeight() + y) != first)
                    return true;
            return false;
        };

        juce::Rectangle<int> turning;
        for (int y = 0; y < r.getHeight(); ++y)
            for (int x = 0; x < r.getWidth(); ++x)
                if (changesBetweenFrames (x, y))
                    turning = turning.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : turning.getUnion ({ x, y, 1, 1 });
        ASSERT_FALSE (turning.isEmpty());
        const auto knobWithShadow = turning.expanded (turning.getWidth() / 4, turning.getHeight() / 4);
        EXPECT_LT (knobWithShadow.getWidth() * knobWithShadow.getHeight(), r.getWidth() * r.getHeight());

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
                if (juce::String (picture.file) == "switch_link.png")
                {
                    // orange when linked (top), grey when not
                    EXPECT_GT (warmthOf (top), warmthOf (bottom) + 100.0);
                }
                else
                {
                    // the chrome lever points up at "Off" in the top frame, down at "On" below
                    auto upperHalf = [] (const juce::Image& frame)
                    { return frame.getClippedImage (frame.getBounds().withHeight (frame.getHeight() / 2)); };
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
    // Previous and Next overlap by 15 of their 70 design units; the symbols stay clear of the
    // shared strip, which is therefore transparent in both pictures.
    const int clearColumns = 15 * 60 / 70;
    for (const auto* file : { "button_previous.png", "button_next.png" })
    {
        SCOPED_TRACE (file);
        const auto strip = loadPng (resourceFile (juce::String ("images/") + file));
        ASSERT_TRUE (strip.isValid());
        ASSERT_TRUE (strip.hasAlphaChannel());
        const juce::Image::BitmapData data (strip, juce::Image::BitmapData::readOnly);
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
    juce::int64 total = 0;
    for (const auto& picture : pictures())
        total += imageFile (picture).getSize();
    total += resourceFile ("images/background.png").getSize();
    EXPECT_GT (total, 0);
    EXPECT_LT (total, juce::int64 (20) * 1000 * 1000);
}

TEST (ArtworkFont, MenuFontMakesATypefaceThatDrawsText)
{
    const auto fontFile = resourceFile ("fonts/preset_menu_font.ttf");
    EXPECT_TRUE (resourceFile ("fonts/preset_menu_font.LICENSE.txt").existsAsFile());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (fontFile.loadFileAsData (bytes));
    const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
    ASSERT_GE (bytes.getSize(), 4u);
    EXPECT_TRUE (data[0] == 0x00 && data[1] == 0x01 && data[2] == 0x00 && data[3] == 0x00) << "not a TrueType font";

    const auto typeface = juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize());
    ASSERT_NE (typeface, nullptr);
    juce::Font font (typeface);
    font.setHeight (30.0f);
    EXPECT_GT (font.getStringWidthFloat ("Default"), 30.0f);

    juce::Image image (juce::Image::ARGB, 200, 50, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText ("Default", image.getBounds(), juce::Justification::centredLeft);
    }
    EXPECT_GT (lightOf (image), 100.0);
}
