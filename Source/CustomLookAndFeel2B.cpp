#include "CustomLookAndFeel2B.h"

#include <BinaryData.h>

CustomLookAndFeel2B::CustomLookAndFeel2B()
    : CustomLookAndFeel2Base (BinaryData::temp_binary_data_15, BinaryData::temp_binary_data_15Size, 336, 353)
{
}

CustomLookAndFeel2B::CustomLookAndFeel2B (StripArrivesLater later)
    : CustomLookAndFeel2Base (BinaryData::temp_binary_data_15, BinaryData::temp_binary_data_15Size, 336, 353, later)
{
}

CustomLookAndFeel2B::~CustomLookAndFeel2B() = default;
