#include <Models/RefineRetryError.h>
#include <Services/RefineRetryHelper.h>

namespace OrvoKeyboardHelper {

QCoro::Task<> RefineRetryHelper::retry(std::shared_ptr<OrvoKeyboard::TranscriptionRecord>,
                                       std::shared_ptr<OrvoKeyboard::ModelContext>, HistoryRetryMode,
                                       RecordMutationCommit) {
    throw RefineRetryError(RefineRetryError::Code::retryUnavailable);
    co_return;
}

} // namespace OrvoKeyboardHelper
