#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/KeyboardSession/AudioLevelChannel.h>

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace TessimarCore {
namespace {

const CommonKit::LogCategory audioLevelChannelLog{QStringLiteral("ContinuousDictationStore")};

QString systemText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

AudioLevelChannel::AudioLevelChannel(const std::optional<QString>& container) {
    if (!container) {
        CommonKit::logWarning(
            QStringLiteral("Cannot create audio level channel: App Group container not found"),
            audioLevelChannelLog);
        return;
    }
    const QByteArray path = QFile::encodeName(*container + QLatin1Char('/') + QLatin1String(fileName));
    int fd;
    do {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        CommonKit::logWarning(QStringLiteral("Cannot open audio level file: ") + systemText(),
                              audioLevelChannelLog);
        return;
    }
    if (::ftruncate(fd, sizeof(float)) != 0) {
        CommonKit::logWarning(QStringLiteral("ftruncate failed for audio level file: ") + systemText(),
                              audioLevelChannelLog);
        ::close(fd);
        return;
    }
    void* mapping = ::mmap(nullptr, sizeof(float), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED || mapping == nullptr) {
        CommonKit::logWarning(QStringLiteral("mmap failed for audio level channel: ") + systemText(),
                              audioLevelChannelLog);
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_level = static_cast<float*>(mapping);
}

AudioLevelChannel::~AudioLevelChannel() {
    if (m_level)
        ::munmap(m_level, sizeof(float));
    if (m_fd >= 0)
        ::close(m_fd);
}

void AudioLevelChannel::write(float level) {
    if (m_level)
        std::atomic_ref<float>(*m_level).store(level, std::memory_order_relaxed);
}

std::optional<float> AudioLevelChannel::read() const {
    if (!m_level)
        return std::nullopt;
    return std::atomic_ref<float>(*m_level).load(std::memory_order_relaxed);
}

} // namespace TessimarCore
