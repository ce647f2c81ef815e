#include <CommonUI/SceneGraph.h>
#include <TestSupport/TestMain.h>

#include <QQuickWindow>
#include <QTest>

#include <utility>

// Which scene graph the programs' windows draw with: the software one unless the environment names another.
class tst_SceneGraph : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theSceneGraphIsSoftwareUnlessOneIsNamed_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("backend");
        QTest::addRow("nothing named: the software scene graph")
            << QByteArray() << QStringLiteral("software");
        QTest::addRow("a Qt Quick backend named: left to Qt") << QByteArray("QT_QUICK_BACKEND") << QString();
        QTest::addRow("a graphics API named: left to Qt") << QByteArray("QSG_RHI_BACKEND") << QString();
    }
    void theSceneGraphIsSoftwareUnlessOneIsNamed() {
        QFETCH(QByteArray, variable);
        QFETCH(QString, backend);
        const QByteArray quick = qgetenv("QT_QUICK_BACKEND");
        const QByteArray rhi = qgetenv("QSG_RHI_BACKEND");
        qunsetenv("QT_QUICK_BACKEND");
        qunsetenv("QSG_RHI_BACKEND");
        if (!variable.isEmpty())
            qputenv(variable.constData(), "opengl");
        QQuickWindow::setSceneGraphBackend(QString());
        CommonUI::SceneGraph::chooseSoftwareUnlessNamed();
        const QString chosen = QQuickWindow::sceneGraphBackend();
        QQuickWindow::setSceneGraphBackend(QString());
        for (const auto& [name, value] :
             {std::pair{"QT_QUICK_BACKEND", quick}, std::pair{"QSG_RHI_BACKEND", rhi}}) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        QCOMPARE(chosen, backend);
    }
};

ORVO_TEST_MAIN(tst_SceneGraph)
#include "tst_SceneGraph.moc"
