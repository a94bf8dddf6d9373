#pragma once

#include "platform/state_container.h"
#include "widgets/note_list/note_list_view.h"

#include <QVBoxLayout>
#include <QWidget>

// The desktop list column: the note list above the list tab bar. The publish-site list joins it
// when the publishing subsystem is built.
class DesktopAListColumn final : public QWidget {
public:
    DesktopAListColumn(ProviderContainer& container, bool isNavigationOpen,
                       QWidget* parent = nullptr)
        : QWidget(parent) {
        setObjectName(QStringLiteral("DesktopAListColumn"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_notes = new NoteListView(container, true, isNavigationOpen, this);
        layout->addWidget(m_notes);
    }

    bool isNavigationOpen() const { return m_notes->isNavigationOpen(); }
    void setNavigationOpen(bool open) { m_notes->setNavigationOpen(open); }
    NoteListView* noteList() const { return m_notes; }

private:
    NoteListView* m_notes;
};
