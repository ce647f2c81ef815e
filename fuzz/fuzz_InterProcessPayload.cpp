// What the other program sends: a notification's user info as the bus delivers it (a map of basic
// D-Bus values), and the launch command and update state it leaves in the shared settings.
#include "FuzzInput.h"

#include <CommonKit/DecodingError.h>
#include <Shared/InterProcess/KeyDetectionSessionMetadata.h>
#include <Shared/InterProcess/MainAppLaunchCommand.h>
#include <Shared/InterProcess/MenuBarUpdateState.h>
#include <Shared/Support/JsonFields.h>

#include <QStringList>
#include <QVariantMap>

#include <cstring>

namespace {

using namespace OrvoKeyboard;

// Reads the input front to back; past its end every read gives zeros.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size)
        : m_data(data)
        , m_size(size) {}

    bool atEnd() const { return m_at >= m_size; }

    template <typename T>
    T value() {
        T result{};
        const std::size_t count = std::min(sizeof result, m_size - std::min(m_at, m_size));
        std::memcpy(&result, m_data + m_at, count);
        m_at += sizeof result;
        return result;
    }

    QByteArray bytes() {
        const std::size_t length =
            std::min<std::size_t>(value<std::uint8_t>(), m_size - std::min(m_at, m_size));
        QByteArray result(reinterpret_cast<const char*>(m_data + m_at), static_cast<qsizetype>(length));
        m_at += length;
        return result;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// The basic types a{sv} carries; QtDBus hands each over as the matching QVariant.
QVariant basicValue(Reader& reader) {
    switch (reader.value<std::uint8_t>() % 11) {
    case 0:
        return QString::fromUtf8(reader.bytes());
    case 1:
        return reader.value<qint32>();
    case 2:
        return reader.value<quint32>();
    case 3:
        return reader.value<qint64>();
    case 4:
        return reader.value<quint64>();
    case 5:
        return reader.value<qint16>();
    case 6:
        return reader.value<quint16>();
    case 7:
        return reader.value<double>();
    case 8:
        return reader.value<std::uint8_t>() % 2 == 1;
    case 9:
        return reader.bytes();
    default:
        return QStringList{QString::fromUtf8(reader.bytes()), QString::fromUtf8(reader.bytes())};
    }
}

QString key(Reader& reader) {
    switch (reader.value<std::uint8_t>() % 3) {
    case 0:
        return QStringLiteral("sessionID");
    case 1:
        return QStringLiteral("protocolVersion");
    default:
        return QString::fromUtf8(reader.bytes());
    }
}

void userInfo(const std::uint8_t* data, std::size_t size) {
    Reader reader(data, size);
    QVariantMap map;
    while (!reader.atEnd())
        map.insert(key(reader), basicValue(reader));
    const auto metadata = KeyDetectionSessionMetadata::fromUserInfo(map);
    FuzzInput::check(!metadata || KeyDetectionSessionMetadata::containsSessionFields(map), "fields present");
    if (metadata)
        FuzzInput::check(KeyDetectionSessionMetadata::fromUserInfo(metadata->userInfo()) == metadata,
                         "metadata round trip");
}

template <typename T>
void storedState(const QByteArray& json) {
    T state;
    try {
        state = T::fromJson(JsonFields::parseObject(json));
    } catch (const CommonKit::DecodingError&) {
        return;
    }
    FuzzInput::check(T::fromJson(JsonFields::parseObject(JsonFields::serialize(state.toJson()))) == state,
                     "stored state round trip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the payload: bus user info, or one of the records in shared settings.
    const QByteArray rest = FuzzInput::bytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        userInfo(data + 1, size - 1);
        break;
    case 1:
        storedState<MainAppLaunchCommand>(rest);
        break;
    default:
        storedState<MenuBarUpdateState>(rest);
        break;
    }
    return 0;
}
