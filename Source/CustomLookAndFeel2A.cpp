#include "CustomLookAndFeel2A.h"

#include <BinaryData.h>

CustomLookAndFeel2A::CustomLookAndFeel2A()
    : CustomLookAndFeel2Base (BinaryData::temp_binary_data_10, BinaryData::temp_binary_data_10Size, 572, 519)
{
}

CustomLookAndFeel2A::CustomLookAndFeel2A (StripArrivesLater later)
    : CustomLookAndFeel2Base (BinaryData::temp_binary_data_10, BinaryData::temp_binary_data_10Size, 572, 519, later)
{
}

CustomLookAndFeel2A::~CustomLookAndFeel2A() = default;
