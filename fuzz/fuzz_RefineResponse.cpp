// The refine and edit service's reply.
#include "FuzzInput.h"

#include <CommonAuth/RefineResponse.h>
#include <CommonKit/DecodingError.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        CommonAuth::RefineResponse::decode(FuzzInput::bytes(data, size));
    } catch (const CommonKit::DecodingError&) {
    }
    return 0;
}
