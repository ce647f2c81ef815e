#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/Dictionary/DictionaryImportLoadedFile.h>
#include <Shared/Dictionary/DictionaryImportParseResult.h>
#include <Shared/Dictionary/DictionaryImportPlan.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <MainApp/Views/Dictionary/DictionaryImportFilePicker.h>
#include <MainApp/Views/Dictionary/DictionaryImportPlanSummaryViewModel.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

class DictionaryEntriesQuery;
class ModelContext;

// The sheet that adds many terms at once, typed or pasted one per line or read from a text or CSV file,
// with a live summary of what would be added and skipped. Parsing runs on the thread pool, 0.12 s after the
// last change of the text (only the newest parse applies its result); the plan is made against the live
// entries. The import parses the text afresh, inserts through DictionaryService and calls back when terms
// were added; it runs to its end even when the sheet closes first, since its task keeps the sheet alive.
// Main thread.
class DictionaryAddTermsSheetViewModel
    : public QObject,
      public std::enable_shared_from_this<DictionaryAddTermsSheetViewModel> {
    Q_OBJECT
    Q_PROPERTY(QString importText READ importText WRITE setImportText NOTIFY changed)
    Q_PROPERTY(bool hasLoadedFile READ hasLoadedFile NOTIFY changed)
    Q_PROPERTY(QString loadedFileName READ loadedFileName NOTIFY changed)
    // "tablecells" for a CSV file, "doc.text" otherwise.
    Q_PROPERTY(QString loadedFileSymbol READ loadedFileSymbol NOTIFY changed)
    Q_PROPERTY(QString fileErrorMessage READ fileErrorMessageValue NOTIFY changed)
    Q_PROPERTY(bool isLoadingFile READ isLoadingFile NOTIFY changed)
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY changed)
    Q_PROPERTY(bool hasContent READ hasContent NOTIFY changed)
    Q_PROPERTY(bool showsFileButton READ showsFileButton NOTIFY changed)
    Q_PROPERTY(QString primaryActionTitle READ primaryActionTitle NOTIFY changed)
    Q_PROPERTY(bool primaryActionEnabled READ primaryActionEnabled NOTIFY changed)
    Q_PROPERTY(OrvoKeyboard::DictionaryImportPlanSummaryViewModel* summary READ summary CONSTANT)

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;
    using LoadFile = std::function<QCoro::Task<DictionaryImportLoadedFile>(QString path)>;

    struct Collaborators {
        std::shared_ptr<ModelContext> context;
        DictionaryEntriesQuery* entries = nullptr;
        // Called with the applied plan when the import added terms.
        std::function<void(const DictionaryImportPlan&)> onImported;
        // The debounce's wait; default CommonKit::sleepFor (monotonic).
        Sleep sleep;
        // Default DictionaryImportFileLoader::loadImportFile.
        LoadFile loadFile;
    };

    static constexpr std::chrono::milliseconds parseDebounce{120};

    // Parses the (empty) text at once.
    static std::shared_ptr<DictionaryAddTermsSheetViewModel> make(Collaborators collaborators);
    ~DictionaryAddTermsSheetViewModel() override;

    QString importText() const { return m_importText; }
    // Ignored while a file is reviewed or an import runs.
    void setImportText(const QString& text);
    bool hasLoadedFile() const { return m_loadedFile.has_value(); }
    const std::optional<DictionaryImportLoadedFile>& loadedFile() const { return m_loadedFile; }
    QString loadedFileName() const { return m_loadedFile ? m_loadedFile->name : QString(); }
    QString loadedFileSymbol() const;
    std::optional<QString> fileErrorMessage() const { return m_fileErrorMessage; }
    bool isLoadingFile() const { return m_isLoadingFile; }
    bool isImporting() const { return m_isImporting; }
    const DictionaryImportParseResult& parseResult() const { return m_parseResult; }
    DictionaryImportPlan importPlan() const;
    bool hasContent() const;
    bool showsFileButton() const;
    QString primaryActionTitle() const;
    bool primaryActionEnabled() const;
    DictionaryImportPlanSummaryViewModel* summary() { return &m_summary; }
    // The parse refresh still running, if any.
    bool isRefreshing() const { return !m_refresh.isFinished(); }

    Q_INVOKABLE QString text(const QString& key, const QStringList& arguments = {}) const;

    // "Choose a File…": the file picker over `window`, starting in the user's home folder, for the
    // file kinds the import reads.
    Q_INVOKABLE void chooseFile(QWindow* window);
    // The file picker's outcomes: a file, or a cancellation (no message; an earlier one is cleared). A
    // second outcome while a file loads is ignored.
    void fileChosen(const QUrl& file);
    void filePickerCancelled();
    // No file picker could be made (`reason` is for the log): the sheet says so and stays usable for
    // typed or pasted terms.
    void filePickerUnavailable(const QString& reason);
    // The primary button and Return: acts on the applied summary.
    Q_INVOKABLE void importTerms();
    // Cancel.
    Q_INVOKABLE void dismiss() { Q_EMIT dismissRequested(); }
    // The sheet left the screen: a pending parse is dropped, a running import is not.
    void disappeared();

Q_SIGNALS:
    void changed();
    void dismissRequested();

private:
    explicit DictionaryAddTermsSheetViewModel(Collaborators collaborators);
    DictionaryImportSourceKind sourceKind() const;
    QString fileErrorMessageValue() const { return m_fileErrorMessage.value_or(QString()); }
    void refreshParseResultImmediately();
    void scheduleParseRefresh();
    void startRefresh(bool debounced);
    QCoro::Task<> loadFile(QString path);
    QCoro::Task<> runImport(QString text, DictionaryImportSourceKind kind);
    void setParseResult(DictionaryImportParseResult result);
    void contentChanged();

    std::shared_ptr<ModelContext> m_context;
    QPointer<DictionaryEntriesQuery> m_entries;
    std::function<void(const DictionaryImportPlan&)> m_onImported;
    Sleep m_sleep;
    LoadFile m_loadFile;

    DictionaryImportFilePicker m_filePicker;
    QString m_importText;
    std::optional<DictionaryImportLoadedFile> m_loadedFile;
    std::optional<QString> m_fileErrorMessage;
    bool m_isLoadingFile = false;
    bool m_isImporting = false;
    bool m_hadContent = false;
    DictionaryImportParseResult m_parseResult;
    CommonKit::TaskHandle m_refresh;
    DictionaryImportPlanSummaryViewModel m_summary;
};

} // namespace OrvoKeyboard
