// The speech-and-refine service's reply: the recognition stage and the refinement stage.
#include "FuzzInput.h"

#include <CommonAuth/ASRRefineResponse.h>
#include <CommonKit/DecodingError.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CommonAuth::ASRRefineResponse response;
    try {
        response = CommonAuth::ASRRefineResponse::decode(FuzzInput::bytes(data, size));
    } catch (const CommonKit::DecodingError&) {
        return 0;
    }
    const auto refined = response.refinedText();
    FuzzInput::check(!refined || response.refine.response, "refined text comes from a response");
    return 0;
}
