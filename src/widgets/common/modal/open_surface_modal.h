#pragma once

#include "widgets/common/modal/adaptive_modal.h"

// AdaptiveModal::show with the modal as the modal layer's open surface `options.surfaceId`
// (which must be set) while it shows: the shortcuts of what lies behind it stay quiet, and the
// surface asked for again closes it.
QCoro::Task<QVariant> showModalAsOpenSurface(QWidget* context, ProviderContainer& container,
                                             QString initialRoute,
                                             AdaptiveModal::RouteGenerator generator,
                                             AdaptiveModal::Options options);
