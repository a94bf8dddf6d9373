#pragma once

#include <QWidget>

class ProviderContainer;
class PublishPreviewPanel;

// The editor area of the desktop workspace: the editor view, shown only when it is embedded and
// the publish preview is not shown, with the site preview panel above it. The panel stays built
// while the Notes tab is shown (out of sight and taking no input), so its web view, page and
// history survive tab switches.
class PublishDesktopPreviewHost final : public QWidget {
public:
    PublishDesktopPreviewHost(ProviderContainer& container, bool showPublishPreview,
                              bool embedEditor, QWidget* editor, QWidget* parent = nullptr);

    void setShowPublishPreview(bool show);
    void setEmbedEditor(bool embed);
    bool showPublishPreview() const { return m_showPublishPreview; }
    bool embedEditor() const { return m_embedEditor; }
    QWidget* editor() const { return m_editor; }
    QWidget* previewPanel() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();

    bool m_showPublishPreview;
    bool m_embedEditor;
    QWidget* m_editor;
    PublishPreviewPanel* m_previewPanel;
};
