#pragma once

#include <JuceHeader.h>

// The preset box's look: an invisible box with its text in the embedded font, a black popup panel
// and menu items in antique white with a 60-unit tick column and a full-area highlight.
class PresetLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr float fontHeight = 30.0f;
    static constexpr int iconColumnWidth = 60;
    static constexpr int iconTextGap = 30;
    static constexpr int textRightMargin = 20;

    PresetLookAndFeel();
    ~PresetLookAndFeel() override;

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;

    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;

    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    const float cornerSize = 0.0f;

private:
    juce::Font makeMenuFont() const;

    void drawSeparator (juce::Graphics& g, const juce::Rectangle<int>& area);
    void drawSubMenuArrow (juce::Graphics& g, juce::Rectangle<int>& textArea, const juce::Rectangle<int>& area);

    // Made once from the embedded font: building a typeface per drawn item would parse the font file
    // again for every item on every repaint of an open menu.
    juce::Typeface::Ptr menuTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetLookAndFeel)
};
