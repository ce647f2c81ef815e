#include <CommonUI/SceneGraph.h>

#include <QQuickWindow>
#include <QSGRendererInterface>

namespace CommonUI::SceneGraph {

void chooseSoftwareUnlessNamed() {
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace CommonUI::SceneGraph
