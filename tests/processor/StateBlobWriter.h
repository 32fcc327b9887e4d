#pragma once

// Writes state blobs byte by byte in the ValueTree stream format, independently of the framework's
// writer, so the tests can state what the bytes must be and build corrupt or unusual blobs.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qmtest
{
class StateBlobWriter
{
public:
    StateBlobWriter& name (const std::string& text)
    {
        bytes.insert (bytes.end(), text.begin(), text.end());
        bytes.push_back (0);
        return *this;
    }

    // One byte n (bit 7 for negative), then n magnitude bytes, least significant first.
    StateBlobWriter& count (long long value)
    {
        auto magnitude = (unsigned long long)(value < 0 ? -value : value);
        std::vector<uint8_t> digits;
        while (magnitude != 0)
        {
            digits.push_back ((uint8_t)(magnitude & 0xff));
            magnitude >>= 8;
        }
        bytes.push_back ((uint8_t)(digits.size() | (value < 0 ? 0x80 : 0)));
        bytes.insert (bytes.end(), digits.begin(), digits.end());
        return *this;
    }

    StateBlobWriter& textValue (const std::string& text)
    {
        count ((long long)text.size() + 2);
        bytes.push_back (0x05);
        return name (text);
    }

    StateBlobWriter& boolValue (bool value)
    {
        count (1);
        bytes.push_back (value ? 0x02 : 0x03);
        return *this;
    }

    StateBlobWriter& doubleValue (double value)
    {
        count (9);
        bytes.push_back (0x04);
        uint64_t bits;
        std::memcpy (&bits, &value, 8);
        for (int i = 0; i < 8; ++i)
            bytes.push_back ((uint8_t)(bits >> (8 * i)));
        return *this;
    }

    StateBlobWriter& raw (std::vector<uint8_t> more)
    {
        bytes.insert (bytes.end(), more.begin(), more.end());
        return *this;
    }

    // A "PARAM" node with an "id" and, unless left out, a "value".
    StateBlobWriter& paramNode (const std::string& id, const double* value)
    {
        name ("PARAM").count (value != nullptr ? 2 : 1).name ("id").textValue (id);
        if (value != nullptr)
            name ("value").doubleValue (*value);
        return count (0);
    }

    StateBlobWriter& paramNode (const std::string& id, double value) { return paramNode (id, &value); }

    std::vector<uint8_t> bytes;
};

// The parameter IDs with their default values as the parameter tree stores them, in code-point order.
// "driveKnob" and "outputKnob" come out one float step below 0.0531 and 0.4: the tree takes each
// default through the normalised range and back before storing it.
inline std::vector<std::pair<std::string, double>> defaultParameterValues()
{
    return {
        { "driveKnob", (double)std::nextafter (0.0531f, 0.0f) },
        { "drymixKnob", -100.0 },
        { "hpKnob", 20.0 },
        { "intrimKnob", 0.0 },
        { "linkOnOfFButton", 1.0 },
        { "lpKnob", 20000.0 },
        { "modelKnob", 0.0 },
        { "outputKnob", (double)std::nextafter (0.4f, 0.0f) },
        { "outtrimKnob", 0.0 },
        { "overDriveButton", 1.0 },
        { "typeP1button", 0.0 },
        { "typeP2button", 0.0 },
        { "typeTbutton", 1.0 },
    };
}

inline StateBlobWriter defaultRoot (int numChildren, const std::string& type = "QuillMere",
                                    const std::string& preset = "Default", bool modified = false)
{
    StateBlobWriter w;
    w.name (type).count (2).name ("Current_Selected_Preset").textValue (preset);
    w.name ("Preset_Has_Been_Modified").boolValue (modified).count (numChildren);
    return w;
}

inline std::vector<uint8_t> defaultBlob()
{
    auto w = defaultRoot (13);
    for (const auto& [id, value] : defaultParameterValues())
        w.paramNode (id, value);
    return w.bytes;
}
} // namespace qmtest
