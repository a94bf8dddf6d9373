#pragma once

#include "platform/state_container.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class PreviewOutlineNotifier;
class NoteOutlineListTile;
class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;

// The preview's outline drawer: the page's headings with the one in view marked; tapping a
// row calls back with its index and then, one turn later, closes the drawer.
class NotePreviewOutline final : public QWidget {
    Q_OBJECT
public:
    NotePreviewOutline(ProviderContainer& container,
                       const NotifierProvider<PreviewOutlineNotifier>& outline,
                       std::function<void(int)> onItemTap,
                       std::function<void()> onClose, QWidget* parent = nullptr);

    int rowCount() const;
    NoteOutlineListTile* row(int index) const;
    bool emptyTextShown() const;
    int scrollValue() const;

    static constexpr int kScrollAnimationMs = 300;

private:
    void rebuild();
    void keepActiveRowInView();

    ProviderContainer& m_container;
    const NotifierProvider<PreviewOutlineNotifier>& m_outline;
    std::function<void(int)> m_onItemTap;
    std::function<void()> m_onClose;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_rows;
    QLabel* m_empty;
    std::optional<int> m_lastScrolledIndex;
    QPointer<QPropertyAnimation> m_scrollAnimation;
};
