#pragma once

#include <QWidget>

#include <functional>

// Sets texts now and again whenever `widget` gets QEvent::LanguageChange: for the labels of a
// widget built by a helper function rather than a class with its own retranslateUi().
//   keepTranslated(row, [label] { label->setText(QCoreApplication::translate("X", "Space")); });
void keepTranslated(QWidget* widget, std::function<void()> apply);
