#pragma once

#include "widgets/common/picker/picker_list_focus_controller.h"
#include "widgets/spaces/selector_tag/tag_selector_model.h"

#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// The selector's scrolling list. Only the rows in view exist as widgets; they are reused as the
// list scrolls or changes, so thousands of tags cost no more than a screenful.
class SpaceSelectorList final : public QWidget {
    Q_OBJECT

public:
    struct Row {
        QString title;
        QPixmap icon;
        bool isTag = false;
        bool selected = false;
        bool directoryCheck = false;
        TagPickerRowAppliedState appliedState = TagPickerRowAppliedState::none;
        std::optional<QString> countText;
    };
    enum class Trailer { none, loading, loadError };

    SpaceSelectorList(PickerListFocusController* focus, bool hoverFocus,
                      std::function<void(int)> onTap, std::function<void()> onRetry,
                      std::function<void()> onPointerFocus, QWidget* parent = nullptr);
    ~SpaceSelectorList() override;

    // `rowAt(i)` describes focus position i of `count`.
    void setRows(int count, std::function<Row(int)> rowAt, Trailer trailer);
    // Redraws the focus marks; scrolls the focused row into view when `scroll` is set.
    void updateFocus(bool scroll);
    void scrollToStart();
    void scrollToEnd();
    int rowHeight() const { return m_rowHeight; }
    int rowCount() const { return m_count; }
    Trailer trailer() const { return m_trailer; }
    // The row widgets that exist now (the pool), for tests.
    int liveRowWidgets() const;
    QWidget* retryButton() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Slot;
    void layoutRows();

    PickerListFocusController* m_focus;
    bool m_hoverFocus;
    std::function<void(int)> m_onTap;
    std::function<void()> m_onRetry;
    std::function<void()> m_onPointerFocus;
    class QScrollArea* m_area;
    QWidget* m_canvas;
    QWidget* m_loadingRow;
    QWidget* m_errorRow;
    QWidget* m_retry = nullptr;
    QList<Slot*> m_slots;
    int m_count = 0;
    std::function<Row(int)> m_rowAt;
    Trailer m_trailer = Trailer::none;
    int m_rowHeight = 40;
};
