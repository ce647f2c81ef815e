#include "RecordingContextFingerprint.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <array>

namespace OrvoKeyboardHelper {

namespace {

const QByteArray& processKey() {
    static const QByteArray key = [] {
        std::array<quint32, 8> words{};
        QRandomGenerator::system()->fillRange(words.data(), words.size());
        return QByteArray(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof(words)));
    }();
    return key;
}

} // namespace

std::optional<RecordingContextFingerprint> RecordingContextFingerprint::make(const QString& rawIdentity) {
    if (rawIdentity.isEmpty())
        return std::nullopt;
    return RecordingContextFingerprint{
        QMessageAuthenticationCode::hash(rawIdentity.toUtf8(), processKey(), QCryptographicHash::Sha256)};
}

} // namespace OrvoKeyboardHelper
