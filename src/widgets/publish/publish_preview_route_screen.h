#pragma once

#include "widgets/common/screen_placeholder.h"

// The page of the route "publish-preview/:siteId". Stands in until site publishing is built.
class PublishPreviewRouteScreen final : public ScreenPlaceholder {
public:
    explicit PublishPreviewRouteScreen(qint64 siteId, QWidget* parent = nullptr)
        : ScreenPlaceholder(QStringLiteral("PublishPreviewRouteScreen"),
                            {QStringLiteral("siteId: %1").arg(siteId)}, parent),
          m_siteId(siteId) {}

    qint64 siteId() const { return m_siteId; }

private:
    qint64 m_siteId;
};
