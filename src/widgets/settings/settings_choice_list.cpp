/*
 * Builds a column of radio buttons whose ids in the group are the choice indexes, so clicks,
 * setSelected and selected use the same numbers. Labels come in through setChoices, which has to
 * run before setSelected can check anything, as the rows exist only from then on. A click passes
 * from the group to the chosen signal; a selection set by code does not, because idClicked answers
 * clicks alone.
 */
#include "widgets/settings/settings_choice_list.h"

#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

SettingsChoiceList::SettingsChoiceList(bool withHeading, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(withHeading ? QMargins(16, 16, 16, 24) : QMargins());
    column->setSpacing(8);
    if (withHeading) {
        m_heading = new QLabel(this);
        m_heading->setObjectName(QStringLiteral("settingsChoiceHeading"));
        applyTextRole(m_heading, TextRole::TitleMedium);
        column->addWidget(m_heading);
    }
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    column->addLayout(m_rows);
    column->addStretch(1);
    m_group = new QButtonGroup(this);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { Q_EMIT chosen(id); });
}

void SettingsChoiceList::setHeading(const QString& heading) {
    // Without a heading the call does nothing, so callers need not know which form they built.
    if (m_heading)
        m_heading->setText(heading);
}

void SettingsChoiceList::setChoices(const QStringList& labels) {
    QList<QAbstractButton*> buttons = m_group->buttons();
    for (int i = 0; i < labels.size(); ++i) {
        // An existing row gets only a new text, which keeps the selection through a language
        // change.
        if (i < buttons.size()) {
            buttons[i]->setText(labels[i]);
            continue;
        }
        auto* row = new QRadioButton(labels[i], this);
        row->setObjectName(QStringLiteral("settingsChoice_%1").arg(i));
        row->setCursor(Qt::PointingHandCursor);
        row->setMinimumHeight(40);
        applyTextRole(row, TextRole::BodyLarge);
        // The id has to be given: ids the group assigns itself are negative, and selected() reads
        // those as no selection.
        m_group->addButton(row, i);
        m_rows->addWidget(row);
    }
}

void SettingsChoiceList::setSelected(std::optional<int> index) {
    // An exclusive group cannot show no selection: open it up for that moment.
    m_group->setExclusive(false);
    for (QAbstractButton* button : m_group->buttons())
        button->setChecked(index && m_group->id(button) == *index);
    m_group->setExclusive(true);
}

std::optional<int> SettingsChoiceList::selected() const {
    // checkedId() is -1 while no button is checked.
    const int id = m_group->checkedId();
    return id < 0 ? std::nullopt : std::optional<int>(id);
}

QList<QRadioButton*> SettingsChoiceList::rows() const {
    QList<QRadioButton*> rows;
    for (QAbstractButton* button : m_group->buttons())
        rows.append(static_cast<QRadioButton*>(button));
    return rows;
}
