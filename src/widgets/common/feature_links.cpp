#include "widgets/common/feature_links.h"

#include "platform/logger.h"

#include <QLineEdit>
#include <QWidget>

namespace {

QWidget* emptyPanel(const char* what, QWidget* parent) {
    appLog().warning(QStringLiteral("[FeatureLinks] %1 is not linked; an empty panel stands in")
                         .arg(QLatin1String(what)));
    return new QWidget(parent);
}

void notLinked(const char* what) {
    appLog().warning(
        QStringLiteral("[FeatureLinks] %1 is not linked").arg(QLatin1String(what)));
}

} // namespace

FeatureLinks::FeatureLinks() {
    focusNoteListSearch = [](QWidget* context, ProviderContainer&) {
        if (!context)
            return;
        auto* field = context->window()->findChild<QLineEdit*>(QStringLiteral("noteListSearchField"));
        if (!field || !field->isVisible())
            return;
        field->setFocus(Qt::ShortcutFocusReason);
        field->selectAll();
    };
}

QWidget* FeatureLinks::buildNotePropertiesPanel(
    ProviderContainer& container, const NotifierProvider<EditorStateNotifier>& editorState,
    std::function<void()> onHeadingSelected, QWidget* parent) const {
    if (!notePropertiesPanel)
        return emptyPanel("the properties panel", parent);
    return notePropertiesPanel(container, editorState, std::move(onHeadingSelected), parent);
}

QWidget* FeatureLinks::buildNotePreview(ProviderContainer& container, const NotePreviewArgs& args,
                                        QWidget* parent) const {
    if (!notePreview)
        return emptyPanel("the preview", parent);
    return notePreview(container, args, parent);
}

QWidget* FeatureLinks::buildUpdateBanner(ProviderContainer& container, QWidget* parent) const {
    if (!updateBanner) {
        // Nothing to announce without the update feature: an empty strip takes no room.
        auto* strip = new QWidget(parent);
        strip->hide();
        return strip;
    }
    return updateBanner(container, parent);
}

void FeatureLinks::showRecentNotes(QWidget* context, ProviderContainer& container,
                                   EditorPickActions editor) const {
    if (!openRecentNotes)
        return notLinked("the recent-notes switcher");
    openRecentNotes(context, container, std::move(editor));
}

void FeatureLinks::showSpaceSelector(QWidget* context, ProviderContainer& container) const {
    if (!openSpaceSelector)
        return notLinked("the space selector");
    openSpaceSelector(context, container);
}

void FeatureLinks::showCreateSpace(QWidget* context, ProviderContainer& container) const {
    if (!createSpace)
        return notLinked("creating a space");
    createSpace(context, container);
}

void FeatureLinks::focusNoteListSearchField(QWidget* context, ProviderContainer& container) const {
    if (focusNoteListSearch)
        focusNoteListSearch(context, container);
}
