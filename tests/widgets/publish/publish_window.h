#pragma once

// A window with a root navigator and a toast host, as the application root has, over the real
// core with a fresh store, for the publishing screens' tests.

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "platform/navigator.h"
#include "platform/state_container.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/core_library_bootstrap_provider.h"
#include "support/core_bootstrap.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/common/toast_host.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace testing_support {

class PublishWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        documents = startRealCore();
        useRealCore(container);
        setCoreBootstrap(container, CoreLibraryBootstrapState::ready(documents));
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(window.get());
        layout->addWidget(navigator);
        home = new QWidget;
        homeLayout = new QVBoxLayout(home);
        homeLayout->setContentsMargins(0, 0, 0, 0);
        navigator->push(home, "/");
        toasts = std::make_unique<ToastHost>(window.get());
        window->resize(1000, 700);
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // Open modals end with the window; their tasks must not outlive it.
        container.read(appModalLayerCoordinatorProvider);
        toasts.reset();
        window.reset();
        QApplication::processEvents();
    }

    QStringList toastTexts() const {
        QStringList texts;
        for (const auto& toast : toasts->visibleToasts())
            texts << toast.message;
        return texts;
    }

    QString space(const QString& name) {
        return runTask(realCore().spaceCreate(name)).id;
    }
    PublishSiteListItem site(const QString& title, const QString& spaceId = QString(),
                             std::optional<QString> root = std::nullopt,
                             const QString& theme = QStringLiteral("sitrox/paper")) {
        return runTask(realCore().publishSiteCreate({title, spaceId, theme, root, QStringLiteral("{}")}));
    }

    QString documents;
    ProviderContainer container;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ToastHost> toasts;
    Navigator* navigator = nullptr;
    QWidget* home = nullptr;
    QVBoxLayout* homeLayout = nullptr;
};

} // namespace testing_support
