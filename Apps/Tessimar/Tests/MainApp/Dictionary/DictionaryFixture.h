#pragma once

#include "ManualTimeouts.h"
#include "PersonalDataHarness.h"
#include "StoreTestSupport.h"

#include <CommonAuth/AccountClient.h>
#include <CommonKit/UuidText.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Persistence/ModelContainer.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/PersonalDataSync/PersonalDataSyncCoordinator.h>
#include <Shared/Support/LocalNotificationCenter.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QTest>

#include <MainApp/Views/Dictionary/DictionaryPageViewModel.h>
#include <MainApp/Views/Root/LinuxSidebarTabState.h>
#include <memory>

// The dictionary page's world in one piece: a personal store in a real SQLite file with the page's
// context on it, the program's personal-data sync coordinator (its passes refused, so that only what the
// page records shows in its state, and each attempted pass counted), the main program's and a fake
// helper's channels on the session bus (each on a connection of its own), an in-process notification
// center of its own, the sidebar state and waits that end only when the test fires them. Every notice,
// in-process and at the helper, is written into `notices` in the order it arrived.
struct DictionaryFixture {
    explicit DictionaryFixture(const QString& name)
        : mainProgram(OrvoKeyboard::InterProcessChannel::Role::mainApplication, identifiedConnection(name))
        , helper(
              OrvoKeyboard::InterProcessChannel::Role::helperApplication,
              QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("dictionary-helper")))
        , folder(StoreTestSupport::freshFolder(name))
        , path(folder + QStringLiteral("/personal.store"))
        , device(harness, QFileInfo(folder).fileName()) {
        container = StoreTestSupport::openDictionaryStore(path);
        context = std::make_shared<OrvoKeyboard::ModelContext>(container);
        stateStore = std::make_shared<OrvoKeyboard::DictionarySyncStateStore>(
            OrvoKeyboard::PersonalDataNamespaceID::dictionary,
            std::make_shared<CommonSettings::UserDefaults>(folder + QStringLiteral("/suite.conf")));
        accountClient = std::make_unique<CommonAuth::AccountClient>(*device.authClient, harness.network);
        OrvoKeyboard::PersonalDataSyncCoordinator::Options options;
        options.stateStore = stateStore;
        options.authenticationCheck = [this]() -> QCoro::Task<bool> {
            ++syncAttempts;
            co_return false;
        };
        coordinator = std::make_unique<OrvoKeyboard::PersonalDataSyncCoordinator>(
            container, *device.client, *device.authClient, *accountClient, std::move(options));
        OrvoKeyboard::PersonalDataSyncCoordinator::setShared(coordinator.get());
        notifications.observe(OrvoKeyboard::AppConfig::dictionaryChangedNotification(), &notifications,
                              [this](const auto&) { notices.append(QStringLiteral("dictionaryChanged")); });
        QObject::connect(
            &helper, &OrvoKeyboard::InterProcessChannel::received, &helper,
            [this](const QString& notice, const std::optional<QString>&, const QVariantMap& info) {
                notices.append(notice.section(QLatin1Char('.'), -1) + QLatin1Char(' ') +
                               info.value(QStringLiteral("source")).toString());
            });
    }
    ~DictionaryFixture() { OrvoKeyboard::PersonalDataSyncCoordinator::setShared(nullptr); }

    // A program identity of this test's own (so that its bus names meet no other program's), set before
    // either channel names its bus name.
    static QDBusConnection identifiedConnection(const QString& name) {
        StoreTestSupport::useTestIdentity(name + QString::number(QCoreApplication::applicationPid()));
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("dictionary-main"));
    }
    bool channelsRegistered() const { return mainProgram.isRegistered() && helper.isRegistered(); }

    OrvoKeyboard::MyWordsViewModel::Collaborators words(bool keepsSearchInTabState = true) {
        OrvoKeyboard::MyWordsViewModel::Collaborators collaborators;
        collaborators.context = context;
        collaborators.tabState = keepsSearchInTabState ? &tabState : nullptr;
        collaborators.channel = &mainProgram;
        collaborators.notifications = &notifications;
        collaborators.sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return timeouts.sleep(duration, std::move(token));
        };
        return collaborators;
    }
    std::unique_ptr<OrvoKeyboard::DictionaryPageViewModel> page(bool keepsSearchInTabState = true) {
        return std::make_unique<OrvoKeyboard::DictionaryPageViewModel>(
            OrvoKeyboard::DictionaryPageViewModel::Collaborators{words(keepsSearchInTabState), {}});
    }

    // Stores `terms` in one save from a context of its own, a second apart in creation time, the first
    // oldest (and so listed last).
    void store(const QStringList& terms,
               QDateTime first = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC)) {
        OrvoKeyboard::ModelContext writer(container);
        for (const QString& term : terms) {
            auto entry = std::make_shared<OrvoKeyboard::DictionaryEntry>(QUuid::createUuid(), term,
                                                                         QStringLiteral("manual"));
            entry->createdAt = first;
            first = first.addSecs(1);
            writer.insert(entry);
        }
        writer.save();
    }
    // The stored terms in the store's order, read by a context of their own.
    QStringList terms() const {
        QStringList listed;
        for (const auto& entry : OrvoKeyboard::ModelContext(container).fetch<OrvoKeyboard::DictionaryEntry>())
            listed.append(entry->term);
        return listed;
    }
    QString idOf(const QString& term) const {
        for (const auto& entry : OrvoKeyboard::ModelContext(container).fetch<OrvoKeyboard::DictionaryEntry>())
            if (entry->term == term)
                return CommonKit::uuidText(entry->id);
        return {};
    }
    QStringList tombstones() const { return stateStore->load().tombstones.keys(); }
    // Waits until the fake helper has heard `count` notices in all.
    bool helperHeard(qsizetype count) {
        return QTest::qWaitFor(
            [&] { return notices.filter(QStringLiteral("dictionaryUpdated")).size() >= count; });
    }
    // A trigger that makes the store refuse every `operation` (INSERT, UPDATE, DELETE) of dictionary rows.
    void refuse(const QString& operation) {
        QVERIFY(StoreTestSupport::execute(
            path, {QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON ZDICTIONARYENTRY BEGIN "
                                  "SELECT RAISE(ABORT, 'refused by the test'); END")
                       .arg(operation)}));
    }

    OrvoKeyboard::InterProcessChannel mainProgram;
    OrvoKeyboard::InterProcessChannel helper;
    QString folder;
    QString path;
    PersonalDataHarness harness;
    PersonalDataHarness::Device device;
    std::shared_ptr<OrvoKeyboard::ModelContainer> container;
    std::shared_ptr<OrvoKeyboard::ModelContext> context;
    std::shared_ptr<OrvoKeyboard::DictionarySyncStateStore> stateStore;
    std::unique_ptr<CommonAuth::AccountClient> accountClient;
    std::unique_ptr<OrvoKeyboard::PersonalDataSyncCoordinator> coordinator;
    OrvoKeyboard::LocalNotificationCenter notifications;
    OrvoKeyboard::LinuxSidebarTabState tabState;
    ManualTimeouts timeouts;
    QStringList notices;
    int syncAttempts = 0;
};
