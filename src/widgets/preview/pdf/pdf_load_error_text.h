#pragma once

#include <QPdfDocument>
#include <QString>

// What the PDF preview says when the viewer cannot open a file: "PDF load failed: " and a
// sentence naming the reason.
QString pdfLoadFailedText(QPdfDocument::Error error);
