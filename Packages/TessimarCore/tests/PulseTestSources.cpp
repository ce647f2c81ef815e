#include "PulseTestSources.h"

#include <QCoreApplication>
#include <QProcess>

namespace PulseTestSources {

QString pactl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

TestMicrophone::TestMicrophone(const QString& name) {
    const QString suffix = QStringLiteral("%1_%2").arg(name).arg(QCoreApplication::applicationPid());
    m_sinkName = QStringLiteral("orvo_sink_") + suffix;
    m_sourceName = QStringLiteral("orvo_mic_") + suffix;
    m_sinkModule = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                          QStringLiteral("sink_name=") + m_sinkName,
                          QStringLiteral("sink_properties=device.description=Sink_") + suffix});
    if (m_sinkModule.isEmpty())
        return;
    m_sourceModule = pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                            QStringLiteral("source_name=") + m_sourceName,
                            QStringLiteral("master=") + m_sinkName + QStringLiteral(".monitor"),
                            QStringLiteral("source_properties=device.description=Microphone_") + suffix});
}

void TestMicrophone::unloadSource() {
    if (!m_sourceModule.isEmpty())
        pactl({QStringLiteral("unload-module"), m_sourceModule});
    m_sourceModule.clear();
}

TestMicrophone::~TestMicrophone() {
    unloadSource();
    if (!m_sinkModule.isEmpty())
        pactl({QStringLiteral("unload-module"), m_sinkModule});
}

} // namespace PulseTestSources
