#pragma once

#include "services/repositories/core_repository.h"
#include "theme/app_theme.h"

#include <QCoroTask>
#include <QString>

// Markdown rendered by the core: the bare fragment, or the whole preview page around it.
class MarkdownRepository : public CoreRepository {
public:
    using CoreRepository::CoreRepository;

    QCoro::Task<QString> toHtml(QString markdown);
    QCoro::Task<QString> previewPage(QString markdown, AppBrightness brightness,
                                     bool isScreenshot = false);
};

inline const ServiceProvider<MarkdownRepository> markdownRepositoryProvider;
