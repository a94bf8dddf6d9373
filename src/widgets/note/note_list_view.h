#pragma once

#include "widgets/common/component_placeholder.h"

// The note list column. Stands in until the note list subsystem is built. The desktop column
// shows the navigation toggle in its header (filled or outlined by the open flag); the narrow
// home screen shows neither.
class NoteListView final : public ComponentPlaceholder {
public:
    NoteListView(bool showNavigationToggle, bool isNavigationOpen, QWidget* parent = nullptr)
        : ComponentPlaceholder(QStringLiteral("NoteListView"), parent),
          m_showNavigationToggle(showNavigationToggle), m_isNavigationOpen(isNavigationOpen) {}

    bool showNavigationToggle() const { return m_showNavigationToggle; }
    bool isNavigationOpen() const { return m_isNavigationOpen; }
    void setNavigationOpen(bool open) { m_isNavigationOpen = open; }

private:
    bool m_showNavigationToggle;
    bool m_isNavigationOpen;
};
