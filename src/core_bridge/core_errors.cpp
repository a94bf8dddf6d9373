/*
 * Rewords core error text for display, replacing every occurrence, case-sensitively.
 */
#include "core_bridge/core_errors.h"

QString userVisibleCoreError(const QString& errorText)
{
    QString out = errorText;
    return out.replace(QStringLiteral("CoreCallError"), QStringLiteral("Error"));
}
