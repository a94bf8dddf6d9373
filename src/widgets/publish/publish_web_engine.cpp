/*
 * Gives the publishing code a preview chrome whether or not the web-engine module is there. The
 * factory passes its arguments on to the module's entry, or builds a plain widget with a message
 * when get() returns null, so callers need no second path.
 */
#include "widgets/publish/publish_web_engine.h"

#include "widgets/common/web_view/web_engine_module.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace {

class UnavailablePublishPreviewChrome final : public PublishPreviewChrome {
    Q_DECLARE_TR_FUNCTIONS(PublishWebEngine)

public:
    explicit UnavailablePublishPreviewChrome(QWidget* parent) : PublishPreviewChrome(parent) {
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(tr("The site preview cannot be shown"), this);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    // This chrome has no web page to reload, so changed nonces do nothing.
    void setReloadNonces(int, int) override {}
};

} // namespace

PublishWebEngine* PublishWebEngine::get() {
    return WebEngineModule::entryAs<PublishWebEngine>(kEntry);
}

PublishPreviewChrome* createPublishPreviewChrome(QString url, PublishPreviewChromeActions actions,
                                                 QWidget* deployIndicator,
                                                 int tabReturnReloadNonce,
                                                 int editorSaveReloadNonce, QWidget* parent) {
    if (PublishWebEngine* engine = PublishWebEngine::get())
        return engine->createPreviewChrome(std::move(url), std::move(actions), deployIndicator,
                                           tabReturnReloadNonce, editorSaveReloadNonce, parent);
    // No chrome will take the indicator in this case, so it is deleted here; a caller must not use
    // its pointer after the call.
    delete deployIndicator;
    return new UnavailablePublishPreviewChrome(parent);
}
