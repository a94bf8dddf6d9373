#include "widgets/publish/publish_desktop_preview_host.h"

#include "widgets/publish/publish_preview_experience.h"

PublishDesktopPreviewHost::PublishDesktopPreviewHost(ProviderContainer& container,
                                                     bool showPublishPreview, bool embedEditor,
                                                     QWidget* editor, QWidget* parent)
    : QWidget(parent), m_showPublishPreview(showPublishPreview), m_embedEditor(embedEditor),
      m_editor(editor) {
    setObjectName(QStringLiteral("PublishDesktopPreviewHost"));
    if (m_editor)
        m_editor->setParent(this);
    m_previewPanel = new PublishPreviewPanel(container, this);
    apply();
}

QWidget* PublishDesktopPreviewHost::previewPanel() const {
    return m_previewPanel;
}

void PublishDesktopPreviewHost::setShowPublishPreview(bool show) {
    if (show == m_showPublishPreview)
        return;
    m_showPublishPreview = show;
    apply();
}

void PublishDesktopPreviewHost::setEmbedEditor(bool embed) {
    if (embed == m_embedEditor)
        return;
    m_embedEditor = embed;
    apply();
}

void PublishDesktopPreviewHost::apply() {
    if (m_editor) {
        m_editor->setGeometry(rect());
        m_editor->setVisible(m_embedEditor && !m_showPublishPreview);
    }
    m_previewPanel->setGeometry(rect());
    m_previewPanel->setVisible(m_showPublishPreview);
    m_previewPanel->raise();
}

void PublishDesktopPreviewHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    apply();
}
