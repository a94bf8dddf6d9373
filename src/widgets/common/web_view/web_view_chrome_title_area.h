#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

// The title area of web-view screens: the page title above its address, or the address alone
// (in the title's larger style) while the page has no title.
class WebViewChromeTitleArea final : public QWidget {
public:
    explicit WebViewChromeTitleArea(std::optional<QString> title = {}, QString url = {},
                                    QWidget* parent = nullptr);

    void setPage(std::optional<QString> title, QString url);
    std::optional<QString> title() const { return m_title; }
    QString url() const { return m_url; }

    // The trimmed address without one leading "https://" or "http://".
    static QString withoutScheme(const QString& url);

    // Whether the title line shows above the address.
    bool showsTitle() const;
    // The first line: the trimmed title, or the address without scheme.
    QString primaryText() const;
    // The address under the title, when the title shows.
    std::optional<QString> secondaryText() const;
    QFont titleFont() const;
    QFont addressFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double addressFontSize() const;
    // Height of the two-line column at line height 1.0, with the 4-high gap.
    double columnHeight() const;

    std::optional<QString> m_title;
    QString m_url;
};
