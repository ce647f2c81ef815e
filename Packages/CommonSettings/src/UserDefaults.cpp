#include "FileReplacement.h"
#include "IniCodec.h"
#include "IniDocument.h"
#include "UserDefaultsError.h"

#include <CommonKit/BundleInfo.h>
#include <CommonKit/FileLock.h>
#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace CommonSettings {
namespace {

// The INI format reads truth values and numbers back as text, so every value that is not text or bytes is
// stored as "@Type(value)" text, and text that itself begins with "@" gets one more.
const QString boolTag = QStringLiteral("@Bool(");
const QString intTag = QStringLiteral("@Int(");
const QString doubleTag = QStringLiteral("@Double(");
const QString dateTag = QStringLiteral("@Date(");
const QString jsonTag = QStringLiteral("@Json(");

QString tagged(const QString& tag, const QString& value) {
    return tag + value + QLatin1Char(')');
}

QVariant encode(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QString text = value.toString();
        return text.startsWith(QLatin1Char('@')) ? QVariant(QLatin1Char('@') + text) : QVariant(text);
    }
    case QMetaType::QByteArray:
        return value;
    case QMetaType::Bool:
        return tagged(boolTag, value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return tagged(intTag, QString::number(value.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return tagged(intTag, QString::number(value.toULongLong()));
    case QMetaType::Float:
    case QMetaType::Double: {
        // Qt writes -0.0 as "0"; the sign is kept so that a value reads back bit for bit.
        const double number = value.toDouble();
        return tagged(doubleTag, number == 0 && std::signbit(number) ? QStringLiteral("-0")
                                                                     : QString::number(number, 'g', 17));
    }
    case QMetaType::QDateTime:
        return tagged(dateTag, value.toDateTime().toUTC().toString(Qt::ISODateWithMs));
    default:
        return tagged(jsonTag,
                      QString::fromUtf8(
                          QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact)));
    }
}

QVariant decode(const QVariant& stored) {
    if (stored.typeId() != QMetaType::QString)
        return stored;
    const QString text = stored.toString();
    if (text.startsWith(QStringLiteral("@@")))
        return text.mid(1);
    if (!text.startsWith(QLatin1Char('@')) || !text.endsWith(QLatin1Char(')')))
        return stored;
    const auto payload = [&](const QString& tag) {
        return text.mid(tag.size(), text.size() - tag.size() - 1);
    };
    if (text.startsWith(boolTag))
        return payload(boolTag) == QLatin1String("true");
    if (text.startsWith(intTag))
        return payload(intTag).toLongLong();
    if (text.startsWith(doubleTag))
        return payload(doubleTag).toDouble();
    if (text.startsWith(dateTag))
        return QDateTime::fromString(payload(dateTag), Qt::ISODateWithMs);
    if (text.startsWith(jsonTag)) {
        const QVariantList wrapped = QJsonDocument::fromJson(payload(jsonTag).toUtf8()).toVariant().toList();
        return wrapped.isEmpty() ? QVariant() : wrapped.first();
    }
    return stored;
}

// The values as the file stores them, by normalised key; keys that normalise to nothing are left out.
std::vector<std::pair<QString, QVariant>> encodedChanges(const QVariantMap& values) {
    std::vector<std::pair<QString, QVariant>> changes;
    changes.reserve(std::size_t(values.size()));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QString key = IniCodec::normalizedKey(it.key());
        if (!key.isEmpty())
            changes.emplace_back(std::move(key), it->isValid() ? encode(*it) : QVariant());
    }
    return changes;
}

// Makes the suite's folder and any missing parent, each the user's alone (0700); folders that exist keep
// their permissions.
void makeSuiteFolder(const QString& filePath) {
    QStringList missing;
    for (QString folder = QFileInfo(filePath).absolutePath(); !QFileInfo::exists(folder);) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString& folder : missing)
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
}

bool isNumber(const QVariant& value) {
    return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double;
}

const CommonKit::LogCategory userDefaultsLog{QStringLiteral("UserDefaults")};

// One version of the suite file. Writers rename a new file over it, but inode numbers are reused and times
// advance by the clock tick, so only all of these together tell that it changed.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stampOf(const struct stat& info) {
    return FileStamp{true,
                     info.st_dev,
                     info.st_ino,
                     info.st_size,
                     qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                     qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
}

// The file's stamp now; one that cannot be looked at counts as missing.
FileStamp currentStamp(const QByteArray& path) {
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return {};
    return stampOf(info);
}

// An open file, closed when it goes unless handed on.
class OpenFile {
public:
    OpenFile() = default;
    explicit OpenFile(int descriptor)
        : m_descriptor(descriptor) {}
    OpenFile(OpenFile&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    OpenFile& operator=(OpenFile&& other) noexcept {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    ~OpenFile() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    // Closes the file on a worker thread. Closing the last descriptor of a file that was replaced frees
    // its blocks, which on a file system that discards freed blocks at once waits for the device.
    void closeInBackground() && {
        if (m_descriptor >= 0)
            FileReplacement::workers().start(
                [descriptor = std::exchange(m_descriptor, -1)] { ::close(descriptor); });
    }

private:
    int m_descriptor = -1;
};

struct FileContents {
    QByteArray bytes;
    FileStamp stamp;
    OpenFile file; // still open when the reader asked to keep it
};

// The whole file with the stamp of what was read; a missing file reads as empty. With `keepOpen` the
// contents hold the file still open. Throws UserDefaultsError.
FileContents readFile(const QByteArray& path, bool keepOpen = false) {
    int fd;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        throw UserDefaultsError(UserDefaultsError::Code::unreadable, errno);
    }
    OpenFile file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw UserDefaultsError(UserDefaultsError::Code::unreadable, errno);
    if (!S_ISREG(info.st_mode))
        throw UserDefaultsError(UserDefaultsError::Code::notAFile);
    FileContents contents{{}, stampOf(info), {}};
    contents.bytes.reserve(qsizetype(info.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw UserDefaultsError(UserDefaultsError::Code::unreadable, errno);
        if (count == 0) {
            if (keepOpen)
                contents.file = std::move(file);
            return contents;
        }
        contents.bytes.append(buffer, count);
    }
}

} // namespace

// The suite file and its parsed copy. Used under UserDefaults::m_lock only, but for the write lock and
// the file's names, which never change.
class UserDefaults::File {
public:
    explicit File(const QString& path)
        : m_path(path)
        , m_nativePath(QFile::encodeName(path))
        , m_lockPath(path + QStringLiteral(".write.lock")) {}

    const QString& path() const { return m_path; }
    const QByteArray& nativePath() const { return m_nativePath; }
    const IniDocument& document() const { return m_document; }
    bool hasPending() const { return !m_pending.empty(); }

    // Re-reads the file when its stamp changed since it was last read.
    void refresh() {
        const FileStamp now = currentStamp(m_nativePath);
        if (m_stamp && *m_stamp == now)
            return;
        try {
            load(readFile(m_nativePath));
        } catch (const UserDefaultsError& error) {
            CommonKit::logWarning(error.technicalDescription(), userDefaultsLog);
            m_stamp = now; // tried once for this version of the file
        }
    }

    // Reads the file whatever its stamp; false when it cannot be read or parsed.
    bool reload() {
        try {
            return load(readFile(m_nativePath));
        } catch (const UserDefaultsError& error) {
            CommonKit::logWarning(error.technicalDescription(), userDefaultsLog);
            return false;
        }
    }

    using Change = std::pair<QString, QVariant>;

    // The file as it reads once `changes` are made, if nothing else changes it first.
    QByteArray serializedWith(const std::vector<Change>& changes) const {
        IniDocument document = m_document;
        for (const Change& change : changes)
            apply(document, change);
        return document.serialized();
    }

    // Applies the changes (an invalid value removes its key) in memory, and keeps them until the file holds
    // them.
    void keep(std::vector<Change> changes) {
        for (auto& change : changes) {
            apply(m_document, change);
            m_pending.push_back(std::move(change));
        }
    }

    // What a replacement of the file is to hold: the file read under the write lock with the changes not
    // stored yet applied over it, and how many of those changes it holds.
    struct Replacement {
        QByteArray bytes;
        std::size_t changes = 0;
        bool needed = false; // false when the file holds all of it already
    };
    Replacement replacementOver(const FileContents& onDisk) {
        load(onDisk);
        Replacement replacement{m_document.serialized(), m_pending.size(), false};
        replacement.needed = replacement.bytes != onDisk.bytes;
        if (!replacement.needed)
            stored(replacement);
        return replacement;
    }

    // The file holds the replacement now.
    void stored(const Replacement& replacement) {
        if (replacement.needed) {
            m_bytes = replacement.bytes;
            m_stamp = currentStamp(m_nativePath);
            m_wellFormed = true;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(replacement.changes));
    }

    // The lock every writer of the file takes, beside it; the folder is made again only when it went.
    // Throws CommonKit::FileLockError.
    std::optional<CommonKit::FileLock> acquireWriteLock() const {
        try {
            return CommonKit::FileLock::acquire(m_lockPath);
        } catch (const CommonKit::FileLockError& error) {
            if (error.code() != CommonKit::FileLockError::Code::openFailed || error.systemError() != ENOENT)
                throw;
        }
        makeSuiteFolder(m_path);
        return CommonKit::FileLock::acquire(m_lockPath);
    }

private:
    static void apply(IniDocument& document, const Change& change) {
        if (change.second.isValid())
            document.setValue(change.first, change.second);
        else
            document.remove(change.first);
    }

    // Takes the read file as the store, with the changes not stored yet applied over it. Returns whether it
    // parsed without fault.
    bool load(const FileContents& contents) {
        if (!m_stamp || contents.bytes != m_bytes) {
            IniDocument::Parsed parsed = IniDocument::parse(contents.bytes);
            if (!parsed.wellFormed)
                CommonKit::logWarning(
                    UserDefaultsError(UserDefaultsError::Code::malformed).technicalDescription(),
                    userDefaultsLog);
            m_document = std::move(parsed.document);
            m_wellFormed = parsed.wellFormed;
            for (const Change& change : m_pending)
                apply(m_document, change);
            m_bytes = contents.bytes;
        }
        m_stamp = contents.stamp;
        return m_wellFormed;
    }

    const QString m_path;
    const QByteArray m_nativePath;
    const QString m_lockPath;
    IniDocument m_document;           // the file as last read or written, with m_pending applied
    QByteArray m_bytes;               // what m_document was read from or written as
    std::optional<FileStamp> m_stamp; // of m_bytes; nothing before the first read
    bool m_wellFormed = true;
    std::vector<Change> m_pending; // oldest first
};

UserDefaults& UserDefaults::standard() {
    static const std::shared_ptr<UserDefaults> instance = [] {
        const auto identifier = CommonKit::BundleInfo::main().identifier;
        const QString name = identifier.value_or(QCoreApplication::applicationName().isEmpty()
                                                     ? QStringLiteral("app.orvokeyboard.shared")
                                                     : QCoreApplication::applicationName());
        auto defaults = suite(name);
        return defaults ? defaults
                        : std::make_shared<UserDefaults>(suitesFolder() + QStringLiteral("/standard.conf"));
    }();
    return *instance;
}

QString UserDefaults::suitesFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/OrvoKeyboard");
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return nullptr;
    static std::mutex registryLock;
    static std::map<QString, std::weak_ptr<UserDefaults>> registry;
    std::lock_guard lock(registryLock);
    auto& slot = registry[name];
    if (auto existing = slot.lock())
        return existing;
    auto created =
        std::make_shared<UserDefaults>(suitesFolder() + QLatin1Char('/') + name + QStringLiteral(".conf"));
    slot = created;
    return created;
}

UserDefaults::UserDefaults(const QString& filePath)
    : m_filePath(filePath)
    , m_file(std::make_unique<File>(filePath)) {
    makeSuiteFolder(filePath);
}

UserDefaults::~UserDefaults() = default;

QVariant UserDefaults::object(const QString& key) const {
    const QString normalized = IniCodec::normalizedKey(key);
    std::lock_guard lock(m_lock);
    m_file->refresh();
    return decode(m_file->document().value(normalized).value_or(QVariant()));
}

bool UserDefaults::contains(const QString& key) const {
    const QString normalized = IniCodec::normalizedKey(key);
    std::lock_guard lock(m_lock);
    m_file->refresh();
    return m_file->document().value(normalized).has_value();
}

QStringList UserDefaults::keys() const {
    std::lock_guard lock(m_lock);
    m_file->refresh();
    return m_file->document().keys();
}

void UserDefaults::set(const QVariant& value, const QString& key) {
    set(QVariantMap{{key, value}});
}

void UserDefaults::set(const QVariantMap& values) {
    auto changes = encodedChanges(values);
    if (changes.empty())
        return;
    store(std::move(changes));
}

void UserDefaults::set(const QVariantMap& values, const std::function<void()>& alongside) {
    auto changes = encodedChanges(values);
    if (changes.empty()) {
        alongside();
        return;
    }
    QByteArray expected;
    {
        std::lock_guard lock(m_lock);
        expected = m_file->serializedWith(changes);
    }
    // A version that cannot be written here is written afresh, and its failure reported, by the write.
    QFuture<std::shared_ptr<FileReplacement>> prepared =
        QtConcurrent::run(&FileReplacement::workers(), [path = m_filePath, expected] {
            try {
                return std::make_shared<FileReplacement>(path, expected);
            } catch (...) {
                return std::shared_ptr<FileReplacement>();
            }
        });
    alongside();
    const std::shared_ptr<FileReplacement> version = prepared.result();
    store(std::move(changes), version.get());
}

bool UserDefaults::store(std::vector<std::pair<QString, QVariant>> changes, FileReplacement* prepared) {
    // The other processes' lock is taken first and this process's only for the steps in memory: reads here
    // never wait for another program's write, nor for the disk.
    std::optional<CommonKit::FileLock> writeLock;
    try {
        writeLock = m_file->acquireWriteLock();
    } catch (const CommonKit::FileLockError& error) {
        CommonKit::logError(
            UserDefaultsError(UserDefaultsError::Code::lockFailed, 0, error.technicalDescription())
                .technicalDescription(),
            userDefaultsLog);
        std::lock_guard lock(m_lock);
        m_file->keep(std::move(changes));
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        m_file->keep(std::move(changes));
    }
    try {
        // The version read stays open until it is replaced, so that freeing it happens off this thread.
        FileContents onDisk = readFile(m_file->nativePath(), true);
        File::Replacement replacement;
        {
            std::lock_guard lock(m_lock);
            replacement = m_file->replacementOver(onDisk);
        }
        if (!replacement.needed)
            return true;
        if (prepared && prepared->bytes() == replacement.bytes)
            prepared->putInPlace();
        else
            FileReplacement(m_file->path(), replacement.bytes).putInPlace();
        std::move(onDisk.file).closeInBackground();
        std::lock_guard lock(m_lock);
        m_file->stored(replacement);
        return true;
    } catch (const UserDefaultsError& error) {
        CommonKit::logError(error.technicalDescription(), userDefaultsLog);
    }
    return false;
}

void UserDefaults::removeObject(const QString& key) {
    set(QVariant(), key);
}

bool UserDefaults::synchronize() {
    {
        std::lock_guard lock(m_lock);
        if (!m_file->hasPending())
            return m_file->reload();
    }
    return store({});
}

bool UserDefaults::boolValue(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumber(value))
        return value.toDouble() != 0;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        return text == QLatin1String("true") || text == QLatin1String("yes") || text.toLongLong() != 0;
    }
    return false;
}

qint64 UserDefaults::integer(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double) // truncated, not rounded
        return static_cast<qint64>(value.toDouble());
    if (value.typeId() == QMetaType::QString)
        return static_cast<qint64>(value.toString().trimmed().toDouble());
    return 0;
}

double UserDefaults::doubleValue(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::Bool || isNumber(value) || value.typeId() == QMetaType::QString)
        return value.toDouble();
    return 0;
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QString || isNumber(value))
        return value.toString();
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return std::nullopt;
}

std::optional<QDateTime> UserDefaults::date(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid())
        return value.toDateTime();
    return std::nullopt;
}

} // namespace CommonSettings
