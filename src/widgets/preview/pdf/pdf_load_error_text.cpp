/*
 * Turns a QPdfDocument error code into one translated message for the preview screen. The switch
 * picks a source sentence, which stays untranslated until the return statement looks it up. The
 * prefix and the sentence are translated apart and then joined.
 */
#include "widgets/preview/pdf/pdf_load_error_text.h"

#include <QCoreApplication>

QString pdfLoadFailedText(QPdfDocument::Error error) {
    // QT_TRANSLATE_NOOP only marks the literal for the translation tools. Its context must match
    // the one passed to translate() below, or the lookup falls back to the English text. None and
    // Unknown keep this general sentence.
    const char* reason = QT_TRANSLATE_NOOP("PdfPreviewScreen", "The file could not be read.");
    switch (error) {
    case QPdfDocument::Error::None:
    case QPdfDocument::Error::Unknown:
        break;
    case QPdfDocument::Error::DataNotYetAvailable:
        reason = QT_TRANSLATE_NOOP("PdfPreviewScreen",
                                   "The file is not complete yet. Try again when it has been written.");
        break;
    case QPdfDocument::Error::FileNotFound:
        reason = QT_TRANSLATE_NOOP("PdfPreviewScreen", "The file could not be found or opened.");
        break;
    case QPdfDocument::Error::InvalidFileFormat:
        reason = QT_TRANSLATE_NOOP("PdfPreviewScreen", "The file is not a valid PDF document.");
        break;
    case QPdfDocument::Error::IncorrectPassword:
        reason = QT_TRANSLATE_NOOP("PdfPreviewScreen", "The document is protected by a password.");
        break;
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        reason = QT_TRANSLATE_NOOP("PdfPreviewScreen",
                                   "The document is protected in a way that is not supported.");
        break;
    }
    return QCoreApplication::translate("PdfPreviewScreen", "PDF load failed: ") +
           QCoreApplication::translate("PdfPreviewScreen", reason);
}
