#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class EditorCommandManager;
class HorizontalScrollFade;
class QFrame;
class QToolButton;

// The one-line formatting toolbar above the desktop editor. Every button runs an editor
// command by its id through the command sink (the command bus), exactly as a palette row or a
// chord would. In front of the thirteen format buttons it shows the tools that apply at the
// caret: template placeholder moves, the task toggle, one footnote action. Buttons never take
// the focus, so the caret and selection stay in the text.
class NoteEditorDesktopFormattingToolbar final : public QWidget {
    Q_OBJECT
public:
    using CommandSink = std::function<void(const QString& commandId)>;

    struct FormatAction {
        QString id;
        const char* title; // translated in this class's context
    };
    static const QList<FormatAction>& formatActions();

    NoteEditorDesktopFormattingToolbar(CommandSink sink, EditorCommandManager& commands,
                                       QWidget* parent = nullptr);

    // Format buttons in order, then the context tools (hidden ones included).
    const QList<QToolButton*>& formatButtons() const { return m_formatButtons; }
    QToolButton* templateRemoveButton() const { return m_templateRemove; }
    QToolButton* templatePrevButton() const { return m_templatePrev; }
    QToolButton* templateNextButton() const { return m_templateNext; }
    QToolButton* taskToggleButton() const { return m_taskToggle; }
    QToolButton* footnoteButton() const { return m_footnote; }
    QFrame* divider() const { return m_divider; }

    // Reads the caret's context again (the editor's signals call it).
    void refreshContextTools();

protected:
    void changeEvent(QEvent* event) override;

private:
    QToolButton* makeButton(QWidget* parent, const QString& commandId);
    void restyle();
    void setButtonIcon(QToolButton* button, const QString& svg, const QColor& color,
                       double opacity = 1.0);

    CommandSink m_sink;
    EditorCommandManager& m_commands;
    HorizontalScrollFade* m_scroller;
    QList<QToolButton*> m_formatButtons;
    QToolButton* m_templateRemove;
    QToolButton* m_templatePrev;
    QToolButton* m_templateNext;
    QToolButton* m_taskToggle;
    QToolButton* m_footnote;
    QFrame* m_divider;
    QWidget* m_contextBox;
    // What the context buttons run now.
    QString m_footnoteCommand;
    bool m_restyling = false;
};
