#include "PluginEditor.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
juce::Image loadImage (const void* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

constexpr auto sizeRatioKey = "sizeRatio";
} // namespace

OstemarAudioProcessorEditor::OstemarAudioProcessorEditor (OstemarAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , backgroundImage (loadImage (BinaryData::temp_binary_data_9, BinaryData::temp_binary_data_9Size))
    , audioProcessor (p)
    , presetBox (*p.presetManager)
    , meterLeft (p.meterLevel)
    , meterRight (p.meterLevel)
{
    const auto leftMeterStrip = loadImage (BinaryData::temp_binary_data_0, BinaryData::temp_binary_data_0Size);
    const auto rightMeterStrip = loadImage (BinaryData::temp_binary_data_2, BinaryData::temp_binary_data_2Size);

    createKnobs();

    addAndMakeVisible (presetBox);
    presetBox.setLookAndFeel (&presetLookAndFeel);

    setUpPresetButtons();
    setUpMeters (leftMeterStrip, rightMeterStrip);
    setUpTypeKeys();
    setUpSwitches();

    // Before any handler or attachment exists: the attachments' first updates then run exactly the
    // handlers whose parameters differ from this starting state.
    selectModel (modelIndexFor (selectedTypeIndex()));
    installModelHandlers();
    createAttachments();

    // Last, so opening the editor never moves the output level. The knob itself may not show the drive
    // yet: when a host opens the view off the message thread, the attachments' first updates come later.
    linkedDriveStep = driveStepOf (audioProcessor.apvts->getRawParameterValue ("driveKnob")->load());
    driveKnob->onValueChange = [this] { driveChanged(); };

    setUpSettingsAndSize();
}

OstemarAudioProcessorEditor::~OstemarAudioProcessorEditor()
{
    // The preset box is declared before its look-and-feel and would otherwise outlive it; every
    // other widget goes before its look-and-feel by member order.
    presetBox.setLookAndFeel (nullptr);
}

void OstemarAudioProcessorEditor::createKnobs()
{
    struct KnobSetting
    {
        std::unique_ptr<juce::Slider>& slider;
        const char* name;
        juce::LookAndFeel& lookAndFeel;
        const char* bubbleSuffix;
    };

    const KnobSetting settings[] = {
        { driveKnob, "driveKnob", driveKnobLookAndFeel, nullptr },
        { outputKnob, "outputKnob", outputKnobLookAndFeel, nullptr },
        { intrimKnob, "intrimKnob", intrimKnobLookAndFeel, " dB" },
        { outtrimKnob, "outtrimKnob", outtrimKnobLookAndFeel, " dB" },
        { drymixKnob, "drymixKnob", drymixKnobLookAndFeel, " dB" },
        { lpKnob, "lpKnob", lpKnobLookAndFeel, " Hz" },
        { hpKnob, "hpKnob", hpKnobLookAndFeel, " Hz" },
    };

    for (const auto& setting : settings)
    {
        setting.slider = std::make_unique<juce::Slider> (setting.name);
        auto& knob = *setting.slider;
        addAndMakeVisible (knob);
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setLookAndFeel (&setting.lookAndFeel);

        if (setting.bubbleSuffix != nullptr)
        {
            knob.setPopupDisplayEnabled (true, false, this);
            knob.setTextValueSuffix (setting.bubbleSuffix);
        }
    }

    // Never seen and never given a size: the editor's channel for writing "modelKnob".
    modelKnob = std::make_unique<juce::Slider> ("modelKnob");
    addAndMakeVisible (*modelKnob);
}

void OstemarAudioProcessorEditor::setUpPresetButtons()
{
    struct PresetButtonSetting
    {
        DunmarrowSimpleButton& button;
        const char* imageData;
        int imageSize;
        std::function<void()> handler;
    };

    const PresetButtonSetting settings[] = {
        { saveButton, BinaryData::temp_binary_data_19, BinaryData::temp_binary_data_19Size, [this] { savePreset(); } },
        { deleteButton, BinaryData::temp_binary_data_11, BinaryData::temp_binary_data_11Size,
          [this] { deleteSelectedPreset(); } },
        { previousPresetButton, BinaryData::temp_binary_data_13, BinaryData::temp_binary_data_13Size,
          [this] { selectPreviousPreset(); } },
        { nextPresetButton, BinaryData::temp_binary_data_18, BinaryData::temp_binary_data_18Size,
          [this] { selectNextPreset(); } },
    };

    for (const auto& setting : settings)
    {
        setting.button.filmStrip = loadImage (setting.imageData, setting.imageSize);
        setting.button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setting.button.onClick = setting.handler;
        addAndMakeVisible (setting.button);
    }
}

void OstemarAudioProcessorEditor::setUpMeters (const juce::Image& leftStrip, const juce::Image& rightStrip)
{
    meterLeft.setFilmStrip (leftStrip, filmStripFrameCount);
    addAndMakeVisible (meterLeft);
    meterRight.setFilmStrip (rightStrip, filmStripFrameCount);
    addAndMakeVisible (meterRight);
}

void OstemarAudioProcessorEditor::setUpTypeKeys()
{
    const std::pair<Machinetogglebutton*, juce::Image> keys[] = {
        { &typeTbutton, loadImage (BinaryData::temp_binary_data_7, BinaryData::temp_binary_data_7Size) },
        { &typeP1button, loadImage (BinaryData::temp_binary_data_3, BinaryData::temp_binary_data_3Size) },
        { &typeP2button, loadImage (BinaryData::temp_binary_data_6, BinaryData::temp_binary_data_6Size) },
    };

    for (const auto& [key, image] : keys)
    {
        key->filmStrip = image;
        key->setClickingTogglesState (true);
        key->setRadioGroupId (typeRadioGroupId);
        addAndMakeVisible (*key);
    }
}

void OstemarAudioProcessorEditor::setUpSwitches()
{
    const std::pair<Retrotogglebutton*, juce::Image> switches[] = {
        { &overDriveButton, loadImage (BinaryData::temp_binary_data_20, BinaryData::temp_binary_data_20Size) },
        { &linkOnOfFButton, loadImage (BinaryData::temp_binary_data_1, BinaryData::temp_binary_data_1Size) },
    };

    // Switched on before any handler exists: the flags' invariants (each flag the opposite of its
    // switch) start out true.
    for (const auto& [button, image] : switches)
    {
        button->filmStrip = image;
        button->setClickingTogglesState (true);
        button->setToggleState (true, juce::sendNotification);
        addAndMakeVisible (*button);
    }
}

void OstemarAudioProcessorEditor::installModelHandlers()
{
    typeTbutton.onClick = [this] { typeKeyClicked (ModelType::T); };
    typeP1button.onClick = [this] { typeKeyClicked (ModelType::P1); };
    typeP2button.onClick = [this] { typeKeyClicked (ModelType::P2); };
    overDriveButton.onClick = [this] { overDriveClicked(); };
    linkOnOfFButton.onClick = [this] { linkClicked(); };
}

void OstemarAudioProcessorEditor::createAttachments()
{
    auto& state = *audioProcessor.apvts;

    overDriveAttachment = std::make_unique<ButtonAttachment> (state, "overDriveButton", overDriveButton);
    linkAttachment = std::make_unique<ButtonAttachment> (state, "linkOnOfFButton", linkOnOfFButton);
    outputAttachment = std::make_unique<SliderAttachment> (state, "outputKnob", *outputKnob);
    driveAttachment = std::make_unique<SliderAttachment> (state, "driveKnob", *driveKnob);
    intrimAttachment = std::make_unique<SliderAttachment> (state, "intrimKnob", *intrimKnob);
    outtrimAttachment = std::make_unique<SliderAttachment> (state, "outtrimKnob", *outtrimKnob);
    drymixAttachment = std::make_unique<SliderAttachment> (state, "drymixKnob", *drymixKnob);
    lpAttachment = std::make_unique<SliderAttachment> (state, "lpKnob", *lpKnob);
    hpAttachment = std::make_unique<SliderAttachment> (state, "hpKnob", *hpKnob);
    modelAttachment = std::make_unique<SliderAttachment> (state, "modelKnob", *modelKnob);
    typeTAttachment = std::make_unique<ButtonAttachment> (state, "typeTbutton", typeTbutton);
    typeP1Attachment = std::make_unique<ButtonAttachment> (state, "typeP1button", typeP1button);
    typeP2Attachment = std::make_unique<ButtonAttachment> (state, "typeP2button", typeP2button);
}

juce::Rectangle<int> OstemarAudioProcessorEditor::initialSizeForRatio (double storedRatio)
{
    // A stored ratio that is garbage, zero, negative or huge would open the window outside its
    // limits (down to 0 x 0); bring it into range instead. NaN fails every comparison and lands
    // on the smallest size, as a text that is not a number does.
    constexpr auto minRatio = juce::jmax ((double)minEditorWidth / designWidth, (double)minEditorHeight / designHeight);
    constexpr auto maxRatio = 1.0;

    auto ratio = storedRatio;

    if (! (ratio >= minRatio))
        ratio = minRatio;
    else if (ratio > maxRatio)
        ratio = maxRatio;

    return { (int)((double)designWidth * ratio), (int)((double)designHeight * ratio) };
}

void OstemarAudioProcessorEditor::setUpSettingsAndSize()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "QuillMere";
    options.filenameSuffix = "settings";
    options.folderName = {};
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = true;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    editorSettings.setStorageParameters (options);

    if (auto* constrainer = getConstrainer())
    {
        constrainer->setFixedAspectRatio (designAspectRatio);
        constrainer->setSizeLimits (minEditorWidth, minEditorHeight, designWidth, designHeight);
    }

    auto ratio = defaultSizeRatio;

    if (auto* settings = editorSettings.getCommonSettings (true))
        ratio = settings->getDoubleValue (sizeRatioKey, defaultSizeRatio);

    setResizable (true, true);

    const auto size = initialSizeForRatio (ratio);
    setSize (size.getWidth(), size.getHeight());
}

void OstemarAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x00000000));
    g.setColour (juce::Colours::black);
    g.drawImage (backgroundImage, 0, 0, getWidth(), getHeight(), 0, 0, designWidth, designHeight);
}

void OstemarAudioProcessorEditor::resized()
{
    const auto ratio = (float)getWidth() / (float)designWidth;

    if (auto* settings = editorSettings.getCommonSettings (true))
        settings->setValue (sizeRatioKey, (double)ratio);

    const std::pair<juce::Component*, juce::Rectangle<int>> layout[] = {
        { driveKnob.get(), { 486, 268, 572, 519 } },      { outputKnob.get(), { 1523, 282, 551, 507 } },
        { intrimKnob.get(), { 1530, 826, 164, 177 } },    { outtrimKnob.get(), { 1699, 827, 173, 178 } },
        { drymixKnob.get(), { 1117, 658, 336, 353 } },    { lpKnob.get(), { 1899, 830, 169, 170 } },
        { hpKnob.get(), { 2081, 826, 157, 171 } },        { &overDriveButton, { 185, 525, 255, 266 } },
        { &typeTbutton, { 518, 789, 149, 151 } },         { &typeP1button, { 679, 788, 142, 151 } },
        { &typeP2button, { 833, 786, 147, 153 } },        { &presetBox, { 954, 39, 500, 70 } },
        { &saveButton, { 1657, 34, 70, 140 } },           { &deleteButton, { 1729, 34, 70, 140 } },
        { &previousPresetButton, { 1491, 34, 70, 140 } }, { &nextPresetButton, { 1546, 34, 70, 140 } },
        { &linkOnOfFButton, { 1584, 210, 75, 48 } },      { &meterLeft, { 1208, 211, 69, 365 } },
        { &meterRight, { 1277, 212, 71, 364 } },
    };

    const auto scale = juce::AffineTransform::scale (ratio);

    for (const auto& [component, designBounds] : layout)
    {
        component->setBounds (designBounds);
        component->setTransform (scale);
    }
}

int OstemarAudioProcessorEditor::selectedTypeIndex() const noexcept
{
    if (typeP1Selected)
        return (int)ModelType::P1;

    if (typeP2Selected)
        return (int)ModelType::P2;

    return (int)ModelType::T;
}

int OstemarAudioProcessorEditor::modelIndexFor (int typeIndex) const noexcept
{
    return typeIndex + (overDriveEnabled ? overDriveModelOffset : 0);
}

void OstemarAudioProcessorEditor::selectModel (int modelIndex)
{
    const auto& files = audioProcessor.modelFiles;

    if (juce::isPositiveAndBelow (modelIndex, (int)files.size()))
        audioProcessor.loadConfig (files[(size_t)modelIndex]);

    modelKnob->setValue (modelIndex, juce::sendNotificationAsync);
}

void OstemarAudioProcessorEditor::typeKeyClicked (ModelType type)
{
    selectModel (modelIndexFor ((int)type));

    typeTSelected = type == ModelType::T;
    typeP1Selected = type == ModelType::P1;
    typeP2Selected = type == ModelType::P2;
}

void OstemarAudioProcessorEditor::overDriveClicked()
{
    overDriveEnabled = ! overDriveEnabled;
    selectModel (modelIndexFor (selectedTypeIndex()));
}

void OstemarAudioProcessorEditor::linkClicked()
{
    linkDisabled = ! linkDisabled;
}

int OstemarAudioProcessorEditor::driveStepOf (double drive) const
{
    const auto& range = audioProcessor.apvts->getParameterRange ("driveKnob");
    return juce::roundToInt ((drive - (double)range.start) / (double)range.interval);
}

void OstemarAudioProcessorEditor::driveChanged()
{
    // The knob also reports values that are no change of the drive: the late first update of its
    // attachment when a host creates the view off the message thread (the VST3 wrapper does), or a
    // host's echo of the value it holds. Only a move to another step of the drive couples the output.
    const auto step = driveStepOf (driveKnob->getValue());

    if (step == linkedDriveStep)
        return;

    linkedDriveStep = step;

    if (linkDisabled)
        return;

    outputKnob->setValue (0.5 - driveKnob->getValue(), juce::sendNotificationAsync);
}

void OstemarAudioProcessorEditor::savePreset()
{
    presetBox.presetManager.savePresetInternal (&presetBox, juce::File());
    presetBox.refreshMenu();
}

void OstemarAudioProcessorEditor::deleteSelectedPreset()
{
    const auto index = presetBox.getSelectedItemIndex();
    const auto& files = presetBox.presetManager.presetFiles;
    const auto file = juce::isPositiveAndBelow (index, files.size()) ? files.getReference (index) : juce::File();

    if (! file.existsAsFile())
        return;

    file.deleteFile();
    presetBox.presetModifiedValue.setValue (false);
    presetBox.currentPresetValue.setValue (juce::String());
    presetBox.refreshMenu();
    presetBox.setSelectedItemIndex (-1, juce::sendNotificationSync);
}

void OstemarAudioProcessorEditor::selectPreviousPreset()
{
    const auto index = presetBox.getSelectedItemIndex();
    const auto target = index > 0 ? index - 1 : presetBox.getNumItems() - 1;

    presetBox.setSelectedId (presetBox.getItemId (target), juce::sendNotificationAsync);
}

void OstemarAudioProcessorEditor::selectNextPreset()
{
    const auto count = presetBox.getNumItems();

    if (count == 0)
        return;

    const auto target = (presetBox.getSelectedItemIndex() + 1) % count;
    presetBox.setSelectedId (presetBox.getItemId (target), juce::sendNotificationAsync);
}
