#include "CustomLookAndFeel2E.h"

#include <BinaryData.h>

CustomLookAndFeel2E::CustomLookAndFeel2E()
    : CustomLookAndFeel2Base (BinaryData::temp_binary_data_16, BinaryData::temp_binary_data_16Size, 173, 178)
{
}

CustomLookAndFeel2E::CustomLookAndFeel2E (StripArrivesLater later)
    : CustomLookAndFeel2Base (BinaryData::temp_binary_data_16, BinaryData::temp_binary_data_16Size, 173, 178, later)
{
}

CustomLookAndFeel2E::~CustomLookAndFeel2E() = default;
