#include <TestSupport/TestMain.h>

#include <QFontMetricsF>
#include <QTest>

#include <Views/ClipboardPromptLayout.h>
#include <Views/OverlayErrorPromptLayout.h>
#include <Views/OverlayPanelLayoutPolicy.h>
#include <Views/RecordingOverlayLayoutMetrics.h>
#include <Views/VoiceEditResultPopupLayout.h>
#include <algorithm>
#include <cmath>

using namespace OrvoKeyboardHelper;
namespace Metrics = RecordingOverlayLayoutMetrics;
using TessimarCore::HintContent;

Q_DECLARE_METATYPE(OrvoKeyboardHelper::ContainerPhase)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::ClipboardRecoveryState)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::OverlayPresentation)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::OverlayLayoutInputs)
Q_DECLARE_METATYPE(QList<QRectF>)

namespace {

RecordingContextNoticePresentation notice(const QString& text) {
    return {{QUuid::createUuid(), text, text, RecordingContextNotice::Style::informational},
            RecordingContextNoticePresentation::Phase::readable};
}

OverlayPresentation presentation(ContainerPhase phase, std::optional<QString> noticeText = std::nullopt) {
    OverlayPresentation value;
    value.container = phase;
    if (noticeText)
        value.recordingContextNotice = notice(*noticeText);
    return value;
}

const QString shortNotice = QStringLiteral("Using Mic");
const RecordingModeIndicatorContent shortIndicator{QStringLiteral("globe"), QStringLiteral("FR")};

} // namespace

// The panel's size and click regions for what the overlay shows, from the pill alone to popups and rows
// stacked above the pill.
class tst_OverlayLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void barSizeFollowsThePhaseAndTheTimeIndicator_data() {
        QTest::addColumn<ContainerPhase>("phase");
        QTest::addColumn<bool>("timeShown");
        QTest::addColumn<bool>("cancelShown");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("idle") << ContainerPhase::idle << false << false << QSizeF(40, 6);
        QTest::newRow("hover") << ContainerPhase::hover << false << false << QSizeF(70, 34);
        QTest::newRow("starting") << ContainerPhase::starting << true << true << QSizeF(70, 34);
        QTest::newRow("recording") << ContainerPhase::recording << true << false << QSizeF(70, 34);
        QTest::newRow("dictating") << ContainerPhase::recordingDictating << false << false << QSizeF(82, 34);
        QTest::newRow("editing selection")
            << ContainerPhase::editingSelection << false << false << QSizeF(70, 34);
        QTest::newRow("hands-free") << ContainerPhase::recordingHandsFree << false << false << QSizeF(92, 34);
        QTest::newRow("hands-free with timer")
            << ContainerPhase::recordingHandsFree << true << false << QSizeF(202, 34);
        QTest::newRow("translation with timer")
            << ContainerPhase::recordingTranslation << true << false << QSizeF(202, 34);
        QTest::newRow("hands-free dictating")
            << ContainerPhase::recordingHandsFreeDictating << false << false << QSizeF(92, 34);
        QTest::newRow("hands-free dictating with timer")
            << ContainerPhase::recordingHandsFreeDictating << true << false << QSizeF(178, 34);
        QTest::newRow("transcribing") << ContainerPhase::transcribing << false << false << QSizeF(92, 34);
        QTest::newRow("transcribing with cancel")
            << ContainerPhase::transcribing << false << true << QSizeF(120, 34);
        QTest::newRow("refining with cancel") << ContainerPhase::refining << true << true << QSizeF(120, 34);
        QTest::newRow("retrying") << ContainerPhase::retrying << true << false << QSizeF(92, 34);
    }
    void barSizeFollowsThePhaseAndTheTimeIndicator() {
        QFETCH(ContainerPhase, phase);
        QFETCH(bool, timeShown);
        QFETCH(bool, cancelShown);
        QTEST(Metrics::barSize(phase, timeShown, cancelShown), "size");
        // Without a popup or rows the bar is the whole panel and its one region.
        OverlayLayoutInputs inputs;
        inputs.recordingTimeShown = timeShown;
        inputs.processingCancelShown = cancelShown;
        const OverlayPanelLayout layout = OverlayPanelLayoutPolicy::panelLayout(presentation(phase), inputs);
        QFETCH(QSizeF, size);
        QCOMPARE(layout.panelSize, size);
        QCOMPARE(layout.interactiveRegions, QList<QRectF>{QRectF(QPointF(0, 0), size)});
    }

    void hiddenWithoutPopupIsOnePointWithoutRegions() {
        OverlayPresentation hidden = presentation(ContainerPhase::hidden, shortNotice);
        hidden.toast = ToastContent::warning(QStringLiteral("ignored"));
        const OverlayPanelLayout layout =
            OverlayPanelLayoutPolicy::panelLayout(hidden, OverlayLayoutInputs{});
        QCOMPARE(layout.panelSize, QSizeF(1, 1));
        QVERIFY(layout.interactiveRegions.isEmpty());
    }

    void hintPopupClampsItsWidth_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<QString>>("description");
        QTest::addColumn<double>("width");
        QTest::newRow("short title") << QStringLiteral("Hi") << std::optional<QString>() << 240.0;
        QTest::newRow("very long title")
            << QString(80, QLatin1Char('W')) << std::optional<QString>() << 360.0;
        QTest::newRow("long description")
            << QStringLiteral("Hi") << std::optional<QString>(QString(80, QLatin1Char('m'))) << 360.0;
    }
    void hintPopupClampsItsWidth() {
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, description);
        HintContent hint;
        hint.title = title;
        hint.description = description;
        const QSizeF size = Metrics::hintPopupSize(hint);
        QTEST(size.width(), "width");
        QCOMPARE(size.height(), 78.0);
    }

    void hintPopupBetweenTheClampsIsTheMeasuredTextPlusPadding() {
        HintContent hint;
        const QFont font = Metrics::systemFont(14, QFont::DemiBold);
        while (Metrics::textWidth(hint.title, font) + 32 <= 280)
            hint.title += QLatin1Char('x');
        const double measured = Metrics::textWidth(hint.title, font);
        QVERIFY2(measured + 32 > 240 && measured + 32 < 360, "the fixture must lie between the clamps");
        QCOMPARE(Metrics::hintPopupSize(hint).width(), std::ceil(measured + 32));
    }

    void noticeRowClampsAndWraps_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("short") << shortNotice << QSizeF(180, 34);
        QTest::newRow("too long for one line") << QString(120, QLatin1Char('W')) << QSizeF(360, 50);
    }
    void noticeRowClampsAndWraps() {
        QFETCH(QString, text);
        QTEST(Metrics::recordingContextNoticeSize(text), "size");
    }

    void noticeRowAtTheBoundary() {
        // A natural width of exactly 360 fits on one line; one more point wraps.
        const QFont font = Metrics::systemFont(13, QFont::Medium);
        QString text;
        while (std::ceil(Metrics::textWidth(text + QLatin1Char('i'), font) + 47) <= 360)
            text += QLatin1Char('i');
        const double natural = std::ceil(Metrics::textWidth(text, font) + 47);
        QCOMPARE(Metrics::recordingContextNoticeSize(text).height(), natural > 360 ? 50.0 : 34.0);
        QCOMPARE(Metrics::recordingContextNoticeSize(text + QStringLiteral("WW")), QSizeF(360, 50));
    }

    void modeIndicatorWidth_data() {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        const QFont font = Metrics::systemFont(13, QFont::Medium);
        const QString middle = QString(14, QLatin1Char('x'));
        QTest::newRow("short text") << QStringLiteral("globe") << QStringLiteral("FR") << 140.0;
        QTest::newRow("long text") << QStringLiteral("globe") << QString(90, QLatin1Char('W')) << 360.0;
        QTest::newRow("known symbol") << QStringLiteral("lightbulb.min") << middle
                                      << std::ceil(Metrics::textWidth(middle, font) + 24 + 8 + 6);
        QTest::newRow("unknown symbol falls back to 12")
            << QStringLiteral("no.such.symbol") << middle
            << std::ceil(Metrics::textWidth(middle, font) + 24 + 12 + 6);
    }
    void modeIndicatorWidth() {
        QFETCH(QString, icon);
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(Metrics::modeIndicatorWidth({icon, text}), std::clamp(expected, 140.0, 360.0));
    }

    void popupSizes_data() {
        QTest::addColumn<OverlayPresentation>("shown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSizeF>("size");
        const auto popup = [](PopupContent content) {
            OverlayPresentation value = presentation(ContainerPhase::recordingHandsFree, shortNotice);
            value.popup = std::move(content);
            return value;
        };
        const auto clipboard = [&](ClipboardRecoveryState state) {
            return popup(PopupContent::clipboardPrompt(state));
        };
        const auto voiceEdit = [&](ClipboardRecoveryState state) {
            return popup(PopupContent::voiceCommandResult(state));
        };
        const auto copied = ClipboardRecoveryState::copied;
        const auto needsCopy = ClipboardRecoveryState::needsCopy;
        const QString oneLine = QString(31, QLatin1Char('a'));
        const QString twoLines = QString(32, QLatin1Char('a'));
        const QString longText = QString(500, QLatin1Char('a'));

        QTest::newRow("alert") << popup(PopupContent{
                                      TessimarCore::AlertContent(TessimarCore::AlertType::transcriptionError,
                                                                 QStringLiteral("t"), std::nullopt, {}, {})})
                               << QString() << QSizeF(360, 176);
        QTest::newRow("clipboard copied, empty") << clipboard(copied) << QString() << QSizeF(360, 52);
        QTest::newRow("clipboard copied, blank")
            << clipboard(copied) << QStringLiteral(" \n ") << QSizeF(360, 52);
        QTest::newRow("clipboard copied, 31 characters") << clipboard(copied) << oneLine << QSizeF(360, 72);
        QTest::newRow("clipboard copied, 32 characters") << clipboard(copied) << twoLines << QSizeF(360, 92);
        QTest::newRow("clipboard needs copy, empty") << clipboard(needsCopy) << QString() << QSizeF(360, 98);
        QTest::newRow("clipboard needs copy, one line")
            << clipboard(needsCopy) << oneLine << QSizeF(360, 118);
        QTest::newRow("clipboard needs copy, long") << clipboard(needsCopy) << longText << QSizeF(360, 138);
        QTest::newRow("clipboard, line feeds")
            << clipboard(copied) << QStringLiteral("a\n\nb") << QSizeF(360, 92);
        QTest::newRow("voice edit copied, empty") << voiceEdit(copied) << QString() << QSizeF(440, 154);
        QTest::newRow("voice edit needs copy, blank")
            << voiceEdit(needsCopy) << QStringLiteral("  ") << QSizeF(440, 198);
        QTest::newRow("voice edit, 34 characters")
            << voiceEdit(copied) << QString(34, QLatin1Char('a')) << QSizeF(440, 56 + 98);
        QTest::newRow("voice edit, 35 characters")
            << voiceEdit(copied) << QString(35, QLatin1Char('a')) << QSizeF(440, 64 + 98);
        QTest::newRow("voice edit, three lines")
            << voiceEdit(copied) << QStringLiteral("a\nb\nc") << QSizeF(440, 86 + 98);
        // The note that the dictation was not saved takes two lines of 18 and the column's spacing.
        const QString notSaved = QStringLiteral("This dictation could not be saved.");
        QTest::newRow("clipboard needs copy, not saved")
            << popup(PopupContent{PopupContent::ClipboardPrompt{needsCopy, notSaved}}) << oneLine
            << QSizeF(360, 118 + 9 + 36);
        QTest::newRow("clipboard copied, not saved")
            << popup(PopupContent{PopupContent::ClipboardPrompt{copied, notSaved}}) << QString()
            << QSizeF(360, 52 + 9 + 36);
        QTest::newRow("voice edit needs copy, not saved")
            << popup(PopupContent{PopupContent::VoiceCommandResult{needsCopy, notSaved}}) << QString()
            << QSizeF(440, 198 + 10 + 36);
        QTest::newRow("voice edit at its largest")
            << voiceEdit(needsCopy)
            << QString(20, QLatin1Char('\n')).prepend(QLatin1Char('a')) + QLatin1Char('b')
            << QSizeF(440, 434);
    }
    void popupSizes() {
        QFETCH(OverlayPresentation, shown);
        QFETCH(QString, text);
        QFETCH(QSizeF, size);
        OverlayLayoutInputs inputs;
        inputs.transcribedText = text;
        inputs.showHandsFreeHint = true;
        inputs.modeIndicator = shortIndicator;
        const OverlayPanelLayout layout = OverlayPanelLayoutPolicy::panelLayout(shown, inputs);
        // The popup alone: the bar, the notice and the indicator are not in the panel.
        QCOMPARE(layout.panelSize, size);
        QCOMPARE(layout.interactiveRegions, QList<QRectF>{QRectF(QPointF(0, 0), size)});
    }

    void errorPromptSizes_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("titleLines");
        QTest::addColumn<int>("descriptionLines");
        QTest::newRow("empty texts") << QString() << QString() << 0 << 0;
        QTest::newRow("one-line title") << QStringLiteral("Failed") << QString() << 1 << 0;
        QTest::newRow("one line each") << QStringLiteral("Failed") << QStringLiteral("Try again") << 1 << 1;
        QTest::newRow("long title cut to two lines")
            << QStringLiteral("word ").repeated(60) << QStringLiteral("Short") << 2 << 1;
        QTest::newRow("long description cut to three lines")
            << QStringLiteral("Failed") << QStringLiteral("word ").repeated(120) << 1 << 3;
    }
    void errorPromptSizes() {
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(int, titleLines);
        QFETCH(int, descriptionLines);
        const QFontMetricsF titleFont(Metrics::systemFont(15, QFont::DemiBold));
        const QFontMetricsF descriptionFont(Metrics::systemFont(14));
        const double titleLine = std::ceil(titleFont.ascent() + titleFont.descent() + titleFont.leading());
        const double descriptionLine =
            std::ceil(descriptionFont.ascent() + descriptionFont.descent() + descriptionFont.leading());

        const OverlayErrorPromptLayout layout({title, description, OverlayErrorPromptAction::retry});
        QCOMPARE(layout.width, 320.0);
        const double titleHeight =
            titleLines == 2 ? std::ceil(2 * titleLine) + 1
                            : std::max(24.0, titleLines == 0 ? 0 : std::ceil(titleFont.lineSpacing()) + 1);
        QCOMPARE(layout.titleHeight, titleHeight);
        const double descriptionHeight =
            descriptionLines == 0 ? 0
            : descriptionLines == 3
                ? std::ceil(3 * descriptionLine + 4) + 1
                : std::ceil(descriptionLines * descriptionFont.lineSpacing() + (descriptionLines - 1) * 2) +
                      1;
        QCOMPARE(layout.descriptionHeight, descriptionHeight);
        QCOMPARE(layout.height, 24 + titleHeight + (descriptionLines ? descriptionHeight + 8 : 0) + 8 + 34);
        if (title.isEmpty() && description.isEmpty())
            QCOMPARE(layout.height, 90.0);

        // The error popup's click region is that card; the action changes the button alone, not the size.
        OverlayPresentation shown;
        shown.popup = PopupContent::error(QStringLiteral("ignored"));
        OverlayLayoutInputs inputs;
        inputs.errorPromptContent =
            OverlayErrorPromptContent{title, description, OverlayErrorPromptAction::recordAgain};
        QCOMPARE(OverlayPanelLayoutPolicy::panelLayout(shown, inputs).panelSize,
                 QSizeF(320, std::ceil(layout.height)));
    }

    void stacking_data() {
        QTest::addColumn<OverlayPresentation>("shown");
        QTest::addColumn<bool>("hint");
        QTest::addColumn<bool>("withIndicator");
        QTest::addColumn<bool>("indicatorRow");
        QTest::addColumn<bool>("noticeRow");
        QTest::newRow("push-to-talk with hint")
            << presentation(ContainerPhase::recording) << true << true << true << false;
        QTest::newRow("push-to-talk, hint without content")
            << presentation(ContainerPhase::recording) << true << false << false << false;
        QTest::newRow("push-to-talk, hint and notice: the notice wins")
            << presentation(ContainerPhase::recordingDictating, shortNotice) << true << true << false << true;
        QTest::newRow("push-to-talk without hint")
            << presentation(ContainerPhase::recording) << false << true << false << false;
        QTest::newRow("push-to-talk, notice only")
            << presentation(ContainerPhase::recording, shortNotice) << false << true << false << true;
        QTest::newRow("translation with indicator and notice")
            << presentation(ContainerPhase::recordingTranslation, shortNotice) << false << true << true
            << true;
        QTest::newRow("editing selection, indicator only")
            << presentation(ContainerPhase::editingSelection) << false << true << true << false;
        QTest::newRow("editing selection without content")
            << presentation(ContainerPhase::editingSelection, shortNotice) << false << false << false << true;
        QTest::newRow("hands-free with notice, no indicator")
            << presentation(ContainerPhase::recordingHandsFree, shortNotice) << true << true << false << true;
        QTest::newRow("transcribing, simple")
            << presentation(ContainerPhase::transcribing) << true << true << false << false;
    }
    void stacking() {
        QFETCH(OverlayPresentation, shown);
        QFETCH(bool, hint);
        QFETCH(bool, withIndicator);
        QFETCH(bool, indicatorRow);
        QFETCH(bool, noticeRow);
        OverlayLayoutInputs inputs;
        inputs.showHandsFreeHint = hint;
        if (withIndicator)
            inputs.modeIndicator = shortIndicator;
        const OverlayPanelLayout layout = OverlayPanelLayoutPolicy::panelLayout(shown, inputs);

        const QSizeF bar = Metrics::barSize(shown.container, false, false);
        const double noticeHeight =
            noticeRow ? Metrics::recordingContextNoticeSize(shortNotice).height() + 4 : 0;
        const double width = std::max({bar.width(), indicatorRow ? 140.0 : 0.0, noticeRow ? 180.0 : 0.0});
        QCOMPARE(layout.panelSize, QSizeF(width, bar.height() + (indicatorRow ? 38 : 0) + noticeHeight));
        QList<QRectF> regions{QRectF((width - bar.width()) / 2, 0, bar.width(), bar.height())};
        if (indicatorRow)
            regions.append(QRectF((width - 140) / 2, bar.height() + 4, 140, 34));
        // The notice row takes no clicks.
        QCOMPARE(layout.interactiveRegions, regions);
    }

    void stackedLayoutRoundsUp() {
        const OverlayPanelLayout layout =
            OverlayPanelLayoutPolicy::stackedPanelLayout(QSizeF(69.2, 33.1), 150.4, QSizeF(180.2, 33.5));
        QCOMPARE(layout.panelSize, QSizeF(181, 34 + 4 + 34 + 38));
        QCOMPARE(layout.interactiveRegions,
                 (QList<QRectF>{QRectF(55.5, 0, 70, 34), QRectF(15, 38, 151, 34)}));
    }

    void textHeightsOfThePopups_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("quotation");
        QTest::addColumn<double>("resultBox");
        QTest::newRow("empty") << QString() << 0.0 << 56.0;
        QTest::newRow("blank") << QStringLiteral(" \t\n ") << 0.0 << 56.0;
        QTest::newRow("one letter") << QStringLiteral("a") << 20.0 << 56.0;
        QTest::newRow("two line feeds") << QStringLiteral("a\n\nb") << 40.0 << 86.0;
        QTest::newRow("line feed between words") << QStringLiteral("a\nb") << 40.0 << 64.0;
        QTest::newRow("combining marks count once")
            << QString(31, QLatin1Char('e')).replace(QLatin1Char('e'), QStringLiteral("e\u0301")) << 20.0
            << 56.0;
        QTest::newRow("thirteen lines")
            << QStringLiteral("a\n").repeated(12) + QLatin1Char('a') << 40.0 << 292.0;
    }
    void textHeightsOfThePopups() {
        QFETCH(QString, text);
        QTEST(ClipboardPromptLayout::textHeight(text), "quotation");
        QTEST(VoiceEditResultPopupLayout::contentHeight(text), "resultBox");
    }
};

ORVO_TEST_MAIN(tst_OverlayLayout)
#include "tst_OverlayLayout.moc"
