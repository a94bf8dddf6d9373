#pragma once

#include <QString>

// A heading's source as a reader sees it: the inline marks (emphasis, strike, highlight, code
// spans, links and images, backslash escapes) taken away, their text kept. "**zebra** `x`"
// becomes "zebra x"; an asterisk or underscore that marks nothing stays.
QString headingPlainText(const QString& source);
