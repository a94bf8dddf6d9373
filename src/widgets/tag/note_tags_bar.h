#pragma once

#include <QWidget>

class AppAnchoredDropdownField;
class ProviderContainer;
class QLabel;
class TagInputWidget;

// The open note's space and tags under the editor's tools bar: a space dropdown (or its loading
// and failure rows) and the tag input. Changes go to the open-note session, which saves them.
class NoteTagsBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTags = 10;

    explicit NoteTagsBar(ProviderContainer& container, QWidget* parent = nullptr);

    TagInputWidget* tagInput() const { return m_tags; }
    AppAnchoredDropdownField* spaceField() const { return m_spaceField; }
    QWidget* spaceLoadingRow() const { return m_spaceLoading; }
    QWidget* spaceErrorRow() const { return m_spaceError; }
    // As choosing an entry of the space dropdown: moves the note (or a blank note's target).
    void chooseSpace(const QString& value);

private:
    void showSpace();

    ProviderContainer& m_container;
    AppAnchoredDropdownField* m_spaceField;
    QWidget* m_spaceLoading;
    QWidget* m_spaceError;
    QLabel* m_spaceErrorText;
    TagInputWidget* m_tags;
};
