#pragma once

#include "widgets/common/component_placeholder.h"

// The publish-site list. Stands in until the publishing subsystem is built.
class PublishSiteListView final : public ComponentPlaceholder {
public:
    explicit PublishSiteListView(QWidget* parent = nullptr)
        : ComponentPlaceholder(QStringLiteral("PublishSiteListView"), parent) {}
};

// The narrow layout's site preview surface. Stands in until the publishing subsystem is built.
class PublishNarrowPreviewHost final : public ComponentPlaceholder {
public:
    explicit PublishNarrowPreviewHost(QWidget* parent = nullptr)
        : ComponentPlaceholder(QStringLiteral("PublishNarrowPreviewHost"), parent) {}
};
