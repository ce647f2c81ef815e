#pragma once

#include <QObject>
#include <QString>

#include <MainApp/Views/History/HistoryCardRowPosition.h>

namespace OrvoKeyboard {

// What a card row draws around its content for its position and size: the fill shape its background takes,
// the outline stroked over it and whether a divider follows the row. QML type HistoryCardRowChrome.
// Main thread.
class HistoryCardRowChrome : public QObject {
    Q_OBJECT
    // "only", "first", "middle" or "last"; another value counts as "only".
    Q_PROPERTY(QString position READ positionRawValue WRITE setPositionRawValue NOTIFY changed)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY changed)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY changed)
    Q_PROPERTY(double topRadius READ topRadius NOTIFY changed)
    Q_PROPERTY(double bottomRadius READ bottomRadius NOTIFY changed)
    Q_PROPERTY(QString outlinePath READ outlinePath NOTIFY changed)
    Q_PROPERTY(QString fillPath READ fillPath NOTIFY changed)
    Q_PROPERTY(bool hasDividerBelow READ hasDividerBelow NOTIFY changed)

public:
    explicit HistoryCardRowChrome(QObject* parent = nullptr);

    HistoryCardRowPosition position() const { return m_position; }
    void setPosition(HistoryCardRowPosition position);
    double width() const { return m_width; }
    void setWidth(double width);
    double height() const { return m_height; }
    void setHeight(double height);
    double topRadius() const;
    double bottomRadius() const;
    QString outlinePath() const;
    QString fillPath() const;
    bool hasDividerBelow() const { return HistoryCardRowPositions::hasDividerBelow(m_position); }

Q_SIGNALS:
    void changed();

private:
    QString positionRawValue() const { return HistoryCardRowPositions::rawValue(m_position); }
    void setPositionRawValue(const QString& rawValue);

    HistoryCardRowPosition m_position = HistoryCardRowPosition::only;
    double m_width = 0;
    double m_height = 0;
};

} // namespace OrvoKeyboard
