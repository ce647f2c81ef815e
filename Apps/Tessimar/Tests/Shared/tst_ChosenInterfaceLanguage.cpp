#include <CommonAuth/AccountError.h>
#include <CommonAuth/AuthError.h>
#include <Shared/Support/ProgramLanguage.h>
#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>

#include <QFile>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

using TessimarCore::LocalizedStrings;

namespace {

bool holdsHangul(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3; });
}

} // namespace

// A language chosen in the main program, as both programs apply it at start-up: the programs' own texts,
// the account package's errors, the key names and the face of the Han characters all follow it.
class tst_ChosenInterfaceLanguage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { OrvoKeyboard::ProgramLanguage::apply(QStringLiteral("ko")); }

    void theProgramsOwnTextsComeFromItsTable() {
        QCOMPARE(LocalizedStrings::language(), u"ko"_qs);
        QFile file(LocalizedStrings::builtInFolder() + QStringLiteral("/ko.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
        for (const QString& key :
             {u"settings.title"_qs, u"popover.openDashboard"_qs, u"hint.onboarding.ready.title"_qs}) {
            QCOMPARE(LocalizedStrings::localized(key), table.value(key).toString());
            QVERIFY2(holdsHangul(LocalizedStrings::localized(key)), qPrintable(key));
        }
        QCOMPARE(QLocale().language(), QLocale::Korean);
    }

    void theAccountErrorsFollowIt() {
        for (const QString& text : {CommonAuth::AuthError::networkError({}).errorDescription(),
                                    CommonAuth::AccountError::invalidCode({}).errorDescription(),
                                    CommonAuth::AccountError::tooManyAttempts(30).errorDescription()})
            QVERIFY2(holdsHangul(text), qPrintable(text));
        QVERIFY(CommonAuth::AccountError::tooManyAttempts(30).errorDescription().contains(u"30"_qs));
    }

    // Han characters, which the languages draw differently, take the language's face of the CJK font.
    void hanCharactersTakeTheLanguagesFace() {
        QTextLayout layout(QStringLiteral("直"), QGuiApplication::font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QStringList families;
        for (const QGlyphRun& run : layout.glyphRuns())
            families.append(run.rawFont().familyName());
        QVERIFY2(families.contains(u"Noto Sans CJK KR"_qs), qPrintable(families.join(u", "_qs)));
    }

    void theKeyNamesFollowIt() {
        QCOMPARE(TessimarCore::KeyboardShortcut::fnSpace().displayString(), u"오른쪽 Ctrl + 스페이스"_qs);
        QCOMPARE(TessimarCore::KeyboardShortcut::fnShift().keyCapLabels(),
                 (QStringList{u"오른쪽 Ctrl"_qs, u"Shift"_qs}));
    }
};

ORVO_TEST_MAIN(tst_ChosenInterfaceLanguage)
#include "tst_ChosenInterfaceLanguage.moc"
