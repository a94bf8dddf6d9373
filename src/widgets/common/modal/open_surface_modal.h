#pragma once

#include "widgets/common/modal/adaptive_modal.h"

// AdaptiveModal::show with the modal as the modal layer's open surface `options.surfaceId`
// (which must be set) while it shows: the shortcuts of what lies behind it stay quiet, and the
// surface asked for again closes it.
QCoro::Task<QVariant> showModalAsOpenSurface(QWidget* context, ProviderContainer& container,
                                             QString initialRoute,
                                             AdaptiveModal::RouteGenerator generator,
                                             AdaptiveModal::Options options);

// AdaptiveModal::show for a card opened from a page or from the open surface itself (a form's
// own card): the card is the open surface `options.surfaceId` while it shows, the surface it
// was opened from stays open beneath it. The card's pages are built before this first waits.
QCoro::Task<QVariant> showModalOverOpenSurface(QWidget* context, ProviderContainer& container,
                                               QString initialRoute,
                                               AdaptiveModal::RouteGenerator generator,
                                               AdaptiveModal::Options options);

// Tells the shortcuts whether the card or page `owner` holds typed input it has not saved (the
// quit chord waits while it does); says "nothing" when it goes.
class UnsavedInputReport final : public QObject {
public:
    UnsavedInputReport(ProviderContainer& container, QObject* owner);
    ~UnsavedInputReport() override;
    void set(bool unsaved);

private:
    ProviderContainer& m_container;
    bool m_unsaved = false;
};
