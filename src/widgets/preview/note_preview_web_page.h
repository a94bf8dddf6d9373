#pragma once

#include "platform/state_container.h"
#include "widgets/preview/note_preview_page.h"

#include <QPointer>

class PreviewWebViewContent;

// The preview page in the application's web view (the shared quodo web view with its loading
// cover, link rules and load check).
class NotePreviewWebPage final : public NotePreviewPage {
public:
    NotePreviewWebPage(ProviderContainer& container, QWidget* parent, const QString& markdown,
                       bool attached);

    QWidget* view() override;
    WebViewController* controller() const override;
    void reload(const QString& markdown) override;
    QCoro::Task<QVariant> runAsync(QString body, QVariantMap args) override;

private:
    QPointer<PreviewWebViewContent> m_content;
};
