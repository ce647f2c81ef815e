#pragma once

#include <QString>

#include <Services/ExtractCorrectionAPIClient.h>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {
class ModelContainer;
}

namespace OrvoKeyboardHelper {

// What a submission of queued corrections to the correction-extraction service needs: the store that
// holds the queue (the container, not a context), the service client, the program's version and what to
// run on the main thread once extracted terms were added to the dictionary (may be empty). It keeps these
// and submits nothing: the queue is only written by edit detection.
class CorrectionBatchSubmitter {
public:
    CorrectionBatchSubmitter(std::shared_ptr<OrvoKeyboard::ModelContainer> container,
                             std::shared_ptr<ExtractCorrectionAPIClient> apiClient,
                             std::optional<QString> clientVersion = defaultClientVersion(),
                             std::function<void()> onTermsInserted = {});

    // The program's short version; empty when the program names none.
    static std::optional<QString> defaultClientVersion();

    const std::shared_ptr<OrvoKeyboard::ModelContainer>& modelContainer() const { return m_container; }
    const std::shared_ptr<ExtractCorrectionAPIClient>& apiClient() const { return m_apiClient; }
    const std::optional<QString>& clientVersion() const { return m_clientVersion; }
    const std::function<void()>& onTermsInserted() const { return m_onTermsInserted; }

private:
    std::shared_ptr<OrvoKeyboard::ModelContainer> m_container;
    std::shared_ptr<ExtractCorrectionAPIClient> m_apiClient;
    std::optional<QString> m_clientVersion;
    std::function<void()> m_onTermsInserted;
};

} // namespace OrvoKeyboardHelper
