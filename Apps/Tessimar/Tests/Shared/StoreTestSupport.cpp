#include "StoreTestSupport.h"

#include <CommonKit/FileLock.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Models/DictionaryProfile.h>
#include <Shared/Persistence/ModelContainer.h>
#include <TestSupport/PrivateSession.h>
#include <TestSupport/TestServices.h>

#include <QProcess>
#include <QTest>
#include <QUuid>
#include <QtGlobal>

#include <sqlite3.h>

namespace StoreTestSupport {
namespace {

bool bindAll(sqlite3_stmt* statement, const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& value = values[i];
        int result = SQLITE_OK;
        if (!value.isValid() || value.isNull()) {
            result = sqlite3_bind_null(statement, i + 1);
        } else if (value.typeId() == QMetaType::QByteArray) {
            const QByteArray bytes = value.toByteArray();
            result =
                sqlite3_bind_blob(statement, i + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        } else if (value.typeId() == QMetaType::Double) {
            result = sqlite3_bind_double(statement, i + 1, value.toDouble());
        } else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong ||
                   value.typeId() == QMetaType::Bool) {
            result = sqlite3_bind_int64(statement, i + 1, value.toLongLong());
        } else {
            const QByteArray text = value.toString().toUtf8();
            result =
                sqlite3_bind_text(statement, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        if (result != SQLITE_OK)
            return false;
    }
    return true;
}

} // namespace

bool execute(const QString& path, const QStringList& statements) {
    for (const QString& statement : statements) {
        if (!executeBound(path, statement, {}))
            return false;
    }
    return true;
}

bool executeBound(const QString& path, const QString& statement, const QVariantList& values) {
    sqlite3* database = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &database) != SQLITE_OK) {
        sqlite3_close(database);
        return false;
    }
    sqlite3_stmt* prepared = nullptr;
    bool ok =
        sqlite3_prepare_v2(database, statement.toUtf8().constData(), -1, &prepared, nullptr) == SQLITE_OK &&
        bindAll(prepared, values);
    if (ok) {
        const int result = sqlite3_step(prepared);
        ok = result == SQLITE_DONE || result == SQLITE_ROW;
    }
    if (!ok)
        qWarning("SQL failed (%s): %s", qPrintable(statement), sqlite3_errmsg(database));
    sqlite3_finalize(prepared);
    sqlite3_close(database);
    return ok;
}

QString queryText(const QString& path, const QString& statement) {
    sqlite3* database = nullptr;
    QString result;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &database, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v2(database, statement.toUtf8().constData(), -1, &prepared, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(prepared) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(prepared, 0));
            result = text ? QString::fromUtf8(text) : QString();
        }
        sqlite3_finalize(prepared);
    }
    sqlite3_close(database);
    return result;
}

QString freshFolder(const QString& name) {
    const QString path = TestSupport::scratchPath(name + QLatin1Char('-') +
                                                  QUuid::createUuid().toString(QUuid::Id128).left(8));
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

std::shared_ptr<OrvoKeyboard::ModelContainer> openPersonalStore(const QString& path) {
    const OrvoKeyboard::ModelSchema& schema = OrvoKeyboard::DatabaseMigrator::personalStoreSchema();
    return OrvoKeyboard::ModelContainer::open(
        schema, {OrvoKeyboard::ModelConfiguration{QStringLiteral("Personal"), schema, path, false}});
}

std::shared_ptr<OrvoKeyboard::ModelContainer> openDictionaryStore(const QString& path) {
    const OrvoKeyboard::ModelSchema schema{
        "1.0.0", {&OrvoKeyboard::DictionaryProfile::entity(), &OrvoKeyboard::DictionaryEntry::entity()}};
    return OrvoKeyboard::ModelContainer::open(
        schema, {OrvoKeyboard::ModelConfiguration{QStringLiteral("Personal"), schema, path, false}});
}

} // namespace StoreTestSupport

namespace StoreTestSupport {} // namespace StoreTestSupport

namespace StoreTestSupport {

void startChild(QProcess& child, const QString& program, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVO_CHILD_IDENTITY"), program);
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(ORVO_STORE_TEST_CHILD), arguments);
}

bool holdLockElsewhere(QProcess& holder, const QString& program, const QString& lockPath) {
    startChild(holder, program, {QStringLiteral("hold-lock"), lockPath});
    if (!holder.waitForReadyRead(30000))
        return false;
    const QByteArray line = holder.readLine().trimmed();
    if (line != "held")
        qWarning() << "the lock holder reported" << line;
    return line == "held";
}

QList<int> runContending(const QString& program, const QString& lockPath, const QStringList& arguments,
                         int count) {
    auto held = CommonKit::FileLock::acquire(lockPath);
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < count; ++i) {
        auto child = std::make_unique<QProcess>();
        startChild(*child, program, arguments);
        child->waitForStarted();
        children.push_back(std::move(child));
    }
    const bool allWaiting =
        QTest::qWaitFor([&] { return TestSupport::flockWaiters(lockPath) == count; }, 90000);
    held->release();
    QList<int> exitCodes;
    // Each child makes hundreds of durable commits; on a loaded machine with a slow disk that alone has
    // taken 90 s. The wait only guards against a child that hangs.
    for (auto& child : children) {
        const bool ended = child->waitForFinished(240000) && child->exitStatus() == QProcess::NormalExit;
        exitCodes.append(allWaiting && ended ? child->exitCode() : -1);
    }
    return exitCodes;
}

} // namespace StoreTestSupport
