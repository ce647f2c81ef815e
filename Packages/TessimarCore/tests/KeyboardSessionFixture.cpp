#include "KeyboardSessionFixture.h"

#include <QStandardPaths>
#include <QTest>

#include <atomic>

namespace KeyboardSessionTesting {

ManualClock::ManualClock()
    : m_state(std::make_shared<State>()) {
    m_state->now = QDateTime(QDate(2030, 1, 1), QTime(12, 0), Qt::UTC);
}

QDateTime ManualClock::now() const {
    std::lock_guard guard(m_state->lock);
    return m_state->now;
}

void ManualClock::set(const QDateTime& now) {
    std::lock_guard guard(m_state->lock);
    m_state->now = now;
}

void ManualClock::advanceMs(qint64 milliseconds) {
    std::lock_guard guard(m_state->lock);
    m_state->now = m_state->now.addMSecs(milliseconds);
}

std::function<QDateTime()> ManualClock::function() const {
    return [state = m_state] {
        std::lock_guard guard(state->lock);
        return state->now;
    };
}

QString freshGroupId(const QString& name) {
    static std::atomic<int> counter{0};
    return QStringLiteral("group.org.orvokeyboard.tests.%1.%2.%3")
        .arg(name)
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}

std::unique_ptr<TessimarCore::ContinuousDictationStore>
makeStore(const QString& name, const ManualClock& clock,
          const std::function<void(TessimarCore::ContinuousDictationStore::Configuration&)>& adjust) {
    TessimarCore::ContinuousDictationStore::Configuration configuration(freshGroupId(name), clock.function());
    if (adjust)
        adjust(configuration);
    return std::make_unique<TessimarCore::ContinuousDictationStore>(std::move(configuration));
}

QString containerOf(const QString& groupId) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + groupId;
}

ChildProcess::ChildProcess(const QStringList& arguments, const QProcessEnvironment& environment) {
    m_process.setProcessEnvironment(environment);
    m_process.start(QStringLiteral(ORVO_KEYBOARD_SESSION_CHILD), arguments);
}

ChildProcess::~ChildProcess() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10'000);
    }
}

void ChildProcess::send(const QByteArray& command) {
    m_process.write(command + '\n');
    m_process.waitForBytesWritten(10'000);
}

QByteArray ChildProcess::nextLine() {
    const bool answered = QTest::qWaitFor(
        [&] {
            m_pending += m_process.readAllStandardOutput();
            return m_pending.contains('\n') || m_process.state() == QProcess::NotRunning;
        },
        60'000);
    if (!answered)
        return {};
    m_pending += m_process.readAllStandardOutput();
    const qsizetype end = m_pending.indexOf('\n');
    if (end < 0)
        return {};
    const QByteArray line = m_pending.left(end);
    m_pending.remove(0, end + 1);
    return line;
}

QByteArray ChildProcess::request(const QByteArray& command) {
    send(command);
    return nextLine();
}

int ChildProcess::finish() {
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(60'000))
        return -2;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QByteArray ChildProcess::standardError() {
    return m_process.readAllStandardError();
}

} // namespace KeyboardSessionTesting
