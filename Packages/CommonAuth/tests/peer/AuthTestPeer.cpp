// The other program in cross-process tests: started by a test with a command, it works on the same
// keychain and lock folder as the test and reports on standard output, one line per step.
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/JsonReader.h>
#include <CommonAuth/PlatformCredentialMutationCoordinator.h>
#include <CommonKit/LogKit.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

using namespace CommonAuth;

namespace {

void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// hold-lock <lock file> [milliseconds]: takes the credential lock, says "locked", holds it until a line
// arrives on standard input (or for the given time), then says "released".
int holdLock(const QString& lockPath, std::optional<int> holdMs) {
    PlatformCredentialMutationCoordinator coordinator(lockPath);
    coordinator.withLock([holdMs] {
        say(QStringLiteral("locked"));
        if (holdMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(*holdMs));
            return;
        }
        std::string line;
        std::getline(std::cin, line);
    });
    say(QStringLiteral("released"));
    return 0;
}

QCoro::Task<> reportToken(AuthClient& client, int& pending) {
    try {
        say(QStringLiteral("token ") + co_await client.getPlatformToken());
    } catch (const std::exception& error) {
        say(QStringLiteral("error ") + CommonKit::describeError(error));
    }
    if (--pending == 0)
        QCoreApplication::quit();
}

// token <base address> <keychain service> <keychain group> <lock file> <count>: the helper program's
// authentication over the shared keychain and lock folder asks for the platform token <count> times at
// once and says each answer ("token <access token>" or "error <description>").
int tokens(const QStringList& arguments) {
    QNetworkAccessManager network;
    AuthDiagnostics journal(false);
    const CommonSettings::KeychainManager keychain(arguments[1], arguments[2]);
    AuthClient client(std::make_shared<TokenStorage>(keychain, arguments[3]), PowSolver(), network, journal);
    client.configure(AuthClient::Configuration{{AuthEnvironment::Name::production, QUrl(arguments[0])},
                                               keychain,
                                               arguments[3],
                                               QStringLiteral("mac_helper"),
                                               AuthClient::AuthenticationPolicy::registeredOnly});
    int pending = arguments[4].toInt();
    std::vector<QCoro::Task<>> callers;
    QTimer::singleShot(0, [&] {
        for (int i = 0, count = pending; i < count; ++i)
            callers.push_back(reportToken(client, pending));
    });
    const int status = QCoreApplication::exec();
    journal.feedbackFields(); // every recorded event is written before the program ends
    return status;
}

// sign-in-again <base address> <keychain service> <keychain group> <lock file> <tokens json> <user id>:
// the other program signs out (removing the stored credential) and signs in again with the given token
// pair, as its sign-in page stores it; says "signed in again" once the new credential is stored.
int signInAgain(const QStringList& arguments) {
    QNetworkAccessManager network;
    AuthDiagnostics journal(false);
    const CommonSettings::KeychainManager keychain(arguments[1], arguments[2]);
    AuthClient client(std::make_shared<TokenStorage>(keychain, arguments[3]), PowSolver(), network, journal);
    client.configure(AuthClient::Configuration{{AuthEnvironment::Name::production, QUrl(arguments[0])},
                                               keychain,
                                               arguments[3],
                                               QStringLiteral("mac_helper"),
                                               AuthClient::AuthenticationPolicy::registeredOnly});
    if (!client.logoutPlatform())
        return 1;
    const auto tokens = TokenResponse::TokenInfo::fromJson(
        JsonReader(QJsonDocument::fromJson(arguments[4].toUtf8()).object()));
    QTimer::singleShot(0, [&] {
        QCoro::connect(
            client.injectExternalAuth(tokens, arguments[5], QStringLiteral("fingerprint"), AuthType::email),
            &client, [](const QUuid&) {
                say(QStringLiteral("signed in again"));
                QCoreApplication::quit();
            });
    });
    const int status = QCoreApplication::exec();
    journal.feedbackFields();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    CommonKit::LogKit::shared().setMinimumLevel(CommonKit::LogLevel::warning);
    if (arguments.size() == 2 && arguments[0] == QLatin1String("hold-lock"))
        return holdLock(arguments[1], std::nullopt);
    if (arguments.size() == 3 && arguments[0] == QLatin1String("hold-lock"))
        return holdLock(arguments[1], arguments[2].toInt());
    if (arguments.size() == 6 && arguments[0] == QLatin1String("tokens"))
        return tokens(arguments.mid(1));
    if (arguments.size() == 7 && arguments[0] == QLatin1String("sign-in-again"))
        return signInAgain(arguments.mid(1));
    say(QStringLiteral(
        "usage: hold-lock <lock file> [milliseconds] | tokens <address> <service> <group> "
        "<lock file> <count> | sign-in-again <address> <service> <group> <lock file> <tokens> <user id>"));
    return 2;
}
