#include "LegacyStoreFixture.h"

#include <Shared/Dictionary/DictionaryText.h>
#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Models/DictionaryProfile.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>

#include <QFile>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

#include <sqlite3.h>
#include <stdexcept>

using namespace OrvoKeyboard;

namespace LegacyStoreFixture {
namespace {

struct Kind {
    QString text;
    std::optional<QString> refinedText;
    std::optional<QString> status;
    std::optional<QString> context;
    std::optional<QString> meta;
    std::optional<QString> audioFilename;
    // The current form after migration.
    std::optional<QString> expectedRefined;
    QString expectedMode;
    std::optional<QString> expectedTarget;
};

const QList<Kind>& kinds() {
    static const QList<Kind> list{
        {QStringLiteral("hello there world"), std::nullopt, std::nullopt,
         QStringLiteral(R"({"bundleId":"org.kde.kate","appName":"Kate","appType":"ide",)"
                        R"("inputContext":{"isEditable":true,"textBeforeCursor":"Dear"}})"),
         QStringLiteral(
             R"({"refineKind":"dictation","refineTranslationLanguage":"Japanese","dictionaryCount":2})"),
         QStringLiteral("2024-01-01_10-00-00_0a1b2c3d.ogg"), QStringLiteral("hello there world"),
         QStringLiteral("dictation"), QStringLiteral("Japanese")},
        {QStringLiteral("make it formal"), QStringLiteral("Dear Sir"), std::nullopt,
         QStringLiteral(R"({"bundleId":"org.mozilla.firefox","appName":"Firefox","appType":"browser",)"
                        R"("inputContext":{"isEditable":true,"selectedText":"hi there"}})"),
         std::nullopt, std::nullopt, QStringLiteral("Dear Sir"), QStringLiteral("edit"), std::nullopt},
        {QString(), std::nullopt, QStringLiteral("error"), std::nullopt, std::nullopt,
         QStringLiteral("2024-01-02_09-30-00_deadbeef.wav"), std::nullopt, QStringLiteral("dictation"),
         std::nullopt},
    };
    return list;
}

const QStringList entryTerms{QStringLiteral("  Open   AI "), QStringLiteral("Kubernetes")};

class Database {
public:
    explicit Database(const QString& path) {
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_handle) != SQLITE_OK)
            fail("open");
        exec("BEGIN");
    }
    ~Database() { sqlite3_close(m_handle); }

    void exec(const QString& sql, const QVariantList& values = {}) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_handle, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
            fail(sql);
        for (int i = 0; i < values.size(); ++i) {
            const QVariant& value = values[i];
            if (!value.isValid())
                sqlite3_bind_null(statement, i + 1);
            else if (value.typeId() == QMetaType::QByteArray)
                sqlite3_bind_blob(statement, i + 1, value.toByteArray().constData(),
                                  int(value.toByteArray().size()), SQLITE_TRANSIENT);
            else if (value.typeId() == QMetaType::Double)
                sqlite3_bind_double(statement, i + 1, value.toDouble());
            else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
                sqlite3_bind_int64(statement, i + 1, value.toLongLong());
            else
                sqlite3_bind_text(statement, i + 1, value.toString().toUtf8().constData(), -1,
                                  SQLITE_TRANSIENT);
        }
        const int result = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (result != SQLITE_DONE)
            fail(sql);
    }

    void commit() { exec(QStringLiteral("COMMIT")); }

private:
    [[noreturn]] void fail(const QString& what) {
        throw std::runtime_error(QStringLiteral("fixture SQL failed (%1): %2")
                                     .arg(what, QString::fromUtf8(sqlite3_errmsg(m_handle)))
                                     .toStdString());
    }

    sqlite3* m_handle = nullptr;
};

QVariant optional(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}

QVariant sealed(const std::optional<QString>& value) {
    return optional(FieldEncryptor::encrypt(value));
}

} // namespace

void write(const QString& path, int version, int recordCount) {
    QFile::remove(path);
    Database db(path);
    const bool minimised = version >= 3;
    QString recordColumns = QStringLiteral(
        "Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZID BLOB, ZCREATEDAT TIMESTAMP, ZTEXT "
        "VARCHAR, "
        "ZREFINEDTEXT VARCHAR, ZMODE VARCHAR, ZLANGUAGE VARCHAR, ZDURATION FLOAT, ZWORDCOUNT INTEGER, "
        "ZAUDIOFILENAME VARCHAR, ZAUDIOFILESIZE INTEGER, ZAUDIOFILETYPE VARCHAR, ZASRPROVIDER VARCHAR, "
        "ZREFINEMODEL VARCHAR, ZCONTEXT VARCHAR, ZPROCESSINGMETA VARCHAR, ZSTATUS VARCHAR");
    if (minimised)
        recordColumns += QStringLiteral(", ZRECORDINGMODE VARCHAR, ZTARGETTRANSLATIONLANGUAGE VARCHAR");
    db.exec(QStringLiteral("CREATE TABLE ZTRANSCRIPTIONRECORD (") + recordColumns + QLatin1Char(')'));
    db.exec(QStringLiteral(
                "CREATE TABLE ZDICTIONARYENTRY (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
                "ZID BLOB, ZTERM VARCHAR, ZNORMALIZEDTERM VARCHAR, ZCREATEDAT TIMESTAMP") +
            (version >= 4 ? QStringLiteral(", ZSOURCE VARCHAR)") : QStringLiteral(")")));
    if (version >= 2) {
        db.exec(
            QStringLiteral("CREATE TABLE ZDICTIONARYPROFILE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT "
                           "INTEGER, ZID BLOB, ZNAME VARCHAR, ZICONNAME VARCHAR, ZCREATEDAT TIMESTAMP, "
                           "ZENABLEDPACKAGEIDS VARCHAR, ZKNOWNDEFAULTPACKAGEIDS VARCHAR)"));
        db.exec(QStringLiteral(
                    "INSERT INTO ZDICTIONARYPROFILE VALUES (1, 4, 1, ?, 'default', 'text.book.closed', 0, "
                    "'[]', '[]')"),
                {DictionaryProfile::defaultId().toRfc4122()});
    }

    for (int i = 0; i < recordCount; ++i) {
        const Kind& kind = kinds()[i % kinds().size()];
        const bool legacyEncrypted = version == 2;
        const auto field = [&](const std::optional<QString>& value) {
            return legacyEncrypted || minimised ? sealed(value) : optional(value);
        };
        QVariantList values{
            QUuid::createUuid().toRfc4122(),
            double(i),
            minimised ? sealed(kind.text) : QVariant(kind.text),
            minimised ? optional(kind.expectedRefined) : optional(kind.refinedText),
            QStringLiteral("Direct"),
            QStringLiteral("en"),
            1.5,
            qint64(3),
            field(kind.audioFilename),
            kind.audioFilename ? QVariant(qint64(1024)) : QVariant(),
            field(kind.audioFilename ? std::optional<QString>(QStringLiteral("ogg")) : std::nullopt),
            field(QStringLiteral("asr-a")),
            field(QStringLiteral("llm-a")),
            minimised ? QVariant() : field(kind.context),
            minimised ? QVariant() : field(kind.meta),
            optional(kind.status)};
        QString sql =
            QStringLiteral("INSERT INTO ZTRANSCRIPTIONRECORD (Z_ENT, Z_OPT, ZID, ZCREATEDAT, ZTEXT, "
                           "ZREFINEDTEXT, ZMODE, ZLANGUAGE, ZDURATION, ZWORDCOUNT, ZAUDIOFILENAME, "
                           "ZAUDIOFILESIZE, ZAUDIOFILETYPE, ZASRPROVIDER, ZREFINEMODEL, ZCONTEXT, "
                           "ZPROCESSINGMETA, ZSTATUS");
        if (minimised) {
            sql += QStringLiteral(", ZRECORDINGMODE, ZTARGETTRANSLATIONLANGUAGE) VALUES (1, 1") +
                   QStringLiteral(", ?").repeated(18) + QLatin1Char(')');
            values << kind.expectedMode << optional(kind.expectedTarget);
        } else {
            sql += QStringLiteral(") VALUES (1, 1") + QStringLiteral(", ?").repeated(16) + QLatin1Char(')');
        }
        db.exec(sql, values);
    }

    for (const QString& term : entryTerms) {
        // Before version 4 the normalised form was the term itself.
        const QString normalized = version >= 4 ? dictionaryNormalized(term) : term;
        QVariantList values{QUuid::createUuid().toRfc4122(), term, normalized, 0.0};
        QString sql =
            QStringLiteral("INSERT INTO ZDICTIONARYENTRY (Z_ENT, Z_OPT, ZID, ZTERM, ZNORMALIZEDTERM, "
                           "ZCREATEDAT");
        if (version >= 4) {
            sql += QStringLiteral(", ZSOURCE) VALUES (2, 1, ?, ?, ?, ?, ?)");
            values << (version >= 6 ? QVariant(QStringLiteral("manual")) : QVariant());
        } else {
            sql += QStringLiteral(") VALUES (2, 1, ?, ?, ?, ?)");
        }
        db.exec(sql, values);
    }
    db.commit();
}

QString verifyMigrated(const std::shared_ptr<ModelContainer>& container, int recordCount) {
    ModelContext context(container);
    FetchDescriptor<TranscriptionRecord> ordered;
    ordered.sortBy = {{QStringLiteral("createdAt"), true}};
    const auto records = context.fetch(ordered);
    if (qsizetype(records.size()) != recordCount)
        return QStringLiteral("%1 records instead of %2").arg(records.size()).arg(recordCount);
    for (int i = 0; i < recordCount; ++i) {
        const Kind& kind = kinds()[i % kinds().size()];
        const TranscriptionRecord& record = *records[size_t(i)];
        const QString where = QStringLiteral("record %1: ").arg(i);
        if (!kind.text.isEmpty() && !record.text.startsWith(FieldEncryptor::prefix))
            return where + QStringLiteral("transcript not encrypted");
        if (record.decryptedText() != kind.text)
            return where + QStringLiteral("transcript reads \"%1\"").arg(record.decryptedText());
        if (record.refinedText != kind.expectedRefined)
            return where + QStringLiteral("refined text is %1")
                               .arg(record.refinedText.value_or(QStringLiteral("absent")));
        if (record.recordingMode != kind.expectedMode)
            return where + QStringLiteral("recording mode is ") +
                   record.recordingMode.value_or(QStringLiteral("absent"));
        if (record.targetTranslationLanguage != kind.expectedTarget)
            return where + QStringLiteral("translation target is ") +
                   record.targetTranslationLanguage.value_or(QStringLiteral("absent"));
        if (record.context || record.processingMeta)
            return where + QStringLiteral("legacy blobs still present");
        if (record.audioFilename && !record.audioFilename->startsWith(FieldEncryptor::prefix))
            return where + QStringLiteral("file name not encrypted");
        if (FieldEncryptor::decrypt(record.audioFilename) != kind.audioFilename)
            return where + QStringLiteral("file name does not read back");
        if (FieldEncryptor::decrypt(record.asrProvider) != QStringLiteral("asr-a") ||
            !record.asrProvider->startsWith(FieldEncryptor::prefix))
            return where + QStringLiteral("provider label not encrypted");
    }
    const auto entries = context.fetch<DictionaryEntry>();
    if (entries.size() != size_t(entryCount))
        return QStringLiteral("%1 dictionary entries").arg(entries.size());
    for (const auto& entry : entries) {
        if (entry->normalizedTerm != dictionaryNormalized(entry->term))
            return QStringLiteral("entry \"%1\" has normalised term \"%2\"")
                .arg(entry->term, entry->normalizedTerm);
        if (entry->source != QStringLiteral("manual"))
            return QStringLiteral("entry \"%1\" has no source").arg(entry->term);
    }
    FetchDescriptor<DictionaryProfile> defaults;
    defaults.predicate =
        Predicate::equal(QStringLiteral("id"), QVariant::fromValue(DictionaryProfile::defaultId()));
    if (context.fetchCount(defaults) != 1)
        return QStringLiteral("the default profile is missing or doubled");
    return {};
}

} // namespace LegacyStoreFixture
