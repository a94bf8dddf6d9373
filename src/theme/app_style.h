#pragma once

#include <QHash>
#include <QIcon>
#include <QProxyStyle>

// How thick the interface's scroll bars are (the application's style sheet draws them).
inline constexpr int kScrollBarThickness = 10;

// The application's style: Fusion, with the check boxes (those of list rows too) and radio
// buttons drawn in the theme's colours (Fusion derives their outline from the window colour,
// which all but hides them on a dark surface) and the standard icons replaced by the
// interface's own line icons.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    // Icons given here are returned for `pixmap` instead of the platform's pictures.
    static void setStandardIcon(QStyle::StandardPixmap pixmap, const QIcon& icon);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

private:
    static QHash<int, QIcon>& icons();
};
