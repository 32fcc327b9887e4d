#pragma once

#include "CustomLookAndFeel2A.h"
#include "CustomLookAndFeel2B.h"
#include "CustomLookAndFeel2C.h"
#include "CustomLookAndFeel2D.h"
#include "CustomLookAndFeel2E.h"
#include "CustomLookAndFeel2F.h"
#include "CustomLookAndFeel2G.h"
#include "DunmarrowSimpleButton.h"
#include "EditorLayout.h"
#include "EditorPictures.h"
#include "FilmStripComponent.h"
#include "Machinetogglebutton.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "PresetBox.h"
#include "PresetLookAndFeel.h"
#include "Retrotogglebutton.h"

#include <JuceHeader.h>

// The plug-in's window: a bitmap panel laid out in a fixed design space and shown at any size of
// the same aspect ratio, every child scaled by one uniform transform.
//
// Member order matters for teardown: attachments go before their widgets, and every widget before
// the look-and-feel it uses.
class OstemarAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int designWidth = EditorLayout::designWidth;
    static constexpr int designHeight = EditorLayout::designHeight;
    static constexpr double designAspectRatio = (double)designWidth / (double)designHeight;
    static constexpr int minEditorWidth = 637;
    static constexpr int minEditorHeight = 257;
    static constexpr double defaultSizeRatio = 0.55;
    static constexpr int typeRadioGroupId = 42;
    static constexpr int overDriveModelOffset = 3;

    enum class ModelType
    {
        T = 0,
        P1 = 1,
        P2 = 2
    };

    explicit OstemarAudioProcessorEditor (OstemarAudioProcessor& p);
    ~OstemarAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void selectModel (int modelIndex);

    // The initial window size for a stored ratio, brought into the size limits with the aspect kept.
    static juce::Rectangle<int> initialSizeForRatio (double storedRatio);

    // Declared first: every picture below comes from this store, and strips still on their way are
    // handed to widgets that must not be gone yet.
    juce::SharedResourcePointer<EditorPictures> pictures;

    juce::Image backgroundImage;
    OstemarAudioProcessor& audioProcessor;
    PresetBox presetBox;

    bool typeTSelected = true;
    bool typeP1Selected = false;
    bool typeP2Selected = false;

    CustomLookAndFeel2A driveKnobLookAndFeel{ CustomLookAndFeel2Base::StripArrivesLater{} };
    CustomLookAndFeel2B drymixKnobLookAndFeel{ CustomLookAndFeel2Base::StripArrivesLater{} };
    CustomLookAndFeel2C outputKnobLookAndFeel{ CustomLookAndFeel2Base::StripArrivesLater{} };
    CustomLookAndFeel2D intrimKnobLookAndFeel{ CustomLookAndFeel2Base::StripArrivesLater{} };
    CustomLookAndFeel2E outtrimKnobLookAndFeel{ CustomLookAndFeel2Base::StripArrivesLater{} };
    CustomLookAndFeel2F lpKnobLookAndFeel{ CustomLookAndFeel2Base::StripArrivesLater{} };
    CustomLookAndFeel2G hpKnobLookAndFeel{ CustomLookAndFeel2Base::StripArrivesLater{} };
    PresetLookAndFeel presetLookAndFeel;

    DunmarrowSimpleButton saveButton{ "Save Button" };
    DunmarrowSimpleButton deleteButton{ "Delete Button" };
    DunmarrowSimpleButton previousPresetButton{ "Previous Preset Button" };
    DunmarrowSimpleButton nextPresetButton{ "Next Preset Button" };

    Retrotogglebutton overDriveButton{ ParameterIds::overDrive };
    Retrotogglebutton linkOnOfFButton{ ParameterIds::link };

    Machinetogglebutton typeTbutton{ ParameterIds::typeT };
    // Not the parameter ID: this key has always carried the name "typeP1P1button".
    Machinetogglebutton typeP1button{ "typeP1P1button" };
    Machinetogglebutton typeP2button{ ParameterIds::typeP2 };

    bool overDriveEnabled = false;
    bool linkDisabled = false;
    // The drive, in steps of its parameter, that the link last acted on.
    int linkedDriveStep = 0;

    std::unique_ptr<juce::Slider> lpKnob, hpKnob, driveKnob, outputKnob, intrimKnob, outtrimKnob, drymixKnob, modelKnob;

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    std::unique_ptr<ButtonAttachment> overDriveAttachment, linkAttachment;
    std::unique_ptr<SliderAttachment> outputAttachment, driveAttachment, intrimAttachment, outtrimAttachment,
        drymixAttachment, lpAttachment, hpAttachment, modelAttachment;
    std::unique_ptr<ButtonAttachment> typeTAttachment, typeP1Attachment, typeP2Attachment;

    FilmStripComponent meterLeft;
    FilmStripComponent meterRight;

    juce::ApplicationProperties editorSettings;

private:
    void createKnobs();
    void setUpPresetButtons();
    void requestStrips();
    juce::Image loadImage (const void* data, int size);
    juce::Image loadImage (const EditorLayout::Widget& widget);
    void setUpMeters();
    void setUpTypeKeys();
    void setUpSwitches();
    void installModelHandlers();
    void createAttachments();
    void setUpSettingsAndSize();

    void savePreset();
    void deleteSelectedPreset();
    void selectPreviousPreset();
    void selectNextPreset();

    void typeKeyClicked (ModelType type);
    void overDriveClicked();
    void linkClicked();
    void driveChanged();
    int driveStepOf (double drive) const;

    int selectedTypeIndex() const noexcept;
    int modelIndexFor (int typeIndex) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstemarAudioProcessorEditor)
};
