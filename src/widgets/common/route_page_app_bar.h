#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

struct RoutePageAppBarOptions {
    QList<QWidget*> actions;
    // A back button when the page's navigator can go back and no leading widget is given.
    bool automaticallyImplyLeading = true;
    std::optional<QColor> backgroundColor;
    QWidget* bottom = nullptr;
    QWidget* leading = nullptr;
    // Shown in place of the title text when given.
    QWidget* titleWidget = nullptr;
};

// The compact app bar of route pages: the title on the left (not centred), the workspace
// toolbar height, the actions spaced and inset from the right edge. Back pops the navigator
// the bar sits in.
class RoutePageAppBar final : public QWidget {
    Q_OBJECT
public:
    RoutePageAppBar(const QString& title, RoutePageAppBarOptions options = {},
                    QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    QToolButton* backButton() const { return m_back; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    void retranslate();

    RoutePageAppBarOptions m_options;
    QWidget* m_bar;
    QLabel* m_title;
    QToolButton* m_back = nullptr;
};

RoutePageAppBar* buildRoutePageAppBar(const QString& title, RoutePageAppBarOptions options = {});
// The app bar of the narrow layout's main pages: no automatic back button.
RoutePageAppBar* buildPrimaryMobileAppBar(QList<QWidget*> actions, QWidget* leading = nullptr,
                                          const QString& title = {}, QWidget* bottom = nullptr);
