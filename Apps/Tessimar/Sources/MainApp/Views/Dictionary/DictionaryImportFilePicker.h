#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class QFileDialog;
class QWindow;

namespace OrvoKeyboard {

// The import's file picker: the desktop's own chooser where the platform theme offers one (the portal),
// else Qt's widget dialog. Qt Quick's own file dialog is not used: Qt 6.4's crashes as it is deleted. One
// picker at a time; it ends with exactly one of its signals. Main thread.
class DictionaryImportFilePicker : public QObject {
    Q_OBJECT

public:
    explicit DictionaryImportFilePicker(QObject* parent = nullptr);
    ~DictionaryImportFilePicker() override;

    // Opens the picker for one file over `window`, starting in `folder`; raises it when it is already
    // open. A program without widgets cannot show it: `unavailable` follows.
    void open(QWindow* window, const QStringList& nameFilters, const QUrl& folder);
    bool isOpen() const { return !m_dialog.isNull(); }

Q_SIGNALS:
    void chosen(const QUrl& file);
    void cancelled();
    void unavailable(const QString& reason);

private:
    QPointer<QFileDialog> m_dialog;
};

} // namespace OrvoKeyboard
