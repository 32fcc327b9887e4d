#include "CustomLookAndFeel2G.h"

#include <BinaryData.h>

CustomLookAndFeel2G::CustomLookAndFeel2G()
    : CustomLookAndFeel2Base (BinaryData::temp_binary_data_8, BinaryData::temp_binary_data_8Size, 157, 171)
{
}

CustomLookAndFeel2G::CustomLookAndFeel2G (StripArrivesLater later)
    : CustomLookAndFeel2Base (BinaryData::temp_binary_data_8, BinaryData::temp_binary_data_8Size, 157, 171, later)
{
}

CustomLookAndFeel2G::~CustomLookAndFeel2G() = default;
