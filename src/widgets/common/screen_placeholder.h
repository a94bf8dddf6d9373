#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;

// Stands in for a screen whose subsystem is not built yet: the screen's name, quietly, and
// what it was opened with.
class ScreenPlaceholder : public QWidget {
public:
    explicit ScreenPlaceholder(const QString& screenName, const QStringList& details = {},
                               QWidget* parent = nullptr);

    QString screenName() const { return m_screenName; }
    QStringList details() const { return m_details; }
    void setDetails(const QStringList& details);

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QString m_screenName;
    QStringList m_details;
    QLabel* m_title;
    QLabel* m_detail;
};

// Stands in for a settings page, which is shown with `desktopModal` on inside the desktop
// settings dialog and off as a route of its own.
class DesktopModalScreenPlaceholder : public ScreenPlaceholder {
public:
    DesktopModalScreenPlaceholder(const QString& screenName, bool desktopModal,
                                  QWidget* parent = nullptr)
        : ScreenPlaceholder(
              screenName,
              {QStringLiteral("desktopModal: %1")
                   .arg(desktopModal ? QStringLiteral("true") : QStringLiteral("false"))},
              parent),
          m_desktopModal(desktopModal) {}

    bool desktopModal() const { return m_desktopModal; }

private:
    bool m_desktopModal;
};
