#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;
class TagHintField;
class WrapLayout;

// One tag of the input as a pill: its label (a tap starts editing it) and a close button.
class TagInputChip final : public QWidget {
    Q_OBJECT
public:
    explicit TagInputChip(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const;
    void setChipEnabled(bool enabled);
    bool isChipEnabled() const { return m_enabled; }
    QWidget* labelArea() const { return m_labelArea; }
    QToolButton* closeButton() const { return m_close; }
    bool isLabelHovered() const { return m_labelHovered; }
    bool isCloseHovered() const { return m_closeHovered; }

signals:
    void tapped();
    void deleteRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label;
    QWidget* m_labelArea; // the label inside a HorizontalScrollFade
    QToolButton* m_close;
    bool m_enabled = true;
    bool m_labelHovered = false;
    bool m_closeHovered = false;
};

// A chip input for a short list of hierarchical tag paths ("Work/Project"). It does not own the
// list: the caller sets the tags, gets every change as a new list and sets that list again.
// Each tag is checked (see isValidTag), duplicates and tags over the limit are refused with a
// short message. A tag typed but not yet confirmed is added when the field loses the focus or
// when the caller asks with flushPendingInput().
class TagInputWidget final : public QWidget {
    Q_OBJECT
public:
    explicit TagInputWidget(QWidget* parent = nullptr);
    ~TagInputWidget() override;

    // The caller's list; an edit whose position is gone ends.
    void setTags(const QStringList& tags);
    QStringList tags() const { return m_tags; }
    void setOnChanged(std::function<void(const QStringList&)> onChanged);
    void setMaxTags(int maxTags);
    int maxTags() const { return m_maxTags; }
    void setHintText(const QString& hint);
    QString hintText() const { return m_hint; }
    // When off the chips are read-only and there is no new-tag field.
    void setInputEnabled(bool enabled);
    bool isInputEnabled() const { return m_enabled; }

    // Adds the pending tag (it may still be refused as a duplicate or over the limit) and clears
    // the field; true when there was one.
    bool flushPendingInput();
    // The trimmed pending text when it is a valid tag path; changes nothing.
    std::optional<QString> peekPendingValidTag() const;

    // A trimmed text is a tag path when it is not empty, neither starts nor ends with "/",
    // has no empty segment, at most 6 segments of 1 to 30 UTF-16 units, and holds only letters
    // (with their combining marks) and digits of any script, "_", "-" and "/".
    static bool isValidTag(const QString& text);
    static constexpr int kMaxSegments = 6;
    static constexpr int kMaxSegmentLength = 30;
    static constexpr int kMessageMs = 2000;

    // The parts as shown now.
    QLineEdit* newTagField() const;
    bool isNewTagFieldShown() const;
    QLineEdit* editField() const { return m_editField; }
    std::optional<int> editingIndex() const { return m_editingIndex; }
    bool isNewTagInvalid() const { return m_newInvalid; }
    bool isEditInvalid() const { return m_editInvalid; }
    QList<TagInputChip*> chips() const;
    // As a tap on a chip's label and on its close button do.
    void startEditingTag(int index);
    void removeTagAt(int index);
    // The last refusal shown, and how many were shown.
    QString lastMessage() const { return m_lastMessage; }
    int messageCount() const { return m_messageCount; }

signals:
    void refused(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void render();
    void restyleFields();
    void addTag(const QString& text);
    void handleInputChange(const QString& text);
    void handleTagInput();
    void handleFocusLoss();
    void cancelPendingInput();
    void validateInput();
    void validateEditInput();
    void commitTagEdit(int index);
    void cancelTagEdit();
    void finishTagEdit();
    void scheduleEditCursorAtEnd();
    void emitChanged(const QStringList& tags);
    void showRefusal(const QString& message);

    QStringList m_tags;
    std::function<void(const QStringList&)> m_onChanged;
    int m_maxTags = 10;
    QString m_hint;
    bool m_enabled = true;

    WrapLayout* m_wrap;
    std::vector<TagInputChip*> m_chips;
    TagHintField* m_newField;
    QLineEdit* m_editField;
    bool m_newInvalid = false;
    bool m_skipNextFlush = false;
    std::optional<int> m_editingIndex;
    bool m_editInvalid = false;
    bool m_skipNextCommit = false;
    bool m_caretToEndPending = false;
    bool m_watchingOutsideTaps = false;
    QString m_lastMessage;
    int m_messageCount = 0;
};
