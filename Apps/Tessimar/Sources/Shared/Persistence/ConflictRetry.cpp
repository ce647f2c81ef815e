#include <CommonKit/LogKit.h>
#include <Shared/Persistence/ConflictRetry.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelStoreError.h>

namespace OrvoKeyboard::ConflictRetry {
namespace {

const CommonKit::LogCategory conflictRetryLog{QStringLiteral("ModelStore")};

} // namespace

void perform(ModelContext& context, const QString& what, const std::function<void()>& write) {
    for (int attempt = 1;; ++attempt) {
        try {
            write();
            return;
        } catch (const ModelStoreError& error) {
            if (error.code() != ModelStoreError::Code::conflict)
                throw;
            if (attempt == attempts) {
                CommonKit::logWarning(
                    what + QStringLiteral(": not saved, its rows changed elsewhere at each of %1 attempts")
                               .arg(attempts),
                    conflictRetryLog);
                throw;
            }
        }
        context.refreshAll();
    }
}

} // namespace OrvoKeyboard::ConflictRetry
