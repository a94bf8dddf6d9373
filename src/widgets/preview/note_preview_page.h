#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class QWidget;
class WebViewController;

// What the preview screen needs of the web page it shows: the view, loading the incremental
// shell or a full page, and the page's script interface. The screen owns one for its life.
class NotePreviewPage : public QObject {
public:
    using QObject::QObject;

    // The widget to place in the screen.
    virtual QWidget* view() = 0;
    // The page's controller; null until the web view exists.
    virtual WebViewController* controller() const = 0;
    // Builds and loads the page again: the shell of an attached preview (which later gets
    // fragments), else the whole page of `markdown`. The first page loads by itself once the
    // view exists.
    virtual void reload(const QString& markdown) = 0;
    // Runs `body` as an async function with `args` as named parameters and waits for the
    // promise it returns; throws when the page reports an error.
    virtual QCoro::Task<QVariant> runAsync(QString body, QVariantMap args) = 0;

    // Runs `source` in the page, ignoring its result; no-op without a controller.
    void evaluate(const QString& source);

    // What the page reports.
    std::function<void(WebViewController*)> onControllerCreated;
    std::function<void()> onLoadComplete;
    std::function<void(bool loading)> onLoadingChanged;
    // Whether the page is scrolled beyond the go-to-top threshold.
    std::function<void(bool beyond)> onScrollThreshold;
    std::function<void(const QString&)> onError;
};

// Shows nothing and runs nothing: where no web view can exist.
class BlankNotePreviewPage final : public NotePreviewPage {
public:
    explicit BlankNotePreviewPage(QWidget* parent) : m_view(new QWidget(parent)) {}
    QWidget* view() override { return m_view; }
    WebViewController* controller() const override { return nullptr; }
    void reload(const QString&) override {}
    QCoro::Task<QVariant> runAsync(QString, QVariantMap) override { co_return QVariant(); }

private:
    QWidget* m_view;
};
