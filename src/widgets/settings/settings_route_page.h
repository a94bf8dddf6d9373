#pragma once

#include <QWidget>

#include <functional>

class QScrollArea;
class RoutePageAppBar;

// The frame of a settings page shown as a route of its own: the app bar with a back button and
// the title over the page's body, which scrolls when `scrollable`.
class SettingsRoutePage final : public QWidget {
public:
    // `title` is asked again when the language changes.
    SettingsRoutePage(std::function<QString()> title, QWidget* body, bool scrollable = true,
                      QWidget* parent = nullptr);

    RoutePageAppBar* appBar() const { return m_appBar; }
    QWidget* body() const { return m_body; }
    // Null when the body does not scroll.
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void changeEvent(QEvent* event) override;

private:
    std::function<QString()> m_title;
    RoutePageAppBar* m_appBar;
    QWidget* m_body;
    QScrollArea* m_scroll = nullptr;
};

// The body of a settings page another feature has not built yet.
class SettingsPageNotAvailable final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsPageNotAvailable(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    class QLabel* m_label;
};
