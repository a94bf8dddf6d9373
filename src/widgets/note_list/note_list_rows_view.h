#pragma once

#include <QListView>
#include <QString>

class QTimer;

// The note list's rows with one line below the last row: a spinner while a page loads, or the
// end line once every page is in. The line lives inside the scroll range rather than in the model,
// so row indexes stay note indexes, and it never changes the height of the view itself.
class NoteListRowsView final : public QListView {
public:
    enum class Footer { none, loading, end };
    static constexpr int kFooterHeight = 44;
    static constexpr int kFooterPadding = 12;

    explicit NoteListRowsView(QWidget* parent = nullptr);

    // `text` is shown for the end line.
    void setFooter(Footer footer, const QString& text = {});
    Footer footer() const { return m_footer; }
    QString footerText() const { return m_footer == Footer::end ? m_footerText : QString(); }
    // Where the line is drawn, in viewport coordinates; empty without one.
    QRect footerRect() const;
    // Empty room below everything, so a floating button never covers the last row.
    void setBottomSpace(int px);
    int bottomSpace() const { return m_bottomSpace; }

protected:
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the last row ends, in content coordinates; 0 without rows.
    int rowsHeight() const;
    // The line and the space below the rows.
    int extraHeight() const;
    void paintFooter(QPainter& painter, const QRect& rect) const;

    Footer m_footer = Footer::none;
    QString m_footerText;
    QTimer* m_spin = nullptr;
    int m_spinStep = 0;
    int m_bottomSpace = 0;
};
