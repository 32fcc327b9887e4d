#include "CustomLookAndFeel2C.h"

#include <BinaryData.h>

CustomLookAndFeel2C::CustomLookAndFeel2C()
    : CustomLookAndFeel2Base (BinaryData::temp_binary_data_17, BinaryData::temp_binary_data_17Size, 551, 507)
{
}

CustomLookAndFeel2C::CustomLookAndFeel2C (StripArrivesLater later)
    : CustomLookAndFeel2Base (BinaryData::temp_binary_data_17, BinaryData::temp_binary_data_17Size, 551, 507, later)
{
}

CustomLookAndFeel2C::~CustomLookAndFeel2C() = default;
