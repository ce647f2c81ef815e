#include <QDir>

#include <MainApp/Views/MainAppViews.h>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initialiseMainAppViews() {
    Q_INIT_RESOURCE(MainAppViews);
}

namespace OrvoKeyboard::MainAppViews {

void initialiseResources() {
    [[maybe_unused]] static const bool once = (initialiseMainAppViews(), true);
}

QUrl page(const QString& relativePath) {
    initialiseResources();
    return QUrl(QStringLiteral("qrc:/OrvoKeyboard/") + relativePath);
}

} // namespace OrvoKeyboard::MainAppViews
