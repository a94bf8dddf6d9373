#pragma once

#include "widgets/common/screen_placeholder.h"

// The page of the route "/". Stands in until the home screen with its panels is built.
class HomeScreen final : public ScreenPlaceholder {
public:
    explicit HomeScreen(QWidget* parent = nullptr)
        : ScreenPlaceholder(QStringLiteral("HomeScreen"), {}, parent) {}
};
