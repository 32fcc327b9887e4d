// The editor's pictures: the window shows before the film strips have decoded, each strip reaches its
// control whole, every picture is decoded once per process and kept while any instance lives.
#include "EditorTestSupport.h"
#include "PixelsWatch.h"

#include <BinaryData.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using qmtest::EditorSettingsGuard;

std::vector<CustomLookAndFeel2Base*> knobLookAndFeels (OstemarAudioProcessorEditor& e)
{
    return { &e.driveKnobLookAndFeel,   &e.drymixKnobLookAndFeel, &e.outputKnobLookAndFeel, &e.intrimKnobLookAndFeel,
             &e.outtrimKnobLookAndFeel, &e.lpKnobLookAndFeel,     &e.hpKnobLookAndFeel };
}

std::vector<juce::Image> heldPictures (OstemarAudioProcessorEditor& e)
{
    std::vector<juce::Image> pictures{ e.backgroundImage };
    for (auto* lookAndFeel : knobLookAndFeels (e))
        pictures.push_back (lookAndFeel->filmStrip);
    for (auto* button : { &e.saveButton, &e.deleteButton, &e.previousPresetButton, &e.nextPresetButton })
        pictures.push_back (button->filmStrip);
    for (auto* button : { &e.overDriveButton, &e.linkOnOfFButton })
        pictures.push_back (button->filmStrip);
    for (auto* button : { &e.typeTbutton, &e.typeP1button, &e.typeP2button })
        pictures.push_back (button->filmStrip);
    return pictures;
}

// Background, seven knob strips, two meter strips, four preset buttons, two switches, three keys.
constexpr int distinctPictures = 19;

class EditorPicturesTest : public qmtest::EditorTest
{
};

TEST_F (EditorPicturesTest, WindowShowsWithItsBackgroundAndButtonsWhileEachStripArrivesOnlyWhole)
{
    openEditorWithStripsOnTheirWay();

    EXPECT_TRUE (editor->backgroundImage.isValid());
    for (auto* key : { &editor->typeTbutton, &editor->typeP1button, &editor->typeP2button })
        EXPECT_TRUE (key->filmStrip.isValid());

    const auto expectWholeOrAbsent = [this]
    {
        for (auto* lookAndFeel : knobLookAndFeels (*editor))
            if (lookAndFeel->filmStrip.isValid())
            {
                EXPECT_EQ (lookAndFeel->filmStrip.getWidth(), lookAndFeel->frameWidth);
                EXPECT_EQ (lookAndFeel->filmStrip.getHeight(), lookAndFeel->frameHeight * 64);
            }
    };

    // Painting while strips arrive draws the ones that are there and skips the others.
    for (int i = 0; i < 5; ++i)
    {
        expectWholeOrAbsent();
        qmtest::paintToImage (*editor);
        qmtest::runMessageLoopFor (10);
    }

    editor->pictures->finishDecoding();
    expectWholeOrAbsent();
    for (auto* lookAndFeel : knobLookAndFeels (*editor))
        EXPECT_TRUE (lookAndFeel->filmStrip.isValid());

    // Once arrived, the knob shows exactly the frame of its value, as when it was drawn from the start.
    editor->setSize (2551, 1028);
    auto& knob = *editor->driveKnob;
    const auto frame = CustomLookAndFeel2Base::frameForValue (knob.getValue(), knob.getMinimum(), knob.getMaximum());
    const auto strip = qmtest::loadResourceImage ("images/knob_drive.png");
    EXPECT_EQ (qmtest::countDifferentPixels (qmtest::paintToImage (knob), qmtest::stripFrame (strip, frame, 519)), 0);

    processor.meterLevel = 0.5f;
    const auto meter = qmtest::loadResourceImage ("images/meter_left.png");
    EXPECT_EQ (
        qmtest::countDifferentPixels (qmtest::paintToImage (editor->meterLeft), qmtest::stripFrame (meter, 32, 365)),
        0);
    EXPECT_TRUE (editor->meterLeft.isTimerRunning());
}

TEST_F (EditorPicturesTest, StripsStillDecodingWhenTheEditorClosesReachTheNextEditorAndDecodeOnce)
{
    openEditorWithStripsOnTheirWay();
    closeEditor();
    qmtest::runMessageLoopFor (50);

    openEditorWithStripsOnTheirWay();
    editor->pictures->finishDecoding();
    for (auto* lookAndFeel : knobLookAndFeels (*editor))
        EXPECT_TRUE (lookAndFeel->filmStrip.isValid());
    EXPECT_LE (editor->pictures->decodesSoFar(), distinctPictures);
}

TEST_F (EditorPicturesTest, ReopeningAfterTheImageCacheTimeoutFindsTheSamePicturesWithoutDecoding)
{
    openEditor();
    std::vector<std::unique_ptr<qmtest::PixelsWatch>> watches;
    for (const auto& picture : heldPictures (*editor))
        watches.push_back (std::make_unique<qmtest::PixelsWatch> (picture));
    const auto decodes = editor->pictures->decodesSoFar();
    closeEditor();

    // The cache drops a picture nobody else holds once it has been unused for its timeout, checked
    // every two seconds.
    juce::ImageCache::setCacheTimeout (100);
    qmtest::runMessageLoopFor (2600);
    juce::ImageCache::setCacheTimeout (5000);

    for (const auto& watch : watches)
        EXPECT_FALSE (watch->freed);

    openEditor();
    EXPECT_EQ (editor->pictures->decodesSoFar(), decodes);
    const auto reopened = heldPictures (*editor);
    for (size_t i = 0; i < reopened.size(); ++i)
        EXPECT_EQ (reopened[i].getPixelData(), watches[i]->pixels) << "picture " << i;
}

TEST_F (EditorPicturesTest, FourInstancesWithOpenEditorsHoldOneCopyOfEveryPicture)
{
    openEditor();
    const auto first = heldPictures (*editor);

    std::vector<std::unique_ptr<OstemarAudioProcessor>> others;
    std::vector<std::unique_ptr<OstemarAudioProcessorEditor>> editors;
    for (int i = 0; i < 3; ++i)
    {
        others.push_back (std::make_unique<OstemarAudioProcessor>());
        editors.push_back (std::make_unique<OstemarAudioProcessorEditor> (*others.back()));
        editors.back()->pictures->finishDecoding();
    }

    for (auto& other : editors)
    {
        const auto pictures = heldPictures (*other);
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_EQ (pictures[i].getPixelData(), first[i].getPixelData()) << "picture " << i;
    }
    EXPECT_LE (editor->pictures->decodesSoFar(), distinctPictures);
}

TEST (EditorPictureLifetime, PicturesStayWhileAnyInstanceLivesAndGoWithTheLast)
{
    EditorSettingsGuard settingsGuard;
    auto first = std::make_unique<OstemarAudioProcessor>();
    auto second = std::make_unique<OstemarAudioProcessor>();

    std::unique_ptr<qmtest::PixelsWatch> watch;
    {
        OstemarAudioProcessorEditor editor (*first);
        editor.pictures->finishDecoding();
        watch = std::make_unique<qmtest::PixelsWatch> (editor.driveKnobLookAndFeel.filmStrip);
    }

    first.reset();
    juce::ImageCache::releaseUnusedImages();
    EXPECT_FALSE (watch->freed);

    second.reset();
    juce::ImageCache::releaseUnusedImages();
    EXPECT_TRUE (watch->freed);
}

// The last instance can go while strips are still decoding: the store waits for the decodes under
// way and nothing reaches a destroyed editor. The sanitizer builds watch for use after free and races.
TEST (EditorPictureLifetime, LastInstanceGoingWhileStripsDecodeWithAudioRunningIsClean)
{
    EditorSettingsGuard settingsGuard;
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        auto processor = std::make_unique<OstemarAudioProcessor>();
        {
            qmtest::RunningAudio audio (*processor);
            auto editor = std::make_unique<OstemarAudioProcessorEditor> (*processor);
            qmtest::paintToImage (*editor);
            qmtest::runMessageLoopFor (5 * cycle);
            editor.reset();
        }
        processor.reset();
    }
    juce::ImageCache::releaseUnusedImages();
}

// Fifty quick open and close cycles with audio running, the first ones while the strips still decode.
TEST_F (EditorPicturesTest, FiftyOpenAndCloseCyclesWhileStripsArriveWithAudioRunning)
{
    qmtest::RunningAudio audio (processor);

    for (int cycle = 0; cycle < 50; ++cycle)
    {
        openEditorWithStripsOnTheirWay();
        if (cycle % 3 == 0)
            editor->typeP2button.triggerClick();
        qmtest::paintToImage (*editor);
        qmtest::runMessageLoopFor (10);
        closeEditor();
    }

    openEditor();
    for (auto* lookAndFeel : knobLookAndFeels (*editor))
        EXPECT_TRUE (lookAndFeel->filmStrip.isValid());
}
} // namespace
