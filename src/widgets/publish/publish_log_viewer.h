#pragma once

#include "models/publish/publish_log_level.h"
#include "platform/service_provider.h"
#include "services/publish/publish_log_tail.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class LogTextView;
class ProviderContainer;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

// Where a live log is now; none when its operation has ended.
using PublishLogPathResolver = std::function<QCoro::Task<std::optional<QString>>()>;

enum class PublishLogCopyScope { selected, full };

struct PublishLogFilePayload {
    QByteArray bytes;
    QString fileName;
};

// The search under the log: a field (results 300 ms after the last key, at once when cleared
// or on Enter), the match counter and previous/next buttons that keep the focus in the field.
class PublishPreviewLogFindBar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSearchThrottleMs = 300;

    explicit PublishPreviewLogFindBar(LogTextView* view, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QLabel* matchLabel() const { return m_label; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    QToolButton* clearButton() const { return m_clear; }
    bool isSearchActive() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void pushSearch();
    void navigate(bool next);
    void refresh();
    void retranslateUi();

    LogTextView* m_view;
    QLineEdit* m_field;
    QToolButton* m_clear;
    QLabel* m_label;
    QToolButton* m_previous;
    QToolButton* m_next;
    QTimer* m_throttle;
};

// A log file, followed while it grows: read every 2 seconds when its size or modification time
// changed, only the bytes added since the last read (all of it again when it became shorter),
// at most the last 50,000 lines, never two reads at a time and never on the interface thread.
// Lines carry a level (see PublishLogLevels) that the level filter shows or hides.
class PublishLogEditor final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTailIntervalMs = 2000;

    struct Options {
        QString logPath;
        // Given for a live log: asked for the path before every read.
        PublishLogPathResolver resolveLogPath;
        // A missing path means the session has ended: onNoActiveSession, then no more reads.
        bool trackActiveSession = false;
        std::function<void()> onNoActiveSession;
        int maxLines = PublishLogTail::kMaxLines;
    };

    PublishLogEditor(ProviderContainer& container, Options options, QWidget* parent = nullptr);

    QCoro::Task<void> reloadFromDisk();
    // One tail step (the 2-second timer runs it).
    QCoro::Task<void> refresh();
    void toggleSoftWrap();
    // Copies the selection, else every shown line; none when there is nothing.
    std::optional<PublishLogCopyScope> copyText();
    QCoro::Task<std::optional<PublishLogFilePayload>> readLogFileForDownload(QString fallbackName);
    void scheduleScrollToEnd();
    // Enables or disables one level; false (and nothing changes) for the last enabled one.
    bool toggleLogLevelFilter(PublishLogLevel level);

    const PublishLogLevelSet& enabledLevels() const { return m_enabledLevels; }
    bool wordWrap() const { return m_wordWrap; }
    const QStringList& allLines() const { return m_lines; }
    const QString& currentLogPath() const { return m_currentLogPath; }
    LogTextView* view() const { return m_view; }
    PublishPreviewLogFindBar* findBar() const { return m_findBar; }
    bool isTailing() const;
    // How many reads of the file have run (full and tail), for tests.
    int readCount() const { return m_readCount; }

    // The file name a download suggests: the path's own file name, else the sanitised fallback.
    static QString suggestDownloadFileName(const QString& path, const QString& fallbackName);
    static QString sanitizeDownloadBaseName(const QString& name);

Q_SIGNALS:
    void contentChanged();

private:
    QCoro::Task<void> readLog(bool fromStart);
    void runPendingReload();
    QCoro::Task<std::optional<QString>> resolveCurrentLogPath();
    void resetContent();
    void apply(const PublishLogTail::Result& result, bool fullRead);
    void rebuildEffective(qsizetype from);
    void applyLinesToEditor(bool scrollToEnd);
    void handleNoActiveSession();
    void startTailing();

    ProviderContainer& m_container;
    Options m_options;
    QString m_currentLogPath;
    PublishLogTail::Position m_position;
    QStringList m_lines;
    QList<std::optional<PublishLogLevel>> m_effective;
    PublishLogLevelSet m_enabledLevels;
    bool m_wordWrap = false;
    bool m_reading = false;
    bool m_reloadPending = false;
    bool m_sessionEnded = false;
    int m_readCount = 0;
    QTimer* m_tailTimer = nullptr;
    LogTextView* m_view;
    PublishPreviewLogFindBar* m_findBar;
};

// The modal log viewer: the log, its find bar and a header with copy, the more menu (wrap, scroll
// to bottom, reload, download, level filter) and close.
struct PublishLogViewer {
    struct Args {
        QString logPath;
        QString title;
        bool live = false;
        PublishLogPathResolver resolveLogPath;
        bool trackActiveSession = false;
        std::function<void()> onNoActiveSession;
        bool previewSurface = false;
    };
    static QCoro::Task<void> show(QWidget* context, ProviderContainer& container, Args args);
    // The preview server's log; an info toast instead when no preview runs.
    static QCoro::Task<void> showPreviewSession(QWidget* context, ProviderContainer& container);
    // A site export's log; followed while the export runs.
    static QCoro::Task<void> showExportSession(QWidget* context, ProviderContainer& container,
                                               bool running, QString logPath, QString title);

    // Where a download is saved; tests put their own here. Answers the chosen path or none.
    using SaveDialog = std::function<QCoro::Task<std::optional<QString>>(
        QWidget* context, QString title, QString suggestedName, QString extension)>;
};

// The window's save dialog for log downloads: a file dialog unless a test puts its own.
struct PublishLogSaveTarget {
    PublishLogViewer::SaveDialog ask;
};

inline const ServiceProvider<PublishLogSaveTarget> publishLogSaveTargetProvider;

// The page inside the viewer's modal.
class PublishLogViewerPage final : public QWidget {
    Q_OBJECT

public:
    PublishLogViewerPage(ProviderContainer& container, PublishLogViewer::Args args,
                         QWidget* parent = nullptr);

    PublishLogEditor* editor() const { return m_editor; }
    QList<QWidget*> headerActions() const;
    QToolButton* copyButton() const { return m_copy; }
    QToolButton* moreButton() const { return m_more; }
    QMenu* buildMoreMenu();
    QMenu* openMenu() const { return m_menu; }
    void copy();
    QCoro::Task<void> downloadLogFile();

private:
    void openMoreMenu();
    void dismiss();

    ProviderContainer& m_container;
    PublishLogViewer::Args m_args;
    PublishLogEditor* m_editor;
    QToolButton* m_copy;
    QToolButton* m_more;
    QWidget* m_close;
    QPointer<QMenu> m_menu;
};
