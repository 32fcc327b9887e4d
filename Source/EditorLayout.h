#pragma once

#include <BinaryData.h>

#include <string_view>

// Where each control of the editor sits in the design space and which film strip it draws: one row
// per control, in the order the editor lays them out. The editor, the knob look-and-feels and the
// tests read this table; the artwork generator reads its export, tools/artwork/editor_layout.json,
// which a test keeps equal to it. Moving a control means editing its row here and re-exporting.
namespace EditorLayout
{
constexpr int designWidth = 2551;
constexpr int designHeight = 1028;

struct Rect
{
    int x, y, width, height;
};

// An embedded picture: a vertical film strip of `frames` frames, each frameWidth x frameHeight.
struct Picture
{
    const char* const* data; // null: the control draws no picture
    int size;
    int frames;
    int frameWidth, frameHeight;
};

struct Widget
{
    const char* name; // the editor's member
    Rect bounds;      // design rectangle
    Picture picture;
};

// Every name here has internal linkage (one copy per translation unit, as BinaryData's sizes have).
// clang-format off
constexpr Widget widgets[] = {
    { "driveKnob",            {  486, 268, 572, 519 }, { &BinaryData::temp_binary_data_10, BinaryData::temp_binary_data_10Size, 64, 572, 519 } },
    { "outputKnob",           { 1523, 282, 551, 507 }, { &BinaryData::temp_binary_data_17, BinaryData::temp_binary_data_17Size, 64, 551, 507 } },
    { "intrimKnob",           { 1530, 826, 164, 177 }, { &BinaryData::temp_binary_data_12, BinaryData::temp_binary_data_12Size, 64, 164, 177 } },
    { "outtrimKnob",          { 1699, 827, 173, 178 }, { &BinaryData::temp_binary_data_16, BinaryData::temp_binary_data_16Size, 64, 173, 178 } },
    { "drymixKnob",           { 1117, 658, 336, 353 }, { &BinaryData::temp_binary_data_15, BinaryData::temp_binary_data_15Size, 64, 336, 353 } },
    { "lpKnob",               { 1899, 830, 169, 170 }, { &BinaryData::temp_binary_data_5,  BinaryData::temp_binary_data_5Size,  64, 169, 170 } },
    { "hpKnob",               { 2081, 826, 157, 171 }, { &BinaryData::temp_binary_data_8,  BinaryData::temp_binary_data_8Size,  64, 157, 171 } },
    { "overDriveButton",      {  185, 525, 255, 266 }, { &BinaryData::temp_binary_data_20, BinaryData::temp_binary_data_20Size,  2, 255, 266 } },
    { "typeTbutton",          {  518, 789, 149, 151 }, { &BinaryData::temp_binary_data_7,  BinaryData::temp_binary_data_7Size,   2, 149, 151 } },
    { "typeP1button",         {  679, 788, 142, 151 }, { &BinaryData::temp_binary_data_3,  BinaryData::temp_binary_data_3Size,   2, 142, 151 } },
    { "typeP2button",         {  833, 786, 147, 153 }, { &BinaryData::temp_binary_data_6,  BinaryData::temp_binary_data_6Size,   2, 147, 153 } },
    { "presetBox",            {  954,  39, 500,  70 }, { nullptr, 0, 0, 0, 0 } },
    { "saveButton",           { 1657,  34,  70, 140 }, { &BinaryData::temp_binary_data_19, BinaryData::temp_binary_data_19Size,  2,  60,  60 } },
    { "deleteButton",         { 1729,  34,  70, 140 }, { &BinaryData::temp_binary_data_11, BinaryData::temp_binary_data_11Size,  2,  60,  60 } },
    { "previousPresetButton", { 1491,  34,  70, 140 }, { &BinaryData::temp_binary_data_13, BinaryData::temp_binary_data_13Size,  2,  60,  60 } },
    { "nextPresetButton",     { 1546,  34,  70, 140 }, { &BinaryData::temp_binary_data_18, BinaryData::temp_binary_data_18Size,  2,  60,  60 } },
    { "linkOnOfFButton",      { 1584, 210,  75,  48 }, { &BinaryData::temp_binary_data_1,  BinaryData::temp_binary_data_1Size,   2, 150,  96 } },
    { "meterLeft",            { 1208, 211,  69, 365 }, { &BinaryData::temp_binary_data_0,  BinaryData::temp_binary_data_0Size,  64,  69, 365 } },
    { "meterRight",           { 1277, 212,  71, 364 }, { &BinaryData::temp_binary_data_2,  BinaryData::temp_binary_data_2Size,  64,  71, 364 } },
};
// clang-format on

static constexpr const Widget& find (std::string_view name)
{
    for (const auto& widget : widgets)
        if (name == widget.name)
            return widget;

    throw "no such widget"; // at compile time: a name below that has no row does not compile
}

static constexpr const Widget& driveKnob = find ("driveKnob");
static constexpr const Widget& outputKnob = find ("outputKnob");
static constexpr const Widget& intrimKnob = find ("intrimKnob");
static constexpr const Widget& outtrimKnob = find ("outtrimKnob");
static constexpr const Widget& drymixKnob = find ("drymixKnob");
static constexpr const Widget& lpKnob = find ("lpKnob");
static constexpr const Widget& hpKnob = find ("hpKnob");
static constexpr const Widget& overDriveButton = find ("overDriveButton");
static constexpr const Widget& typeTbutton = find ("typeTbutton");
static constexpr const Widget& typeP1button = find ("typeP1button");
static constexpr const Widget& typeP2button = find ("typeP2button");
static constexpr const Widget& presetBox = find ("presetBox");
static constexpr const Widget& saveButton = find ("saveButton");
static constexpr const Widget& deleteButton = find ("deleteButton");
static constexpr const Widget& previousPresetButton = find ("previousPresetButton");
static constexpr const Widget& nextPresetButton = find ("nextPresetButton");
static constexpr const Widget& linkOnOfFButton = find ("linkOnOfFButton");
static constexpr const Widget& meterLeft = find ("meterLeft");
static constexpr const Widget& meterRight = find ("meterRight");
} // namespace EditorLayout
