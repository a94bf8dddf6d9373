#pragma once

#include "widgets/common/component_placeholder.h"

#include <functional>

// The sidebar of spaces, system directories and tags. Stands in until the spaces subsystem is
// built; `onAfterChoice` runs after the user picked a directory, a space or a tag filter.
class SpaceSidebar final : public ComponentPlaceholder {
public:
    explicit SpaceSidebar(std::function<void()> onAfterChoice, QWidget* parent = nullptr)
        : ComponentPlaceholder(QStringLiteral("SpaceSidebar"), parent),
          m_onAfterChoice(std::move(onAfterChoice)) {}

    // What the sidebar calls once it has applied a choice to the filter.
    void notifyAfterChoice() {
        if (m_onAfterChoice)
            m_onAfterChoice();
    }

private:
    std::function<void()> m_onAfterChoice;
};
