#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// The web and mail links a test's pages ask the desktop to open, kept in place of a browser and a mail
// program while this exists. Main thread.
class OpenedLinks : public QObject {
    Q_OBJECT

public:
    OpenedLinks();
    ~OpenedLinks() override;

    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url);
};
