#include "CustomLookAndFeel2D.h"

#include <BinaryData.h>

CustomLookAndFeel2D::CustomLookAndFeel2D()
    : CustomLookAndFeel2Base (BinaryData::temp_binary_data_12, BinaryData::temp_binary_data_12Size, 164, 177)
{
}

CustomLookAndFeel2D::CustomLookAndFeel2D (StripArrivesLater later)
    : CustomLookAndFeel2Base (BinaryData::temp_binary_data_12, BinaryData::temp_binary_data_12Size, 164, 177, later)
{
}

CustomLookAndFeel2D::~CustomLookAndFeel2D() = default;
