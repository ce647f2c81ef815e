#include "ClipboardOwnerProcess.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QUrl>

namespace OrvoKeyboardHelper::Testing {

ClipboardOwnerProcess::ClipboardOwnerProcess(const QString& selection)
    : m_process(std::make_unique<QProcess>()) {
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] {
        m_output += m_process->readAllStandardOutput();
        m_lost = m_lost || m_output.contains("lost\n");
    });
    m_process->start(QStringLiteral(ORVO_HELPER_CLIPBOARD_OWNER), QStringList{selection});
    waitFor("ready\n");
}

ClipboardOwnerProcess::~ClipboardOwnerProcess() {
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(10000))
        m_process->kill();
}

bool ClipboardOwnerProcess::waitFor(const QByteArray& line) {
    // A sanitized process on a loaded machine can take seconds to start.
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!m_output.contains(line)) {
        if (deadline.hasExpired() || m_process->state() == QProcess::NotRunning)
            return false;
        m_process->waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000)));
    }
    return true;
}

bool ClipboardOwnerProcess::own(const QList<PasteboardSnapshot::Representation>& contents) {
    QByteArray command = "own ";
    for (qsizetype index = 0; index < contents.size(); ++index) {
        const QString path = m_files.filePath(QString::number(index));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(contents.at(index).data) != contents.at(index).data.size())
            return false;
        if (index > 0)
            command += ';';
        command += QUrl::toPercentEncoding(contents.at(index).type) + '=' + QUrl::toPercentEncoding(path) +
                   '=' + QUrl::toPercentEncoding(contents.at(index).dataType);
    }
    m_lost = false;
    m_output.clear();
    m_process->write(command + '\n');
    return waitFor("done " + command + '\n') && !m_output.contains("refused");
}

QByteArray pngImage() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray noisePngImage(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int row = 0; row < size.height(); ++row) {
        auto* pixels = reinterpret_cast<quint32*>(image.scanLine(row));
        for (int column = 0; column < size.width(); ++column)
            pixels[column] = 0xff000000u | (noise.generate() & 0xffffffu);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace OrvoKeyboardHelper::Testing
