#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

enum class ToastType { Info, Success, Warning, Error };

// How long a toast stays: the given duration, else 3 seconds for success and 5 for the rest.
int toastDurationMs(ToastType type, std::optional<int> durationMs = std::nullopt);

struct SnackBarOptions {
    QString text;
    QColor background;
    QColor foreground;
    // Exact width; the snack bar's own preferred width when unset.
    std::optional<int> width;
    QString actionLabel;
    std::function<void()> onAction;
    // Closes by itself after this long; 0 keeps it until it is closed.
    int autoCloseMs = 4000;
};

// Shows toasts (centred in the window, closing by themselves) and snack bars (at the bottom)
// above everything in its host widget. The application root owns one; showToast() and the
// snack-bar helpers reach it through current().
class ToastHost final : public QObject {
public:
    explicit ToastHost(QWidget* host);
    ~ToastHost() override;

    // The most recently created host that still exists, or null.
    static ToastHost* current();

    QWidget* showToast(const QString& message, ToastType type,
                       std::optional<int> durationMs = std::nullopt);
    // Replaces the snack bar that is shown, if any.
    QWidget* showSnackBar(const SnackBarOptions& options);
    void hideSnackBar();

    struct ToastInfo {
        QString message;
        ToastType type = ToastType::Info;
        int durationMs = 0;
    };
    QList<ToastInfo> visibleToasts() const;
    QWidget* snackBar() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Toast {
        QPointer<QWidget> widget;
        ToastInfo info;
    };
    void relayout();
    void closeToast(QWidget* widget);
    QWidget* layer() const;
    void raiseToasts();

    QWidget* m_host;
    QPointer<QWidget> m_watchedLayer;
    bool m_raising = false;
    QList<Toast> m_toasts;
    QPointer<QWidget> m_snackBar;
};
