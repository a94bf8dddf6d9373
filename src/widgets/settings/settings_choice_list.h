#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QButtonGroup;
class QLabel;
class QRadioButton;

// A radio group of a settings page (theme, language): one row per choice, at most one selected.
// As a route page it sits under a heading with the page's title; inside the desktop settings
// dialog, whose header shows the title, it stands alone.
class SettingsChoiceList final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsChoiceList(bool withHeading, QWidget* parent = nullptr);

    void setHeading(const QString& heading);
    // Replaces the row texts; the number of rows is fixed by the first call.
    void setChoices(const QStringList& labels);
    // None selects no row.
    void setSelected(std::optional<int> index);
    std::optional<int> selected() const;
    QList<QRadioButton*> rows() const;
    QLabel* heading() const { return m_heading; }

Q_SIGNALS:
    // The user picked the row at `index`.
    void chosen(int index);

private:
    QLabel* m_heading = nullptr;
    QButtonGroup* m_group;
    class QVBoxLayout* m_rows;
};
