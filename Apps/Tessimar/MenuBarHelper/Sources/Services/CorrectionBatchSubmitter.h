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

// Uploader of the corrections users make to dictated text, so that recurring ones become dictionary terms.
// In the helper it keeps what it is built with and offers no submission yet.
class CorrectionBatchSubmitter {
public:
    CorrectionBatchSubmitter(std::shared_ptr<OrvoKeyboard::ModelContainer> container,
                             std::shared_ptr<ExtractCorrectionAPIClient> apiClient,
                             std::optional<QString> clientVersion, std::function<void()> onTermsInserted);

    // The program's short version.
    static std::optional<QString> defaultClientVersion();

    const std::shared_ptr<ExtractCorrectionAPIClient>& apiClient() const { return m_apiClient; }
    const std::optional<QString>& clientVersion() const { return m_clientVersion; }

private:
    std::shared_ptr<OrvoKeyboard::ModelContainer> m_container;
    std::shared_ptr<ExtractCorrectionAPIClient> m_apiClient;
    std::optional<QString> m_clientVersion;
    std::function<void()> m_onTermsInserted;
};

} // namespace OrvoKeyboardHelper
