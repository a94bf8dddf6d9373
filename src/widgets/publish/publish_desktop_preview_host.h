#pragma once

#include <QWidget>

// The editor area of the desktop workspace: the editor view, shown only when it is embedded and
// the publish preview is not shown, with the publish preview panel above it. The panel stays
// mounted; while the preview is not shown it is out of sight and takes no input.
class PublishDesktopPreviewHost final : public QWidget {
public:
    PublishDesktopPreviewHost(bool showPublishPreview, bool embedEditor, QWidget* editor,
                              QWidget* parent = nullptr);

    void setShowPublishPreview(bool show);
    void setEmbedEditor(bool embed);
    bool showPublishPreview() const { return m_showPublishPreview; }
    bool embedEditor() const { return m_embedEditor; }
    QWidget* editor() const { return m_editor; }
    QWidget* previewPanel() const { return m_previewPanel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();

    bool m_showPublishPreview;
    bool m_embedEditor;
    QWidget* m_editor;
    QWidget* m_previewPanel;
};
