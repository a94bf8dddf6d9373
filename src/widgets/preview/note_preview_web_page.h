#pragma once

#include "platform/state_container.h"
#include "widgets/preview/note_preview_page.h"

#include <QPointer>

#include <memory>

class PreviewWebViewContent;

// The preview page in the application's web view (the shared quodo web view with its loading
// cover, link rules and load check).
class NotePreviewWebPage final : public NotePreviewPage {
public:
    // The web page when the core library is up, else a page that shows nothing.
    static std::unique_ptr<NotePreviewPage> create(ProviderContainer& container, QWidget* parent,
                                                   const QString& markdown, bool attached);

    NotePreviewWebPage(ProviderContainer& container, QWidget* parent, const QString& markdown,
                       bool attached);

    QWidget* view() override;
    WebViewController* controller() const override;
    void reload(const QString& markdown) override;
    QCoro::Task<QVariant> runAsync(QString body, QVariantMap args) override;

private:
    QPointer<PreviewWebViewContent> m_content;
};

// Shows nothing and runs nothing: where no web view can exist.
class BlankNotePreviewPage final : public NotePreviewPage {
public:
    explicit BlankNotePreviewPage(QWidget* parent);
    QWidget* view() override { return m_view; }
    WebViewController* controller() const override { return nullptr; }
    void reload(const QString&) override {}
    QCoro::Task<QVariant> runAsync(QString, QVariantMap) override { co_return QVariant(); }

private:
    QWidget* m_view;
};
