#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class ComponentPlaceholder;
class NoteEditorSearchIndicatorNotifier;
class QLabel;

// The editor screen. Until the editor subsystem is built it shows its desktop tools bar, with
// the layout notice at its end, over a placeholder.
class NoteEditorScreen final : public QWidget {
public:
    NoteEditorScreen(NoteEditorSearchIndicatorNotifier* searchIndicator,
                     std::optional<QString> layoutNotice, bool hostedByNoteDetailRoute,
                     QWidget* parent = nullptr);

    NoteEditorSearchIndicatorNotifier* searchIndicator() const { return m_searchIndicator; }
    bool hostedByNoteDetailRoute() const { return m_hostedByNoteDetailRoute; }

    // Shown on one line, right-aligned and elided at its end; none hides it.
    void setLayoutNotice(std::optional<QString> notice);
    std::optional<QString> layoutNotice() const { return m_layoutNotice; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void updateNoticeText();

    NoteEditorSearchIndicatorNotifier* m_searchIndicator;
    bool m_hostedByNoteDetailRoute;
    std::optional<QString> m_layoutNotice;
    QWidget* m_toolsBar;
    QLabel* m_notice;
    ComponentPlaceholder* m_body;
};
