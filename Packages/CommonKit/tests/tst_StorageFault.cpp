#include <CommonKit/StorageFault.h>
#include <TestSupport/SmallDisk.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <linux/capability.h>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>

using CommonKit::StorageFault;

namespace {

// This thread without root's right to write past a folder's mode, as any user is; given back with this.
class WithoutOverride {
public:
    WithoutOverride() {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        m_held = ::syscall(SYS_capget, &m_header, m_saved) == 0;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        m_held = m_held && ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutOverride() {
        if (m_held)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    bool isHeld() const { return m_held; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_held = false;
};

} // namespace

// Which errors say that a disk takes no writes, and what a probe of a real folder finds: a folder with
// room, a full disk, one bound read-only, and another user's folder.
class tst_StorageFault : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void faultOfASystemError_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<std::optional<StorageFault>>("fault");
        QTest::addRow("ENOSPC") << ENOSPC << std::optional(StorageFault::full);
        QTest::addRow("EDQUOT") << EDQUOT << std::optional(StorageFault::full);
        QTest::addRow("EROFS") << EROFS << std::optional(StorageFault::readOnly);
        QTest::addRow("EACCES") << EACCES << std::optional(StorageFault::denied);
        QTest::addRow("EPERM") << EPERM << std::optional(StorageFault::denied);
        QTest::addRow("EIO") << EIO << std::optional<StorageFault>();
        QTest::addRow("none") << 0 << std::optional<StorageFault>();
    }
    void faultOfASystemError() {
        QFETCH(int, error);
        QFETCH(std::optional<StorageFault>, fault);
        QCOMPARE(CommonKit::storageFaultOfSystemError(error), fault);
    }

    void probeOfAFolder() {
        TestSupport::SmallDisk disk(TestSupport::scratchPath(QStringLiteral("probed")) +
                                    QStringLiteral("/disk"));
        QVERIFY2(disk.mount(1024 * 1024), qPrintable(disk.failure()));
        QCOMPARE(CommonKit::probeStorageFault(disk.path()), std::optional<StorageFault>());

        QVERIFY2(disk.fill(), qPrintable(disk.failure()));
        QCOMPARE(CommonKit::probeStorageFault(disk.path()), std::optional(StorageFault::full));
        disk.makeRoom();

        QVERIFY2(disk.makeReadOnly(), qPrintable(disk.failure()));
        QCOMPARE(CommonKit::probeStorageFault(disk.path()), std::optional(StorageFault::readOnly));
        QVERIFY2(disk.makeWritable(), qPrintable(disk.failure()));

        const QString foreign = disk.path() + QStringLiteral("/another-users");
        QVERIFY(QDir().mkpath(foreign));
        QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        {
            const WithoutOverride user;
            QVERIFY(user.isHeld());
            QCOMPARE(CommonKit::probeStorageFault(foreign), std::optional(StorageFault::denied));
        }
        // Nothing is left behind.
        QVERIFY(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // A folder not made yet, as the store's is on a first start, is probed where making it fails: in the
    // nearest folder on the way that exists.
    void probeOfAFolderNotMadeYet() {
        TestSupport::SmallDisk disk(TestSupport::scratchPath(QStringLiteral("unmade")) +
                                    QStringLiteral("/disk"));
        QVERIFY2(disk.mount(1024 * 1024), qPrintable(disk.failure()));
        const QString unmade = disk.path() + QStringLiteral("/Data/Database");
        QCOMPARE(CommonKit::probeStorageFault(unmade), std::optional<StorageFault>());
        QVERIFY(!QFileInfo::exists(disk.path() + QStringLiteral("/Data")));

        QVERIFY2(disk.fill(), qPrintable(disk.failure()));
        QCOMPARE(CommonKit::probeStorageFault(unmade), std::optional(StorageFault::full));
        disk.makeRoom();

        QVERIFY2(disk.makeReadOnly(), qPrintable(disk.failure()));
        QCOMPARE(CommonKit::probeStorageFault(unmade), std::optional(StorageFault::readOnly));
        QVERIFY2(disk.makeWritable(), qPrintable(disk.failure()));

        QCOMPARE(::chown(QFile::encodeName(disk.path()).constData(), 65534, 65534), 0);
        {
            const WithoutOverride user;
            QVERIFY(user.isHeld());
            QCOMPARE(CommonKit::probeStorageFault(unmade), std::optional(StorageFault::denied));
        }
        QVERIFY(
            QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
};

ORVO_TEST_MAIN(tst_StorageFault)
#include "tst_StorageFault.moc"
