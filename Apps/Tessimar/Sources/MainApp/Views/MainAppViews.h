#pragma once

#include <QUrl>

namespace OrvoKeyboard {

// The main program's QML pages, compiled into its library: makes them reachable (a static library's
// resources are not registered by themselves) and names where each lives.
namespace MainAppViews {

void initialiseResources();
// "qrc:/OrvoKeyboard/<relative path>".
QUrl page(const QString& relativePath);

} // namespace MainAppViews
} // namespace OrvoKeyboard
