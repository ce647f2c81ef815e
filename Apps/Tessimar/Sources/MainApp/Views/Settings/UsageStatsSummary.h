#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace OrvoKeyboard {

class StatsService;

// The settings page's usage card over the statistics service's lifetime totals: plain dictation, the
// other modes (the totals less plain dictation, never below 0) and the total words. Changes as soon as
// the service publishes new totals. Main thread only.
class UsageStatsSummary : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString dictationWords READ dictationWords NOTIFY changed)
    Q_PROPERTY(QString dictationCount READ dictationCount NOTIFY changed)
    Q_PROPERTY(QString editWords READ editWords NOTIFY changed)
    Q_PROPERTY(QString editCount READ editCount NOTIFY changed)
    Q_PROPERTY(QString totalWords READ totalWords NOTIFY changed)

public:
    explicit UsageStatsSummary(StatsService* stats, QObject* parent = nullptr);

    // The formatted words and unit ("1.5K words").
    QString dictationWords() const;
    // The count and the times unit ("12 times").
    QString dictationCount() const;
    QString editWords() const;
    QString editCount() const;
    QString totalWords() const;

    static QString formatWords(qint64 count);
    static QString formatCount(qint64 count);
    // What a total holds beyond its plain-dictation part; never below 0.
    static qint64 remainder(qint64 total, qint64 dictation) {
        return total - dictation < 1 ? 0 : total - dictation;
    }

Q_SIGNALS:
    void changed();

private:
    QPointer<StatsService> m_stats;
};

} // namespace OrvoKeyboard
