#pragma once

#include "widgets/common/json_editor/logic/meta_yaml_serializer.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QFrame;
class QPropertyAnimation;
class QSyntaxHighlighter;

// The code field of the YAML source editor: Tab inserts two spaces and a line break keeps the
// current line's indent (two more after an unclosed "{").
class JsonYamlCodeField final : public QPlainTextEdit {
public:
    explicit JsonYamlCodeField(QWidget* parent = nullptr);

    // The caret's own colour; the text keeps the palette's.
    void setCaretColor(const QColor& color);
    // Where the caret stands in viewport coordinates; empty when it is not shown.
    QRect caretRect() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showCaretNow();
    void repaintCaret();

    QColor m_caretColor;
    QTimer m_caretBlink;
    bool m_caretOn = true;
    QRect m_paintedCaret;
};

// The property map as YAML text. It owns the text while the user types: every change goes to
// onTextChanged, the text is parsed 300 ms after the last change, on a worker thread so typing
// never waits for it, and the result (a valid map or an error) is delivered on this thread once
// it is there, never before the current event turn ends; a result for a text that changed
// meanwhile is dropped. Until the user has touched the field, a
// new text from the parent replaces the field's text; after that the field keeps its own.
class JsonYamlSourceEditor final : public QWidget {
public:
    struct Callbacks {
        std::function<void(const QString&)> onTextChanged;
        std::function<void(const PropertyMap&)> onValidMapChanged;
        // None when the text is valid.
        std::function<void(const std::optional<MetaYamlParseError>&)> onParseError;
    };

    static constexpr int kDefaultParseDelayMs = 300;
    static constexpr int kHeight = 180;
    // Focusing the field scrolls the editor into view over this time, and checks again after
    // kScrollIntoViewRepeatMs.
    static constexpr int kScrollIntoViewMs = 250;
    static constexpr int kScrollIntoViewRepeatMs = 320;

    // `knownMap`, when given, is the map `text` was written from (what parsing it gives).
    JsonYamlSourceEditor(const QString& text, Callbacks callbacks, bool enabled,
                         QWidget* parent = nullptr, int parseDelayMs = kDefaultParseDelayMs,
                         std::optional<PropertyMap> knownMap = std::nullopt);
    ~JsonYamlSourceEditor() override;

    // The parent's text changed: taken only while the user has not edited the field.
    void setParentText(const QString& text);
    QString parentText() const { return m_parentText; }
    void setEditingEnabled(bool enabled);

    QString currentText() const;
    // Parses now, cancelling a pending parse, and reports before returning (the text first when
    // it differs from the parent's).
    MetaYamlParseResult parseCurrentTextImmediately();

    bool hasLocalEdits() const { return m_hasLocalEdits; }
    bool isParsePending() const { return m_parseTimer.isActive() || m_parsesInFlight > 0; }
    JsonYamlCodeField* field() const { return m_field; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onEditorChanged();
    void scheduleParse(bool immediate);
    MetaYamlParseResult parse(const QString& text);
    void runParse();
    void deliver(const MetaYamlParseResult& result);
    void setFieldTextSilently(const QString& text);
    void restyle();
    void scrollEditorIntoView();
    void scrollEditorIntoViewNow();

    Callbacks m_callbacks;
    QString m_parentText;
    QFrame* m_box;
    JsonYamlCodeField* m_field;
    QSyntaxHighlighter* m_highlighter;
    QTimer m_parseTimer;
    std::optional<std::pair<QString, MetaYamlParseResult>> m_parseCache;
    // Bumped by every parse started or cancelled: only the latest one delivers.
    quint64 m_parseGeneration = 0;
    int m_parsesInFlight = 0;
    bool m_hasLocalEdits = false;
    // Set while the field's text is written by the editor itself, until the turn ends.
    bool m_suppressEditorChange = true;
    int m_suppressSerial = 0;
    QPointer<QWidget> m_watchedWindow;
    QPointer<QPropertyAnimation> m_scrollAnimation;
};
