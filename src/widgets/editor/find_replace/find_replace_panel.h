#pragma once

#include "widgets/editor/find_replace/find_replace_logic.h"
#include "widgets/editor/match_result.h"
#include "widgets/editor/note_editor_search_indicator_notifier.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QIcon>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class FindResultsModel;
class FindSearchRunner;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QStackedWidget;
class QToolButton;
class QPushButton;
class TextTarget;

// The body of the find and replace panel: find and replace fields, the three options, the
// result list (or the recent searches), ticking and replacing. Searches run off the interface
// thread; the panel publishes every result to the editor's search indicator through
// `onSessionChanged` and keeps its form there, so the next opening starts where this one ended.
class FindReplacePanel final : public QWidget {
    Q_OBJECT
public:
    using SessionChanged =
        std::function<void(const QString& query, const QList<MatchResult>& matches,
                           std::optional<int> currentMatchIndex)>;

    struct Options {
        TextTarget* target = nullptr;
        // Keeps `target` valid: the panel stops touching the text once it is gone.
        QPointer<QObject> targetGuard;
        bool isReadOnly = false;
        std::optional<QString> initialQuery;
        // The host screen's; it may go before the panel when the window closes.
        QPointer<NoteEditorSearchIndicatorNotifier> indicator;
        std::function<void(const QSet<QString>&)> onMatchesSelected;
        SessionChanged onSessionChanged;
        // The panel asks its host to close it.
        std::function<void()> onRequestClose;
        // Answers in place of the user before `count` matches are replaced (tests); unset,
        // the user is asked with a card.
        std::function<bool(QWidget*, int count)> confirmReplace;
        // Extra space at the sides on top of the workspace toolbar's insets (the overlay's
        // card adds 8).
        int horizontalInset = 0;
    };

    static constexpr int kPreviewDelayMs = 120;

    explicit FindReplacePanel(Options options, QWidget* parent = nullptr);
    ~FindReplacePanel() override;

    // Publishes the search and stores the find text; runs once, when the panel's route has
    // closed. Closed any other way than by a jump to a match, the search leaves the header. A panel destroyed without it (the window going) only stores the find text.
    void finish();

    // What the panel shows and holds.
    QLineEdit* findField() const { return m_findField; }
    QLineEdit* replaceField() const { return m_replaceField; }
    QListView* resultView() const { return m_resultView; }
    QListWidget* historyView() const { return m_historyView; }
    QToolButton* replaceModeToggle() const { return m_modeToggle; }
    QToolButton* replaceButton() const { return m_replaceButton; }
    QString hintText() const;
    QString sectionTitle() const;
    QString tickCounterText() const;
    bool isMoreMatchesShown() const;
    // The pattern was too costly to search the whole note.
    bool isIncompleteShown() const;
    const QList<MatchResult>& matches() const { return m_matches; }
    const QSet<int>& selectedMatchIndices() const { return m_selected; }
    const QStringList& searchHistory() const { return m_history; }
    bool isReplaceMode() const { return m_replaceMode; }
    bool ignoreCase() const { return m_ignoreCase; }
    bool matchWordBoundary() const { return m_wholeWord; }
    bool useRegex() const { return m_useRegex; }
    bool isSearching() const;
    // The row text of match `index` as the list shows it (HTML).
    QString rowHtml(int index) const;

    // The user's actions.
    void setReplaceMode(bool on);
    void setIgnoreCase(bool on);
    void setMatchWordBoundary(bool on);
    void setUseRegex(bool on);
    void toggleSelected(int index);
    void selectAll();
    void invertSelection();
    void setAllSelected(bool on);
    // Replaces the ticked matches after the confirmation.
    void replaceSelected();
    // Selects match `index` in the editor and closes the panel.
    void jumpToMatch(int index);
    void reset();
    // Scrolls the results and the history back to their first row (animated).
    void scrollToTop();
    void useHistoryEntry(const QString& text);
    void removeHistoryEntry(const QString& text);

private:
    // Replaces the ticked matches now.
    void applyReplace();
    void buildUi();
    void restyle();
    void refreshReplaceButton();
    void restoreFromIndicator();
    void updateFormState();
    void searchNow(int delayMs);
    void onSearchFinished(const FindSearchOutcome& outcome, const std::optional<QString>& error);
    void publish(const QString& query, const QList<MatchResult>& matches,
                 std::optional<int> current);
    void refreshResultArea();
    void refreshHeader();
    void reloadHistory();
    QString currentText() const;
    bool targetAlive() const;
    FindReplaceSearchConfig config() const;

    Options m_options;
    bool m_suppressFieldListeners = false;
    bool m_finished = false;
    // A jump to a match closes the panel with the search kept in the header.
    bool m_jumped = false;
    // A replace is waiting for the user's answer.
    bool m_confirmingReplace = false;
    bool m_replaceMode = false;
    bool m_ignoreCase = true;
    bool m_wholeWord = false;
    bool m_useRegex = false;
    bool m_truncated = false;
    bool m_incomplete = false;
    QList<MatchResult> m_matches;
    QSet<int> m_selected;
    QStringList m_history;
    QTimer m_previewTimer;
    FindSearchRunner* m_runner = nullptr;

    QLineEdit* m_findField = nullptr;
    QLineEdit* m_replaceField = nullptr;
    QWidget* m_replaceRow = nullptr;
    QToolButton* m_modeToggle = nullptr;
    QToolButton* m_replaceButton = nullptr;
    QIcon m_replaceIcon;
    QIcon m_replaceIconDimmed;
    QToolButton* m_ignoreCaseChip = nullptr;
    QToolButton* m_wholeWordChip = nullptr;
    QToolButton* m_regexChip = nullptr;
    QWidget* m_header = nullptr;
    QLabel* m_sectionLabel = nullptr;
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_invert = nullptr;
    QLabel* m_tickCounter = nullptr;
    QCheckBox* m_headerCheck = nullptr;
    QLabel* m_moreMatches = nullptr;
    QStackedWidget* m_resultArea = nullptr;
    QLabel* m_hint = nullptr;
    QListView* m_resultView = nullptr;
    QListWidget* m_historyView = nullptr;
    FindResultsModel* m_model = nullptr;
};
