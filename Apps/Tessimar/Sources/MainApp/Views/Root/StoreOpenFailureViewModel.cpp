#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QDir>

#include <MainApp/Views/Root/StoreOpenFailureViewModel.h>

namespace OrvoKeyboard {

namespace {

using TessimarCore::LocalizedStrings;

QString storeOpenFailureMessageKey(StoreFolderProbe::Cause cause) {
    switch (cause) {
    case StoreFolderProbe::Cause::readOnly:
        return QStringLiteral("storeOpenFailure.readOnly %@");
    case StoreFolderProbe::Cause::full:
        return QStringLiteral("storeOpenFailure.full %@");
    case StoreFolderProbe::Cause::permissionDenied:
        return QStringLiteral("storeOpenFailure.permissionDenied %@");
    case StoreFolderProbe::Cause::none:
        break;
    }
    return QStringLiteral("storeOpenFailure.unopenable %@");
}

} // namespace

StoreOpenFailureViewModel::StoreOpenFailureViewModel(QString folder, StoreFolderProbe::Cause cause,
                                                     QObject* parent)
    : QObject(parent)
    , m_folder(QDir::toNativeSeparators(std::move(folder)))
    , m_cause(cause) {}

QString StoreOpenFailureViewModel::title() const {
    return LocalizedStrings::localized(QStringLiteral("storeOpenFailure.title %@"),
                                       {AppConfig::productName()});
}

QString StoreOpenFailureViewModel::message() const {
    return LocalizedStrings::localized(storeOpenFailureMessageKey(m_cause), {AppConfig::productName()});
}

QString StoreOpenFailureViewModel::quitTitle() const {
    return LocalizedStrings::localized(QStringLiteral("common.quit"));
}

void StoreOpenFailureViewModel::quit() {
    Q_EMIT quitRequested();
}

} // namespace OrvoKeyboard
