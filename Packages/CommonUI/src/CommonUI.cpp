#include <CommonUI/AdaptiveGlass.h>
#include <CommonUI/BlurredShadow.h>
#include <CommonUI/CommonUI.h>
#include <CommonUI/Material.h>
#include <CommonUI/OpenPopups.h>
#include <CommonUI/SymbolItem.h>
#include <CommonUI/ToastPresenter.h>
#include <CommonUI/Tokens.h>
#include <CommonUI/WindowPalette.h>

#include <QJSEngine>
#include <QUrl>
#include <QtQml/qqml.h>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initialiseCommonUIResources() {
    Q_INIT_RESOURCE(CommonUI);
}

namespace CommonUI {

namespace {

const char* const uri = "CommonUI";

// One object for every engine of the process (the main window, the helper's overlay and popover), kept by
// C++.
template <typename T>
void registerShared(const char* name, T& object) {
    qmlRegisterSingletonType<T>(uri, 1, 0, name, [&object](QQmlEngine*, QJSEngine*) -> QObject* {
        QJSEngine::setObjectOwnership(&object, QJSEngine::CppOwnership);
        return &object;
    });
}

void registerOnce() {
    initialiseResources();
    WindowPalette::install();
    registerShared("Tokens", Tokens::shared());
    static AdaptiveGlass glass;
    registerShared("AdaptiveGlass", glass);
    static OpenPopups popups;
    registerShared("OpenPopups", popups);
    qmlRegisterUncreatableMetaObject(Material::staticMetaObject, uri, 1, 0, "Material",
                                     QStringLiteral("Material only names the materials"));
    qmlRegisterType<SymbolItem>(uri, 1, 0, "Symbol");
    qmlRegisterType<BlurredShadow>(uri, 1, 0, "BlurredShadow");
    qmlRegisterType<ToastPresenter>(uri, 1, 0, "ToastPresenter");
    for (const char* singleton : {"Spacing", "CornerRadius", "AppShadow"})
        qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/CommonUI/%1.qml").arg(QLatin1String(singleton))),
                                 uri, 1, 0, singleton);
    for (const char* component : {"AppShadowEffect", "DialogButton", "GlassSurface", "GlassCircleButton",
                                  "LinkButton", "ToastView", "Toast"})
        qmlRegisterType(QUrl(QStringLiteral("qrc:/CommonUI/%1.qml").arg(QLatin1String(component))), uri, 1, 0,
                        component);
}

} // namespace

void initialiseResources() {
    [[maybe_unused]] static const bool once = (initialiseCommonUIResources(), true);
}

void registerQmlModule() {
    [[maybe_unused]] static const bool once = (registerOnce(), true);
}

} // namespace CommonUI
