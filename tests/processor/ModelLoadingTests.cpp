// Model loading through loadConfig: success, failure, the first block's load, the fade-in, and loads
// from another thread while blocks are rendered.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
class ModelLoading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 256);
        block.clear();
    }

    void render()
    {
        block = qmtest::guitarLikeSignal (2, 256, 48000.0, (unsigned)++blocksRendered);
        qmtest::renderBlock (processor, block);
    }

    RT_LSTM loadedFrom (const juce::File& file)
    {
        RT_LSTM model;
        model.load_json (file.getFullPathName().toRawUTF8());
        return model;
    }

    OstemarAudioProcessor processor;
    juce::AudioBuffer<float> block{ 2, 256 };
    int blocksRendered = 0;
};

bool sameWeights (const RT_LSTM& a, const RT_LSTM& b)
{
    return std::memcmp (&a.oneInputModel.inputWeights, &b.oneInputModel.inputWeights,
                        sizeof (a.oneInputModel.inputWeights)) == 0 &&
           std::memcmp (&a.oneInputModel.recurrentWeights, &b.oneInputModel.recurrentWeights,
                        sizeof (a.oneInputModel.recurrentWeights)) == 0 &&
           a.oneInputModel.denseBias == b.oneInputModel.denseBias && a.inputSize == b.inputSize;
}

TEST_F (ModelLoading, LoadingAModelFilePutsItIntoBothChannelsWithClearedState)
{
    render();
    ASSERT_TRUE (processor.loadConfig (processor.modelFiles[4]));

    const auto expected = loadedFrom (processor.modelFiles[4]);
    EXPECT_TRUE (sameWeights (processor.modelL, expected));
    EXPECT_TRUE (sameWeights (processor.modelR, expected));
    for (int k = 0; k < 40; ++k)
    {
        EXPECT_EQ (processor.modelL.oneInputModel.hiddenState[k], 0.0f);
        EXPECT_EQ (processor.modelR.oneInputModel.cellState[k], 0.0f);
    }
    EXPECT_FALSE (processor.isConditioned);
    EXPECT_EQ (processor.fadeInBlocks, 3);
}

TEST_F (ModelLoading, ATwoInputModelMakesTheChainConditioned)
{
    const auto file = qmtest::testHome().getChildFile ("two-input.json");
    qmtest::writeRandomModelFile (file, 2, 3);
    ASSERT_TRUE (processor.loadConfig (file));
    EXPECT_TRUE (processor.isConditioned);
    EXPECT_EQ (processor.modelR.inputSize, 2);
}

TEST_F (ModelLoading, AFileThatCannotBeLoadedKeepsTheModelInUse)
{
    render();
    const auto before = processor.modelL;

    const auto broken = qmtest::testHome().getChildFile ("broken.json");
    const juce::String truncated = processor.modelFiles[2].loadFileAsString().substring (0, 5000);
    broken.replaceWithText (truncated);

    for (const auto& file : { broken, qmtest::testHome().getChildFile ("missing.json"), juce::File() })
    {
        SCOPED_TRACE (file.getFullPathName());
        processor.fadeInBlocks = 0;
        EXPECT_FALSE (processor.loadConfig (file));
        EXPECT_TRUE (sameWeights (processor.modelL, before));
        EXPECT_TRUE (sameWeights (processor.modelR, before));
        EXPECT_TRUE (processor.isModelLoaded);
        EXPECT_FALSE (processor.isSuspended());
        EXPECT_EQ (processor.fadeInBlocks, 3);
    }
}

TEST_F (ModelLoading, TheFirstBlockLoadsTheModelThatModelKnobNames)
{
    qmtest::setRaw (processor, "modelKnob", 5.0f);
    render();
    EXPECT_TRUE (processor.firstBlockLoaded);
    EXPECT_TRUE (sameWeights (processor.modelL, loadedFrom (processor.modelFiles[5])));

    // Only the very first block loads on its own account.
    qmtest::setRaw (processor, "modelKnob", 1.0f);
    render();
    EXPECT_TRUE (sameWeights (processor.modelL, loadedFrom (processor.modelFiles[5])));
}

TEST_F (ModelLoading, AFirstLoadOfNoModelRunsTheChainWithoutAModel)
{
    // A "modelKnob" past the six models, as only a corrupt value could bring about, names none.
    processor.apvts->getRawParameterValue ("modelKnob")->store (6.0f);
    render();
    EXPECT_TRUE (processor.firstBlockLoaded);
    EXPECT_FALSE (processor.isModelLoaded);

    // Without a model the drive gain is skipped too: trimmed, filtered input under the master gain.
    for (int b = 0; b < 60; ++b)
        render();
    EXPECT_TRUE (qmtest::allFinite (block));
    EXPECT_GT (qmtest::peak (block), 0.0f);
}

TEST_F (ModelLoading, TheSixModelsPlayFromTheEmbeddedDataWhateverBecomesOfTheirFiles)
{
    // Each file replaced, truncated or removed after construction: loads still give the embedded models.
    for (size_t i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (i);
        const auto& file = processor.modelFiles[i];
        if (i % 3 == 0)
            file.deleteFile();
        else if (i % 3 == 1)
            file.replaceWithText (file.loadFileAsString().substring (0, 100));
        else
            qmtest::writeRandomModelFile (file, 1, 9);

        ASSERT_TRUE (processor.loadConfig (file));
        RT_LSTM expected;
        expected.load_json (qmtest::embeddedModelSources()[i].getFullPathName().toRawUTF8());
        EXPECT_TRUE (sameWeights (processor.modelL, expected));
        EXPECT_TRUE (sameWeights (processor.modelR, expected));
    }
}

// The fade against a twin that loaded the same model without one: in windows of 32 samples the
// faded output is the twin's times the share of the master gain the fade gives there (silence, a
// rise to half, a rise to full, then the master gain). The low-pass after the fade smears the gain
// over a sample or two, hence the tolerance.
TEST_F (ModelLoading, FadeInStepsSilenceThenHalfThenFullMasterGain)
{
    OstemarAudioProcessor twin;
    twin.prepareToPlay (48000.0, 256);
    auto renderBoth = [&] (juce::AudioBuffer<float>& faded, juce::AudioBuffer<float>& unfaded, unsigned seed)
    {
        faded = qmtest::guitarLikeSignal (2, 256, 48000.0, seed);
        unfaded = faded;
        qmtest::renderBlock (processor, faded);
        qmtest::renderBlock (twin, unfaded);
    };

    juce::AudioBuffer<float> faded, unfaded;
    for (auto* p : { &processor, &twin })
        qmtest::setRaw (*p, "outputKnob", 0.5f);
    for (unsigned b = 0; b < 60; ++b)
        renderBoth (faded, unfaded, b);
    ASSERT_EQ (processor.fadeInBlocks, 0);

    processor.loadConfig (processor.modelFiles[1]);
    twin.loadConfig (twin.modelFiles[1]);
    twin.fadeInBlocks = 0;

    struct FadeStep
    {
        float fromShare, toShare;
        int blocksLeftAfter;
    };
    const FadeStep steps[] = { { 0.0f, 0.0f, 2 }, { 0.0f, 0.5f, 1 }, { 0.5f, 1.0f, 0 }, { 1.0f, 1.0f, 0 } };
    constexpr int window = 32;

    for (unsigned s = 0; s < std::size (steps); ++s)
    {
        renderBoth (faded, unfaded, 100 + s);
        EXPECT_EQ (processor.fadeInBlocks, steps[s].blocksLeftAfter);

        for (int start = 0; start < 256; start += window)
        {
            double cross = 0.0, power = 0.0, share = 0.0;
            for (int i = start; i < start + window; ++i)
            {
                cross += (double)faded.getSample (0, i) * unfaded.getSample (0, i);
                power += (double)unfaded.getSample (0, i) * unfaded.getSample (0, i);
                share += steps[s].fromShare + (steps[s].toShare - steps[s].fromShare) * (float)i / 256.0f;
            }
            ASSERT_GT (power, 0.0);
            EXPECT_NEAR (cross / power, share / window, 0.02) << "fade block " << s << ", samples from " << start;
        }
    }

    // A block of no samples still takes a step.
    processor.loadConfig (processor.modelFiles[1]);
    juce::AudioBuffer<float> empty (2, 0);
    qmtest::renderBlock (processor, empty);
    EXPECT_EQ (processor.fadeInBlocks, 2);
}

TEST_F (ModelLoading, LoadsFromAnotherThreadWhileBlocksAreRenderedLeaveBothChannelsOnOneModel)
{
    render();
    std::atomic<bool> stop{ false };
    std::atomic<int> loads{ 0 };

    std::thread loader (
        [&]
        {
            for (int i = 0; ! stop && i < 40; ++i)
            {
                processor.loadConfig (processor.modelFiles[(size_t)(i % 6)]);
                ++loads;
            }
        });

    for (int b = 0; b < 400 && loads < 40; ++b)
    {
        render();
        ASSERT_TRUE (qmtest::allFinite (block));
    }
    stop = true;
    loader.join();

    EXPECT_TRUE (sameWeights (processor.modelL, processor.modelR));
    EXPECT_FALSE (processor.isSuspended());
}
} // namespace
