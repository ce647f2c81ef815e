// Stands in for the main program when the helper launches it: notes each launch, one line with its
// process id, in "stub-main-app.launched" in the temporary folder it inherits (TMPDIR), and exits.

#include <QDir>
#include <QFile>

#include <unistd.h>

int main() {
    QFile launches(QDir::temp().filePath(QStringLiteral("stub-main-app.launched")));
    if (!launches.open(QIODevice::Append | QIODevice::Text))
        return 1;
    launches.write(QByteArray::number(qint64(::getpid())) + '\n');
    return 0;
}
