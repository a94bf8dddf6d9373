#pragma once

#include <QString>

class QWidget;
class WebViewPool;

// The web engine and every class that uses it live in a module of their own
// (libtulm_web_engine.so beside the program), loaded when the first web view is made: a session
// that shows no web page never maps the engine's libraries. Each feature declares the small
// interface it needs of the module; the module exports one entry point per interface, a
// function without arguments answering the interface's single instance.
namespace WebEngineModule {

// The module's file name for this platform.
QString fileName();

// Loads the module (once) and answers the object its entry point `name` returns; null when the
// module or the entry point cannot be loaded (logged once, with the loader's message).
void* entry(const char* name);

template <class Interface>
Interface* entryAs(const char* name) {
    return static_cast<Interface*>(entry(name));
}

// Whether the module was loaded, without loading it.
bool loaded();

// An address unique to the copy of the kit it is called in: the module compares its own with
// the program's to know that it uses the program's state (the logger, the theme, the web-view
// environment), not copies of it.
const void* stateAnchor();

} // namespace WebEngineModule

// What the kit needs of the module.
class KitWebEngine {
public:
    static constexpr const char* kEntry = "tulm_kit_web_engine";

    virtual ~KitWebEngine() = default;

    // Starts the web engine and parks a preview view with the preview's shell loaded in `pool`
    // (see SharedQuodoWebView::prewarmPool).
    virtual void prewarmPreviewPool(WebViewPool& pool, QWidget* window) = 0;

    // Null when the module cannot be loaded.
    static KitWebEngine* get() { return WebEngineModule::entryAs<KitWebEngine>(kEntry); }
};
