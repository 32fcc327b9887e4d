#include "CustomLookAndFeel2F.h"

#include <BinaryData.h>

CustomLookAndFeel2F::CustomLookAndFeel2F()
    : CustomLookAndFeel2Base (BinaryData::temp_binary_data_5, BinaryData::temp_binary_data_5Size, 169, 170)
{
}

CustomLookAndFeel2F::CustomLookAndFeel2F (StripArrivesLater later)
    : CustomLookAndFeel2Base (BinaryData::temp_binary_data_5, BinaryData::temp_binary_data_5Size, 169, 170, later)
{
}

CustomLookAndFeel2F::~CustomLookAndFeel2F() = default;
