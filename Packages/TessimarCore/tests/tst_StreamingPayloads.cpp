#include <OggOpus/OGGOpusConfig.h>
#include <OggOpus/OGGOpusStreamEncoder.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Transcription/ASRSystemPrompt.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace TessimarCore;
using Detail = StreamingResponseDetailResolver::Detail;

Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace {

const QString sentinel = ASRSystemPrompt::dictionarySentinel;
const QString prefix = QStringLiteral("易错词、易混淆词、人名及专有名词：");

StreamingRefineConfig dictation() {
    StreamingRefineConfig config;
    config.kind = QStringLiteral("dictation");
    config.mode = QStringLiteral("direct");
    config.clientVersion = QStringLiteral("1.2.3");
    config.allowsEarlyRaw = true;
    return config;
}

QJsonObject inner(const QJsonObject& corpus) {
    return QJsonDocument::fromJson(corpus.value(QStringLiteral("context")).toString().toUtf8()).object();
}

} // namespace

// The JSON control messages of a streaming session, built without a connection.
class tst_StreamingPayloads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void corpusTrimsWordsAndEndsWithTheSentinel() {
        const auto corpus = StreamingASRClient::buildCorpus(QStringList{
            QStringLiteral("  Alpha "), QString(), QStringLiteral("\tBeta\n"), QStringLiteral("Beta")});
        QVERIFY(corpus);
        QCOMPARE(corpus->keys(), QStringList{QStringLiteral("context")});
        const QString context = corpus->value(QStringLiteral("context")).toString();
        QVERIFY(!context.contains(QLatin1Char(' ')) && !context.contains(QLatin1Char('\n'))); // compact
        const QJsonObject expected{
            {QStringLiteral("hotwords"),
             QJsonArray{QJsonObject{{"word", "Alpha"}}, QJsonObject{{"word", "Beta"}},
                        QJsonObject{{"word", "Beta"}}}},
            {QStringLiteral("context_type"), QStringLiteral("dialog_ctx")},
            {QStringLiteral("context_data"),
             QJsonArray{QJsonObject{{"text", prefix + QStringLiteral("Alpha、Beta、Beta、") + sentinel}}}}};
        QCOMPARE(inner(*corpus), expected);
    }

    void noRealWordMeansNoCorpus_data() {
        QTest::addColumn<std::optional<QStringList>>("hotwords");
        QTest::newRow("absent") << std::optional<QStringList>();
        QTest::newRow("empty") << std::optional<QStringList>(QStringList{});
        QTest::newRow("blank") << std::optional<QStringList>(
            QStringList{QStringLiteral("  "), QStringLiteral("\n")});
    }
    void noRealWordMeansNoCorpus() {
        QFETCH(std::optional<QStringList>, hotwords);
        QVERIFY(!StreamingASRClient::buildCorpus(hotwords));
        const QJsonObject payload = StreamingASRClient::buildSessionCreatePayload(
            hotwords, std::nullopt, false, std::nullopt, std::nullopt, StreamingAudioFormat::oggOpus);
        QCOMPARE(payload, (QJsonObject{{"type", "session.create"}, {"audio_format", "ogg_opus"}}));
    }

    void sessionCreateLeavesAbsentValuesOut() {
        StreamingRefineConfig config = dictation();
        config.allowsEarlyRaw = false;
        config.languageVariantPreferences = QMap<QString, QString>();
        config.selectedText = QString();
        const QJsonObject payload = StreamingASRClient::buildSessionCreatePayload(
            QStringList{QStringLiteral("Alpha")}, config, false, Detail::minimal,
            QStringList{QStringLiteral("en"), QStringLiteral("zh")}, StreamingAudioFormat::pcm);
        QCOMPARE(payload.value("type").toString(), QStringLiteral("session.create"));
        QCOMPARE(payload.value("audio_format").toString(), QStringLiteral("pcm"));
        QCOMPARE(payload.value("response_detail").toString(), QStringLiteral("minimal"));
        QCOMPARE(payload.value("preferred_languages").toArray(), (QJsonArray{"en", "zh"}));
        QVERIFY(payload.contains("corpus"));
        QCOMPARE(payload.value("refine").toObject(), (QJsonObject{{"kind", "dictation"},
                                                                  {"mode", "direct"},
                                                                  {"client_version", "1.2.3"},
                                                                  {"selected_text", ""}}));
        QVERIFY(!payload.contains("capabilities"));
        const QJsonObject bare = StreamingASRClient::buildSessionCreatePayload(
            std::nullopt, std::nullopt, false, Detail::diagnostic, QStringList{},
            StreamingAudioFormat::oggOpus);
        QCOMPARE(bare, (QJsonObject{{"type", "session.create"},
                                    {"audio_format", "ogg_opus"},
                                    {"response_detail", "diagnostic"}}));
    }

    void earlyRawCapabilityRule_data() {
        QTest::addColumn<bool>("allows");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("translation"); // empty: none
        QTest::addColumn<QString>("selected");    // "-": none
        QTest::addColumn<bool>("editDisabled");
        QTest::addColumn<bool>("hasRefine");
        QTest::addColumn<bool>("capabilities");
        QTest::newRow("plain dictation") << true << "dictation"
                                         << "direct"
                                         << ""
                                         << "-" << false << true << true;
        QTest::newRow("empty selection") << true << "dictation"
                                         << "direct"
                                         << ""
                                         << "" << false << true << true;
        QTest::newRow("not allowed") << false << "dictation"
                                     << "direct"
                                     << ""
                                     << "-" << false << true << false;
        QTest::newRow("translation") << true << "dictation"
                                     << "direct"
                                     << "en"
                                     << "-" << false << true << false;
        QTest::newRow("selection") << true << "dictation"
                                   << "direct"
                                   << ""
                                   << "text" << false << true << false;
        QTest::newRow("other mode") << true << "dictation"
                                    << "prompt"
                                    << ""
                                    << "-" << false << true << false;
        QTest::newRow("edit") << true << "edit"
                              << "direct"
                              << ""
                              << "-" << false << true << false;
        QTest::newRow("edit switched off") << true << "edit"
                                           << "direct"
                                           << ""
                                           << "-" << true << false << false;
        QTest::newRow("dictation, edit switched off") << true << "dictation"
                                                      << "direct"
                                                      << ""
                                                      << "-" << true << true << true;
    }
    void earlyRawCapabilityRule() {
        QFETCH(bool, allows);
        QFETCH(QString, kind);
        QFETCH(QString, mode);
        QFETCH(QString, translation);
        QFETCH(QString, selected);
        QFETCH(bool, editDisabled);
        QFETCH(bool, hasRefine);
        QFETCH(bool, capabilities);
        StreamingRefineConfig config = dictation();
        config.allowsEarlyRaw = allows;
        config.kind = kind;
        config.mode = mode;
        if (!translation.isEmpty())
            config.translationLanguage = translation;
        if (selected != QLatin1String("-"))
            config.selectedText = selected;
        const QJsonObject payload = StreamingASRClient::buildSessionCreatePayload(
            std::nullopt, config, editDisabled, std::nullopt, std::nullopt, StreamingAudioFormat::oggOpus);
        QCOMPARE(payload.contains("refine"), hasRefine);
        QCOMPARE(payload.contains("capabilities"), capabilities);
        if (capabilities)
            QCOMPARE(payload.value("capabilities").toArray(), QJsonArray{"early_raw_v1"});
    }

    void completeConfigUpdateSendsEveryMember() {
        StreamingRefineConfig config = dictation();
        config.clientVersion.reset();
        config.translationLanguage = QStringLiteral("ja");
        QCOMPARE(StreamingASRClient::buildConfigUpdatePayload(config),
                 (QJsonObject{{"type", "config.update"},
                              {"refine", QJsonObject{{"enabled", true},
                                                     {"kind", "dictation"},
                                                     {"mode", "direct"},
                                                     {"translation_language", "ja"},
                                                     {"selected_text", QJsonValue::Null},
                                                     {"language_variant_preferences", QJsonObject{}},
                                                     {"model_hint", QJsonValue::Null},
                                                     {"client_version", QJsonValue::Null}}}}));
        QCOMPARE(
            StreamingASRClient::buildConfigUpdatePayload(std::nullopt),
            (QJsonObject{{"type", "config.update"},
                         {"refine", QJsonObject{{"enabled", false}, {"selected_text", QJsonValue::Null}}}}));
    }

    void audioFrames() {
        QVERIFY(!StreamingASRClient::encodeAudioFrame(QByteArray(), StreamingAudioFormat::pcm, nullptr));
        const QByteArray pcm(6400, '\x01');
        QCOMPARE(*StreamingASRClient::encodeAudioFrame(pcm, StreamingAudioFormat::pcm, nullptr), pcm);
        OggOpus::OGGOpusStreamEncoder encoder(16000, OggOpus::OGGOpusConfig::speech);
        QVERIFY(!StreamingASRClient::encodeAudioFrame(QByteArray(), StreamingAudioFormat::oggOpus, &encoder));
        const auto pages = StreamingASRClient::encodeAudioFrame(pcm, StreamingAudioFormat::oggOpus, &encoder);
        QVERIFY(pages && pages->startsWith("OggS"));
    }
};

ORVO_TEST_MAIN(tst_StreamingPayloads)
#include "tst_StreamingPayloads.moc"
