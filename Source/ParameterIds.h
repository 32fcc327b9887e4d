#pragma once

// The thirteen parameter IDs. Hosts know each parameter by a hash of its ID, and saved sessions,
// automation and preset files name them, so an ID never changes, odd capitals included. Every part
// of the plug-in and every test names a parameter through these.
namespace ParameterIds
{
inline constexpr const char* output = "outputKnob";
inline constexpr const char* drive = "driveKnob";
inline constexpr const char* inputTrim = "intrimKnob";
inline constexpr const char* outputTrim = "outtrimKnob";
inline constexpr const char* dryMix = "drymixKnob";
inline constexpr const char* lowPass = "lpKnob";
inline constexpr const char* highPass = "hpKnob";
inline constexpr const char* model = "modelKnob";
inline constexpr const char* overDrive = "overDriveButton";
inline constexpr const char* typeT = "typeTbutton";
inline constexpr const char* typeP1 = "typeP1button";
inline constexpr const char* typeP2 = "typeP2button";
inline constexpr const char* link = "linkOnOfFButton";

// In the order the processor creates them, which is the order the plug-in wrappers register them.
inline constexpr const char* all[] = { output, drive,     inputTrim, outputTrim, dryMix, lowPass, highPass,
                                       model,  overDrive, typeT,     typeP1,     typeP2, link };
} // namespace ParameterIds
