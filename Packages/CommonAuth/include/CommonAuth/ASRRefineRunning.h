#pragma once

#include <CommonAuth/ASRRefineRequest.h>
#include <CommonAuth/ASRRefineResponse.h>
#include <CommonKit/CancellationToken.h>

#include <QCoroTask>

namespace CommonAuth {

// Runs one end-to-end recognise-and-refine request; what the transcription service needs of the client,
// so that another runner can stand in for it.
class ASRRefineRunning {
public:
    virtual ~ASRRefineRunning() = default;
    virtual QCoro::Task<ASRRefineResponse> run(ASRRefineRequest request,
                                               CommonKit::CancellationToken cancel = {}) = 0;
};

} // namespace CommonAuth
