#pragma once

#include "platform/service_provider.h"

#include <QString>

#include <functional>

class EditorStateNotifier;
class ProviderContainer;
class QWidget;
struct NotePreviewArgs;
template <typename N> class NotifierProvider;

// What an open editor offers the recent-notes switcher: `pick` opens the chosen note through
// the editor (which saves its view state of the note it leaves first), `focusEditor` gives the
// editor the focus back. Either may be empty.
struct EditorPickActions {
    std::function<void(const QString& noteId)> pick;
    std::function<void()> focusEditor;
};

// What one feature shows or opens that another feature owns. Features never include each other;
// the application fills these in from the owning features at start-up (provideFeatureLinks in
// app/feature_links.h), as it gives the router its table. A link left empty shows an empty
// panel or logs that the feature is not there.
struct FeatureLinks {
    // The editor's side panel with the note's properties and outline; choosing a heading in the
    // outline calls `onHeadingSelected`.
    std::function<QWidget*(ProviderContainer& container,
                           const NotifierProvider<EditorStateNotifier>& editorState,
                           std::function<void()> onHeadingSelected, QWidget* parent)>
        notePropertiesPanel;
    // The note's preview, as its route page shows it.
    std::function<QWidget*(ProviderContainer& container, const NotePreviewArgs& args,
                           QWidget* parent)>
        notePreview;
    // The strip that announces an optional update.
    std::function<QWidget*(ProviderContainer& container, QWidget* parent)> updateBanner;
    // The recent-notes switcher over `context`.
    std::function<void(QWidget* context, ProviderContainer& container, EditorPickActions editor)>
        openRecentNotes;
    // The space selector over `context`.
    std::function<void(QWidget* context, ProviderContainer& container)> openSpaceSelector;
    // The dialog that creates a space.
    std::function<void(QWidget* context, ProviderContainer& container)> createSpace;
    // Focuses the search field of the note list in `context`'s window; the stand-in finds the
    // field by its object name.
    std::function<void(QWidget* context, ProviderContainer& container)> focusNoteListSearch;
    // The editor's body text size controls with their label (the font settings show them);
    // null leaves them out.
    std::function<QWidget*(ProviderContainer& container, QWidget* parent)> editorFontSizeControls;

    FeatureLinks();

    // The links with a stand-in for an empty one: an empty widget, a log line.
    QWidget* buildNotePropertiesPanel(ProviderContainer& container,
                                      const NotifierProvider<EditorStateNotifier>& editorState,
                                      std::function<void()> onHeadingSelected = {},
                                      QWidget* parent = nullptr) const;
    QWidget* buildNotePreview(ProviderContainer& container, const NotePreviewArgs& args,
                              QWidget* parent = nullptr) const;
    QWidget* buildUpdateBanner(ProviderContainer& container, QWidget* parent = nullptr) const;
    void showRecentNotes(QWidget* context, ProviderContainer& container,
                         EditorPickActions editor = {}) const;
    void showSpaceSelector(QWidget* context, ProviderContainer& container) const;
    void showCreateSpace(QWidget* context, ProviderContainer& container) const;
    void focusNoteListSearchField(QWidget* context, ProviderContainer& container) const;
};

inline const ServiceProvider<FeatureLinks> featureLinksProvider;
