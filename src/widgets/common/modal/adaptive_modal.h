#pragma once

#include "providers/app_modal_surface_id.h"
#include "widgets/common/modal/modal_layout.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class Navigator;
class ProviderContainer;

// What every page inside an adaptive modal can reach: closing the whole modal and whether it
// is shown as a sheet.
class AdaptiveModalScope {
public:
    std::function<void(const QVariant& result)> dismiss;
    bool isSheet = false;

    // The scope around `context`, or null outside an adaptive modal.
    static AdaptiveModalScope* maybeOf(const QWidget* context);
    // As maybeOf; calling it outside a modal is a programming error (it throws).
    static AdaptiveModalScope& of(const QWidget* context);
};

// A page of an adaptive modal that has to agree before it goes (it holds unsaved edits): Escape,
// back and a click beside the modal ask it first, and nothing happens while it refuses.
class AdaptiveModalPopGuard {
public:
    virtual ~AdaptiveModalPopGuard() = default;
    // May ask the user; false keeps the page.
    virtual QCoro::Task<bool> mayPop() = 0;
};

// A self-contained modal with pages of its own: a centred dialog on a wide window, a bottom
// sheet on a narrow one (523 logical pixels or less).
class AdaptiveModal {
public:
    // Builds the page for a route name inside the modal; null for an unknown name.
    using RouteGenerator = std::function<QWidget*(const QString& name, const QVariant& arguments)>;

    struct Options {
        AdaptiveModalNarrowPresentation narrowPresentation = AdaptiveModalNarrowPresentation::sheet;
        AdaptiveModalSize size = AdaptiveModalSize::standard;
        // With an id the modal closes itself when another surface opens or all are dismissed.
        std::optional<AppModalSurfaceId> surfaceId;
        // Sheet or dialog regardless of the window width; by default the width decides.
        std::optional<bool> sheet;
        // The share of the window height a sheet opens at, and the share below which a drag
        // closes it; by default 0.92 and 0.4.
        std::optional<double> sheetInitialExtent;
        std::optional<double> sheetMinExtent;
        // A compact card (a confirm, a short form): at most this wide and only as high as its
        // page needs at that width, within the size class's box and the window; as a sheet it
        // opens at the page's height. Escape closes it even from a text field. Unset: the card
        // fills its box, the sheet its extent, and a first Escape only leaves a text field.
        std::optional<int> fitContentMaxWidth;
        // A click on the scrim closes the modal; off for one only its own controls may end
        // (Escape still asks its page).
        bool barrierDismissible = true;
        // The modal closes (with no result) when the widget it was opened from goes: a question
        // about that widget's thing has nothing left to ask about.
        bool closesWithContext = false;
    };

    // Completes when the modal closes, with the result it was closed with (null otherwise).
    static QCoro::Task<QVariant> show(QWidget* context, ProviderContainer& container,
                                      QString initialRoute, RouteGenerator generator,
                                      Options options);
    static QCoro::Task<QVariant> show(QWidget* context, ProviderContainer& container,
                                      QString initialRoute, RouteGenerator generator) {
        return show(context, container, std::move(initialRoute), std::move(generator), Options{});
    }
    // The same for a modal that no other surface closes (options.surfaceId must be unset).
    // Above a page with no navigator around it, the modal covers that page's window.
    static QCoro::Task<QVariant> show(QWidget* context, QString initialRoute,
                                      RouteGenerator generator, Options options);

    // Pushes `page` on the modal's own navigator, sliding in from the right (300 ms; back in
    // 250 ms). Completes with the page's result.
    static QCoro::Task<QVariant> pushPage(QWidget* context, QWidget* page,
                                          const QString& name = {});

    // The initial pages for a route name: "/" then each leading part, then the name itself.
    static QStringList initialRouteNames(const QString& name);

    // Whether `widget` sits in an adaptive modal's card: such a card answers its own keys, so
    // window-wide key handlers below it leave them alone.
    static bool contains(const QWidget* widget);
    // Whether the keyboard focus is in such a card, one still shown.
    static bool holdsFocus();

    // An inner control that handled Escape itself calls this so the modal ignores the same press.
    static void markEscapeDeferral();
    static int escapeDeferralCount();
};

// The sheet's drag handle: a 40×4 bar.
class SheetDragHandle final : public QWidget {
public:
    explicit SheetDragHandle(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
