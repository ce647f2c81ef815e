#include <TestSupport/OwnAccessibleTree.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

namespace TestSupport {

namespace {

std::optional<AccessibleApplication::Node> nodeOf(const QByteArray& line) {
    const QJsonArray fields = QJsonDocument::fromJson(line).array();
    if (fields.size() != 4)
        return std::nullopt;
    AccessibleApplication::Node node;
    node.depth = fields[0].toInt();
    node.role = fields[1].toString();
    node.name = fields[2].toString();
    for (const QJsonValue& state : fields[3].toArray())
        node.states.append(state.toString());
    return node;
}

} // namespace

std::optional<QList<AccessibleApplication::Node>> readOwnAccessibleTree(int milliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QProcess reader;
        reader.start(QStringLiteral(ORVO_TEST_ACCESSIBLE_TREE),
                     {QString::number(QCoreApplication::applicationPid())});
        if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; },
                             int(std::max<qint64>(deadline.remainingTime(), 1))))
            return std::nullopt;
        if (reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0) {
            QList<AccessibleApplication::Node> nodes;
            for (const QByteArray& line : reader.readAllStandardOutput().split('\n'))
                if (const std::optional<AccessibleApplication::Node> node = nodeOf(line))
                    nodes.append(*node);
            return nodes;
        }
        // Not registered yet.
        QTest::qWait(100);
    }
    return std::nullopt;
}

} // namespace TestSupport
