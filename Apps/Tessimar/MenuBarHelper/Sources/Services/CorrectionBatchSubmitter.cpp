#include "CorrectionBatchSubmitter.h"

#include <CommonKit/BundleInfo.h>

namespace OrvoKeyboardHelper {

CorrectionBatchSubmitter::CorrectionBatchSubmitter(std::shared_ptr<OrvoKeyboard::ModelContainer> container,
                                                   std::shared_ptr<ExtractCorrectionAPIClient> apiClient,
                                                   std::optional<QString> clientVersion,
                                                   std::function<void()> onTermsInserted)
    : m_container(std::move(container))
    , m_apiClient(std::move(apiClient))
    , m_clientVersion(std::move(clientVersion))
    , m_onTermsInserted(std::move(onTermsInserted)) {}

std::optional<QString> CorrectionBatchSubmitter::defaultClientVersion() {
    const QString version = CommonKit::BundleInfo::main().shortVersion;
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

} // namespace OrvoKeyboardHelper
