#include <Shared/Statistics/LifetimeStatsStoreError.h>

#include <QCoreApplication>

namespace OrvoKeyboard {

QString LifetimeStatsStoreError::errorDescription() const {
    return QCoreApplication::translate("OrvoKeyboard", "Your usage statistics are not ready yet.");
}

QString LifetimeStatsStoreError::technicalDescription() const {
    switch (m_code) {
    case Code::migrationNotPrepared:
        return QStringLiteral("migrationNotPrepared");
    case Code::historyDeletionNotReady:
        return QStringLiteral("historyDeletionNotReady");
    case Code::baselineChanged:
        return QStringLiteral("baselineChanged");
    case Code::injectedIOSFoldSaveFailure:
        return QStringLiteral("injectedIOSFoldSaveFailure");
    }
    return {};
}

} // namespace OrvoKeyboard
