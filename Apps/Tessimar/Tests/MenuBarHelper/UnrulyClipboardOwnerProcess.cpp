#include "UnrulyClipboardOwnerProcess.h"

#include <QTest>

namespace OrvoKeyboardHelper::Testing {

UnrulyClipboardOwnerProcess::UnrulyClipboardOwnerProcess(const QStringList& arguments) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        m_output += m_process.readAllStandardOutput();
        for (const QByteArray& line : m_output.split('\n')) {
            if (m_output.contains(line + '\n') && !m_times.contains(line))
                m_times.insert(line, m_clock.elapsed());
        }
    });
    m_clock.start();
    m_process.start(QStringLiteral(ORVO_HELPER_UNRULY_CLIPBOARD_OWNER), arguments);
}

UnrulyClipboardOwnerProcess::~UnrulyClipboardOwnerProcess() {
    m_process.kill();
    m_process.waitForFinished(10000);
}

bool UnrulyClipboardOwnerProcess::waitFor(const QByteArray& report) {
    return QTest::qWaitFor([&] { return reported(report); }, 60000);
}

bool UnrulyClipboardOwnerProcess::reported(const QByteArray& report) const {
    return m_output.startsWith(report + '\n') || m_output.contains('\n' + report + '\n');
}

} // namespace OrvoKeyboardHelper::Testing
