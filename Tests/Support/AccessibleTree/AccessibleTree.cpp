#include <TestSupport/AccessibleApplication.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

// Prints the accessibility tree of the process whose pid it is given, as a screen reader reads it over
// AT-SPI: one JSON array a line (depth, role, name, states), depth first. Ends with 1 while no
// application of that process is registered. A test reads its own windows through it: the accessibility
// bridge answers on the test's main thread, which a read of its own would hold up.
int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const TestSupport::AccessibleApplication application(QByteArray(argv[1]).toLongLong());
    if (!application.isFound())
        return 1;
    for (const TestSupport::AccessibleApplication::Node& node : application.nodes()) {
        const QByteArray line = QJsonDocument(QJsonArray{node.depth, node.role, node.name,
                                                         QJsonArray::fromStringList(node.states)})
                                    .toJson(QJsonDocument::Compact);
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}
