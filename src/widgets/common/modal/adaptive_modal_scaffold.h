#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVariantAnimation;

// The standard page inside an adaptive modal: a 52-high header (back or close button, title,
// trailing actions) over a padded body that may scroll.
class AdaptiveModalScaffold final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        QWidget* leading = nullptr;
        QList<QWidget*> trailing;
        // Default: the modal layout's form content padding.
        std::optional<QMargins> bodyPadding;
        bool scrollable = false;
        bool expandBody = false;
        bool automaticallyImplyLeading = true;
        int trailingSpacing = 8;
    };

    AdaptiveModalScaffold(const QString& title, QWidget* body, Options options,
                          QWidget* parent = nullptr);
    AdaptiveModalScaffold(const QString& title, QWidget* body, QWidget* parent = nullptr)
        : AdaptiveModalScaffold(title, body, Options{}, parent) {}

    void setTitle(const QString& title);
    QLabel* titleLabel() const { return m_title; }
    QToolButton* backButton() const { return m_back; }
    QWidget* header() const { return m_header; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The body's padding as laid out.
    QMargins bodyPadding() const;
    // Start and end insets of the header row.
    QMargins headerRowPadding() const;

    static QToolButton* backButton(QWidget* parent, const QString& tooltip);
    static QToolButton* closeButton(QWidget* parent, const QString& tooltip);
    // Actions with a blank of `gap` between each two (fewer than two come back unchanged).
    static QList<QWidget*> navBarTrailingActions(const QList<QWidget*>& actions, int gap,
                                                 QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshLeading();
    void restyle();

    Options m_options;
    QWidget* m_header = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_back = nullptr;
    QWidget* m_bodyHolder = nullptr;
    QScrollArea* m_scroll = nullptr;
    QMargins m_bodyPadding;
    QPointer<QWidget> m_watchedNavigator;
    QMetaObject::Connection m_routesChanged;
};

// Lifts its child above an on-screen keyboard (150 ms, ease-out). Desktop windows show none,
// so the padding stays 0 here.
class ModalKeyboardAvoidance final : public QWidget {
public:
    ModalKeyboardAvoidance(QWidget* child, QString debugLabel, QWidget* parent = nullptr);
    int bottomInset() const { return m_inset; }
    int buildCount() const { return m_builds; }

private:
    void refresh();

    QString m_label;
    QVariantAnimation* m_animation;
    int m_inset = 0;
    int m_builds = 0;
};
