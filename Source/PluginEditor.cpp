/*
 * Builds the plug-in window, ties its widgets to the processor's parameters and turns clicks into
 * model loads and preset actions. Construction runs in a fixed order: pictures, widgets, starting
 * model, handlers, attachments, drive link and finally the size, whose first layout needs the
 * widgets in place. A type key or the OverDrive switch updates a selection flag and goes through
 * selectModel(), which loads a file and moves the hidden modelKnob, whose attachment writes the
 * parameter. The drive knob can pull the output knob along, and the window's scale is kept in a
 * settings file between sessions.
 */
#include "PluginEditor.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
// Read once when the window opens and rewritten by every resize, so both places must use the same
// key; under another name a stored size would be missed and defaultSizeRatio used.
constexpr auto sizeRatioKey = "sizeRatio";
} // namespace

OstemarAudioProcessorEditor::OstemarAudioProcessorEditor (OstemarAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , audioProcessor (p)
    , presetBox (*p.presetManager)
    , meterLeft (p.meterLevel)
    , meterRight (p.meterLevel)
{
    // The strips decode on other threads while this thread decodes the background the window shows first.
    requestStrips();
    backgroundImage = loadImage (BinaryData::temp_binary_data_9, BinaryData::temp_binary_data_9Size);

    // Has to come before selectModel(), which writes to modelKnob, and before the first setSize(),
    // because resized() uses the knobs; until this call the pointers are null.
    createKnobs();

    addAndMakeVisible (presetBox);
    presetBox.setLookAndFeel (&presetLookAndFeel);

    setUpPresetButtons();
    setUpMeters();
    setUpTypeKeys();
    setUpSwitches();

    // Before any handler or attachment exists: the attachments' first updates then run exactly the
    // handlers whose parameters differ from this starting state.
    selectModel (modelIndexFor (selectedTypeIndex()));
    // Must follow setUpSwitches(): turning the switches on with these handlers in place would flip
    // overDriveEnabled and linkDisabled and break their relation to the switches.
    installModelHandlers();
    createAttachments();

    // Last, so opening the editor never moves the output level. The knob itself may not show the drive
    // yet: when a host opens the view off the message thread, the attachments' first updates come later.
    linkedDriveStep = driveStepOf (audioProcessor.apvts->getRawParameterValue (ParameterIds::drive)->load());
    // Installed after linkedDriveStep has been taken from the parameter, so a first report of that
    // same drive compares equal in driveChanged() and leaves the output alone.
    driveKnob->onValueChange = [this] { driveChanged(); };

    setUpSettingsAndSize();
}

OstemarAudioProcessorEditor::~OstemarAudioProcessorEditor()
{
    // Strips still decoding stay in the store for the next editor, but must not reach this one.
    pictures->forgetReceivers (this);

    // The preset box is declared before its look-and-feel and would otherwise outlive it; every
    // other widget goes before its look-and-feel by member order.
    presetBox.setLookAndFeel (nullptr);
}

juce::Image OstemarAudioProcessorEditor::loadImage (const void* data, int size)
{
    return pictures->getNow (data, size);
}

// The layout holds the address of the data pointer rather than the pointer itself, hence the extra
// dereference.
juce::Image OstemarAudioProcessorEditor::loadImage (const EditorLayout::Widget& widget)
{
    return loadImage (*widget.picture.data, widget.picture.size);
}

// Each control draws nothing until its whole strip has arrived, then repaints with it.
void OstemarAudioProcessorEditor::requestStrips()
{
    // The knob is captured as a reference to its unique_ptr, not as a slider pointer, because no
    // slider exists yet when the request is made; the receiver sees whatever createKnobs() has put
    // there by then.
    const auto knobStrip = [this] (CustomLookAndFeel2Base& lookAndFeel, std::unique_ptr<juce::Slider>& knob)
    {
        return EditorPictures::StripRequest{ lookAndFeel.stripData, lookAndFeel.stripDataSize,
                                             [&lookAndFeel, &knob] (const juce::Image& strip)
                                             {
                                                 lookAndFeel.filmStrip = strip;
                                                 // A strip that arrives before createKnobs() has run
                                                 // is only stored; the slider then finds it in the
                                                 // look-and-feel at its first paint.
                                                 if (knob != nullptr)
                                                     knob->repaint();
                                             } };
    };

    // The captured picture refers to the layout's own entry, not to a local, so it is still valid
    // when the strip arrives after this method has returned.
    const auto meterStrip = [] (FilmStripComponent& meter, const EditorLayout::Widget& layout)
    {
        const auto& picture = layout.picture;
        return EditorPictures::StripRequest{ *picture.data, picture.size,
                                             [&meter, &picture] (const juce::Image& strip)
                                             { meter.setFilmStrip (strip, (size_t)picture.frames); } };
    };

    // The first argument labels these receivers with this editor; the destructor passes the same
    // pointer to forgetReceivers(), which is what keeps a late strip from writing into destroyed
    // members.
    pictures->requestStrips (
        this, { knobStrip (driveKnobLookAndFeel, driveKnob), knobStrip (outputKnobLookAndFeel, outputKnob),
                knobStrip (intrimKnobLookAndFeel, intrimKnob), knobStrip (outtrimKnobLookAndFeel, outtrimKnob),
                knobStrip (drymixKnobLookAndFeel, drymixKnob), knobStrip (lpKnobLookAndFeel, lpKnob),
                knobStrip (hpKnobLookAndFeel, hpKnob), meterStrip (meterLeft, EditorLayout::meterLeft),
                meterStrip (meterRight, EditorLayout::meterRight) });
}

void OstemarAudioProcessorEditor::createKnobs()
{
    struct KnobSetting
    {
        // A reference to the member pointer, so the loop below creates each slider directly in the
        // editor's own field.
        std::unique_ptr<juce::Slider>& slider;
        const char* name;
        juce::LookAndFeel& lookAndFeel;
        const char* bubbleSuffix;
    };

    const KnobSetting settings[] = {
        { driveKnob, ParameterIds::drive, driveKnobLookAndFeel, nullptr },
        { outputKnob, ParameterIds::output, outputKnobLookAndFeel, nullptr },
        { intrimKnob, ParameterIds::inputTrim, intrimKnobLookAndFeel, " dB" },
        { outtrimKnob, ParameterIds::outputTrim, outtrimKnobLookAndFeel, " dB" },
        { drymixKnob, ParameterIds::dryMix, drymixKnobLookAndFeel, " dB" },
        { lpKnob, ParameterIds::lowPass, lpKnobLookAndFeel, " Hz" },
        { hpKnob, ParameterIds::highPass, hpKnobLookAndFeel, " Hz" },
    };

    for (const auto& setting : settings)
    {
        setting.slider = std::make_unique<juce::Slider> (setting.name);
        auto& knob = *setting.slider;
        addAndMakeVisible (knob);
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setLookAndFeel (&setting.lookAndFeel);

        // Drive and output have no suffix and so get no value bubble. For the others the bubble
        // shows while dragging but not on hover, and is a child of the editor rather than a
        // separate desktop window.
        if (setting.bubbleSuffix != nullptr)
        {
            knob.setPopupDisplayEnabled (true, false, this);
            knob.setTextValueSuffix (setting.bubbleSuffix);
        }
    }

    // Never seen and never given a size: the editor's channel for writing "modelKnob".
    modelKnob = std::make_unique<juce::Slider> (ParameterIds::model);
    addAndMakeVisible (*modelKnob);
}

void OstemarAudioProcessorEditor::setUpPresetButtons()
{
    struct PresetButtonSetting
    {
        DunmarrowSimpleButton& button;
        const EditorLayout::Widget& layout;
        std::function<void()> handler;
    };

    const PresetButtonSetting settings[] = {
        { saveButton, EditorLayout::saveButton, [this] { savePreset(); } },
        { deleteButton, EditorLayout::deleteButton, [this] { deleteSelectedPreset(); } },
        { previousPresetButton, EditorLayout::previousPresetButton, [this] { selectPreviousPreset(); } },
        { nextPresetButton, EditorLayout::nextPresetButton, [this] { selectNextPreset(); } },
    };

    for (const auto& setting : settings)
    {
        setting.button.filmStrip = loadImage (setting.layout);
        setting.button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setting.button.onClick = setting.handler;
        addAndMakeVisible (setting.button);
    }
}

// The meters got their strips (and started their repaint timers) when the strips arrived.
void OstemarAudioProcessorEditor::setUpMeters()
{
    addAndMakeVisible (meterLeft);
    addAndMakeVisible (meterRight);
}

// The shared radio group makes the keys exclusive, which works only among children of one parent,
// so they all have to be added to this editor. No key is switched on here: the flags start at type
// T, and the attachments later switch on the key whose parameter is set.
void OstemarAudioProcessorEditor::setUpTypeKeys()
{
    const std::pair<Machinetogglebutton*, juce::Image> keys[] = {
        { &typeTbutton, loadImage (EditorLayout::typeTbutton) },
        { &typeP1button, loadImage (EditorLayout::typeP1button) },
        { &typeP2button, loadImage (EditorLayout::typeP2button) },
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
        { &overDriveButton, loadImage (EditorLayout::overDriveButton) },
        { &linkOnOfFButton, loadImage (EditorLayout::linkOnOfFButton) },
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

// On the message thread each attachment applies its parameter to its widget as it is created, so
// the order counts. OverDrive comes first, so that a type key's update already uses the right
// offset. For example, with the OverDrive parameter at 0 and P1 on, the switch goes off,
// overDriveEnabled becomes true and index 3 is selected; the P1 key then selects 1 + 3 = 4. The
// model attachment precedes the type keys, so their writes to modelKnob reach the parameter.
void OstemarAudioProcessorEditor::createAttachments()
{
    auto& state = *audioProcessor.apvts;

    overDriveAttachment = std::make_unique<ButtonAttachment> (state, ParameterIds::overDrive, overDriveButton);
    linkAttachment = std::make_unique<ButtonAttachment> (state, ParameterIds::link, linkOnOfFButton);
    outputAttachment = std::make_unique<SliderAttachment> (state, ParameterIds::output, *outputKnob);
    driveAttachment = std::make_unique<SliderAttachment> (state, ParameterIds::drive, *driveKnob);
    intrimAttachment = std::make_unique<SliderAttachment> (state, ParameterIds::inputTrim, *intrimKnob);
    outtrimAttachment = std::make_unique<SliderAttachment> (state, ParameterIds::outputTrim, *outtrimKnob);
    drymixAttachment = std::make_unique<SliderAttachment> (state, ParameterIds::dryMix, *drymixKnob);
    lpAttachment = std::make_unique<SliderAttachment> (state, ParameterIds::lowPass, *lpKnob);
    hpAttachment = std::make_unique<SliderAttachment> (state, ParameterIds::highPass, *hpKnob);
    modelAttachment = std::make_unique<SliderAttachment> (state, ParameterIds::model, *modelKnob);
    typeTAttachment = std::make_unique<ButtonAttachment> (state, ParameterIds::typeT, typeTbutton);
    typeP1Attachment = std::make_unique<ButtonAttachment> (state, ParameterIds::typeP1, typeP1button);
    typeP2Attachment = std::make_unique<ButtonAttachment> (state, ParameterIds::typeP2, typeP2button);
}

// The larger of the two minimum ratios is the lower bound, since the smaller one would leave one
// side below its limit. A stored 2.0 becomes 1.0, the full design size, and 0 becomes the lower
// bound. Both sides use the same ratio and drop their fractions.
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
    // Changes are written after a delay of three seconds, so dragging the window edge, which
    // stores a ratio at every step, does not write the file each time.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Needed before any getCommonSettings() call, including the one in resized() that setSize()
    // triggers below.
    editorSettings.setStorageParameters (options);

    if (auto* constrainer = getConstrainer())
    {
        constrainer->setFixedAspectRatio (designAspectRatio);
        constrainer->setSizeLimits (minEditorWidth, minEditorHeight, designWidth, designHeight);
    }

    auto ratio = defaultSizeRatio;

    // Passing true asks for the user's own file when the common one is read-only. resized() passes
    // the same value, so the ratio is read from the file it was written to. The read must precede
    // setSize(), because the resize it causes overwrites the stored ratio.
    if (auto* settings = editorSettings.getCommonSettings (true))
        ratio = settings->getDoubleValue (sizeRatioKey, defaultSizeRatio);

    setResizable (true, true);

    const auto size = initialSizeForRatio (ratio);
    setSize (size.getWidth(), size.getHeight());
}

void OstemarAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x00000000));
    // Images are drawn with the opacity of the current colour, so an opaque colour is set to show
    // the background at full strength.
    g.setColour (juce::Colours::black);
    // Stretches the design-sized area of the picture over the whole window, using the same scale
    // as the widgets as long as the aspect ratio holds.
    g.drawImage (backgroundImage, 0, 0, getWidth(), getHeight(), 0, 0, designWidth, designHeight);
}

// The scale comes from the width alone and relies on the constrainer's fixed aspect ratio to suit
// the height too. Because setSize() leads here during construction, every widget in the table must
// already exist.
void OstemarAudioProcessorEditor::resized()
{
    const auto ratio = (float)getWidth() / (float)designWidth;

    if (auto* settings = editorSettings.getCommonSettings (true))
        settings->setValue (sizeRatioKey, (double)ratio);

    const std::pair<juce::Component*, const EditorLayout::Widget&> layout[] = {
        { driveKnob.get(), EditorLayout::driveKnob },
        { outputKnob.get(), EditorLayout::outputKnob },
        { intrimKnob.get(), EditorLayout::intrimKnob },
        { outtrimKnob.get(), EditorLayout::outtrimKnob },
        { drymixKnob.get(), EditorLayout::drymixKnob },
        { lpKnob.get(), EditorLayout::lpKnob },
        { hpKnob.get(), EditorLayout::hpKnob },
        { &overDriveButton, EditorLayout::overDriveButton },
        { &typeTbutton, EditorLayout::typeTbutton },
        { &typeP1button, EditorLayout::typeP1button },
        { &typeP2button, EditorLayout::typeP2button },
        { &presetBox, EditorLayout::presetBox },
        { &saveButton, EditorLayout::saveButton },
        { &deleteButton, EditorLayout::deleteButton },
        { &previousPresetButton, EditorLayout::previousPresetButton },
        { &nextPresetButton, EditorLayout::nextPresetButton },
        { &linkOnOfFButton, EditorLayout::linkOnOfFButton },
        { &meterLeft, EditorLayout::meterLeft },
        { &meterRight, EditorLayout::meterRight },
    };

    const auto scale = juce::AffineTransform::scale (ratio);

    for (const auto& [component, widget] : layout)
    {
        // Bounds stay in design units, and the transform scales position and size together from
        // the editor's top left corner. At a ratio of 0.5, a widget at x 200 with width 80 appears
        // at x 100 with width 40. Scaling the bounds as well would apply the ratio twice.
        const auto& r = widget.bounds;
        component->setBounds (r.x, r.y, r.width, r.height);
        component->setTransform (scale);
    }
}

// Reads only the P1 and P2 flags and falls back to T when neither is set, so it returns a valid
// type in every state.
int OstemarAudioProcessorEditor::selectedTypeIndex() const noexcept
{
    if (typeP1Selected)
        return (int)ModelType::P1;

    if (typeP2Selected)
        return (int)ModelType::P2;

    return (int)ModelType::T;
}

// Files are expected in the order T, P1, P2, then the same three with the offset: P2 gives 2, or 2
// + 3 = 5 with overDriveEnabled set. That flag is the opposite of the switch, so the offset
// applies while the switch is toggled off. ModelFollower uses the same numbering, and the two must
// change together.
int OstemarAudioProcessorEditor::modelIndexFor (int typeIndex) const noexcept
{
    return typeIndex + (overDriveEnabled ? overDriveModelOffset : 0);
}

void OstemarAudioProcessorEditor::selectModel (int modelIndex)
{
    const auto& files = audioProcessor.modelFiles;

    // Covers a negative index and a list with too few files: nothing is loaded then, and the model
    // in use stays.
    if (juce::isPositiveAndBelow (modelIndex, (int)files.size()))
        audioProcessor.loadConfig (files[(size_t)modelIndex]);

    // The notification goes out in a later message, and the attachment then passes the value to
    // the "modelKnob" parameter. Setting the value the knob already has notifies nobody.
    modelKnob->setValue (modelIndex, juce::sendNotificationAsync);
}

// The index is computed from the clicked type, not from the flags, so they may be updated
// afterwards. Exactly one of the three is true on return, which overDriveClicked() relies on to
// keep the type when it changes the offset.
void OstemarAudioProcessorEditor::typeKeyClicked (ModelType type)
{
    selectModel (modelIndexFor ((int)type));

    typeTSelected = type == ModelType::T;
    typeP1Selected = type == ModelType::P1;
    typeP2Selected = type == ModelType::P2;
}

void OstemarAudioProcessorEditor::overDriveClicked()
{
    // Flips the flag instead of reading the switch, so it stays right only if this runs once per
    // change of the switch. It must come before modelIndexFor(), which reads it.
    overDriveEnabled = ! overDriveEnabled;
    selectModel (modelIndexFor (selectedTypeIndex()));
}

// Follows the same flip-per-click rule as overDriveClicked(). The output does not move here; the
// new state counts from the next step of the drive.
void OstemarAudioProcessorEditor::linkClicked()
{
    linkDisabled = ! linkDisabled;
}

// Turns a drive value into a whole step number, so that the parameter's float and the knob's
// double compare equal despite tiny differences. With a range starting at 0 and an interval of
// 0.01, for instance, 0.25 gives step 25. The range needs a nonzero interval.
int OstemarAudioProcessorEditor::driveStepOf (double drive) const
{
    const auto& range = audioProcessor.apvts->getParameterRange (ParameterIds::drive);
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

    // Recorded even while the link is off; otherwise, after switching it on again, a mere echo of
    // the current drive would look like a move and shift the output.
    linkedDriveStep = step;

    if (linkDisabled)
        return;

    // Keeps drive and output adding up to 0.5, within the output knob's range: a drive of 0.2 asks
    // for an output of 0.3. The output attachment carries the change on to the parameter.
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
    // The menu position doubles as the index into presetFiles, so both lists must keep the same
    // order. With nothing selected the index is -1 and an empty File results, which the check
    // below rejects. The File is a copy and does not depend on the list once refreshMenu() runs.
    const auto file = juce::isPositiveAndBelow (index, files.size()) ? files.getReference (index) : juce::File();

    if (! file.existsAsFile())
        return;

    file.deleteFile();
    presetBox.presetModifiedValue.setValue (false);
    presetBox.currentPresetValue.setValue (juce::String());
    presetBox.refreshMenu();
    // Clears the selection after the refresh, so no neighbouring preset counts as chosen in place
    // of the deleted one.
    presetBox.setSelectedItemIndex (-1, juce::sendNotificationSync);
}

// Stepping passes over presets whose file has gone: a file dialog has no place mid-performance.
void OstemarAudioProcessorEditor::selectPreviousPreset()
{
    const auto index = presetBox.getSelectedItemIndex();
    const auto count = presetBox.getNumItems();

    if (count == 0)
    {
        // An ID of 0 means no selection in a ComboBox.
        presetBox.setSelectedId (0, juce::sendNotificationAsync);
        return;
    }

    // Wraps from the first item to the last, and does the same when nothing is selected: with five
    // items, index 3 starts the search at 2, while 0 and -1 start it at 4. The second argument is
    // the search direction, and a negative result leaves the selection as it is.
    const auto target = presetBox.findExistingPreset (index > 0 ? index - 1 : count - 1, -1);

    if (target >= 0)
        presetBox.setSelectedId (presetBox.getItemId (target), juce::sendNotificationAsync);
}

void OstemarAudioProcessorEditor::selectNextPreset()
{
    const auto count = presetBox.getNumItems();

    // Besides having nothing to select, an empty list would make the remainder below divide by
    // zero.
    if (count == 0)
        return;

    // With five items, index 4 wraps to 0, and no selection, index -1, also starts at 0, the first
    // preset.
    const auto target = presetBox.findExistingPreset ((presetBox.getSelectedItemIndex() + 1) % count, 1);

    if (target >= 0)
        presetBox.setSelectedId (presetBox.getItemId (target), juce::sendNotificationAsync);
}
