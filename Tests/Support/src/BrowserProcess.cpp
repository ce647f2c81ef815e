#include <TestSupport/BrowserProcess.h>

#include <QDirIterator>
#include <QFile>

#include <csignal>
#include <unistd.h>

namespace TestSupport {
namespace {

// A fresh Firefox profile shows first-run pages and notices and talks to the network at start.
const char* const firefoxPreferences = R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.startup.page", 0);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.newtabpage.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.policy.dataSubmissionPolicyBypassNotification", true);
user_pref("datareporting.policy.firstRunURL", "");
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("termsofuse.bypassNotification", true);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.enabled", false);
user_pref("app.normandy.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("browser.safebrowsing.update.enabled", false);
user_pref("browser.tabs.warnOnClose", false);
)";

} // namespace

BrowserProcess::BrowserProcess(Kind kind, const QUrl& page, const QStringList& extraArguments,
                               Sandbox sandbox) {
    QStringList arguments;
    QString program;
    if (kind == Kind::chromium) {
        program = QStringLiteral("chromium");
        arguments = {QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                     QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                     // No keyring for the profile's passwords: the test's keyring would prompt.
                     QStringLiteral("--password-store=basic"),
                     QStringLiteral("--user-data-dir=") + m_profile.path()};
        // Its sandbox refuses to run as root.
        if (geteuid() == 0)
            arguments << QStringLiteral("--no-sandbox");
        arguments << extraArguments << QStringLiteral("--new-window") << page.toString();
    } else {
        program = QStringLiteral("firefox-esr");
        QFile preferences(m_profile.filePath(QStringLiteral("user.js")));
        if (preferences.open(QIODevice::WriteOnly))
            preferences.write(firefoxPreferences);
        preferences.close();
        arguments = QStringList{QStringLiteral("--no-remote"), QStringLiteral("--profile"), m_profile.path()}
                    << extraArguments << page.toString();
    }
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output += m_process.readAll(); });
    if (sandbox == Sandbox::pidNamespace) {
        // The browser is the namespace's first process; it ends with the one that made it.
        arguments.prepend(program);
        arguments =
            QStringList{QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--kill-child")}
            << arguments;
        program = QStringLiteral("unshare");
        m_sandboxed = true;
    }
    m_process.start(program, arguments);
}

BrowserProcess::~BrowserProcess() {
    // In a sandbox the browser is the child of the process that made the namespace, which ends once the
    // browser has: the browser is asked to end, so that it ends as it does outside (a killed one leaves
    // its files behind).
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(m_process.processId()));
    const QList<QByteArray> browsers = m_sandboxed && children.open(QIODevice::ReadOnly)
                                           ? children.readAll().simplified().split(' ')
                                           : QList<QByteArray>();
    if (!browsers.isEmpty() && browsers.first().toInt() > 0)
        ::kill(pid_t(browsers.first().toInt()), SIGTERM);
    else
        m_process.terminate();
    if (!m_process.waitForFinished(15000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The browser leaves read-only files in its profile, which the folder's removal would skip.
    QDirIterator files(m_profile.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        QFile::setPermissions(files.next(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString BrowserProcess::output() {
    m_output += m_process.readAll();
    return QString::fromLocal8Bit(m_output);
}

} // namespace TestSupport
