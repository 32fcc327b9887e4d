// libFuzzer entry for load_json (built by scripts/fuzz-model.sh with clang).
#include "LoadJsonFuzzTarget.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (! loadJsonKeepsItsPromises (data, size))
        std::abort();

    return 0;
}
