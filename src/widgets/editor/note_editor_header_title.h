#pragma once

#include "widgets/editor/note_editor_search_indicator_notifier.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// The header title of the editor: "New Note", "Note deleted" or "Edit Note", in the interface's
// language.
QString noteEditorHeaderTitleText(bool isNewNote, bool isDeleted);

// The match counter of the search indicator: "0/0" without matches, "?/N" when neither the host
// (`currentIndex`) nor the state knows the current match, else "i/N" (one-based). The host's
// index wins over the state's own.
QString formatSearchMatchCounter(const NoteEditorSearchIndicatorState& state,
                                 std::optional<int> currentIndex);

class QLabel;
class QPushButton;
class QToolButton;

// The 20-pixel drop-down arrow after the header title: the title opens the recent notes.
QLabel* makeHeaderTitleArrow(QWidget* parent);
// A note in the trash has an italic title that opens nothing, without the arrow.
void applyHeaderTitleDeleted(QLabel* title, QLabel* arrow, bool deleted);

// The header's title while a find session has a keyword: Clear, the keyword (a tap opens find
// and replace), Previous, the counter and Next. The host decides when it shows and what the
// buttons do.
class NoteEditorSearchIndicatorTitle final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onClear;
        std::function<void()> onOpenFindReplace;
        std::function<void()> onPrevious;
        std::function<void()> onNext;
    };

    NoteEditorSearchIndicatorTitle(Actions actions, std::optional<int> keywordMaxWidth,
                                   QWidget* parent = nullptr);

    void setSession(const NoteEditorSearchIndicatorState& state, const QString& matchCounterText);
    QString keywordText() const;
    QString counterText() const;
    QToolButton* clearButton() const { return m_clear; }
    QPushButton* keywordButton() const { return m_keyword; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QToolButton* m_clear;
    QPushButton* m_keyword;
    QToolButton* m_previous;
    QLabel* m_counter;
    QToolButton* m_next;
    QString m_fullKeyword;
};
