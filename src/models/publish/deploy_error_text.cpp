#include "models/publish/deploy_error_text.h"

#include "platform/app_error.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// "CoreCallError(message)" as the text form of a core error read.
QString unwrapped(QString detail) {
    static const QRegularExpression wrapper(QStringLiteral(R"(^\s*Core\w*Error\((.*)\)\s*$)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = wrapper.match(detail);
    return m.hasMatch() ? m.captured(1).trimmed() : detail.trimmed();
}

} // namespace

QString deployErrorDetail(const std::exception& error) {
    if (const auto* app = dynamic_cast<const AppError*>(&error))
        return app->message();
    return errorText(error);
}

QString deployErrorSentence(const QString& rawDetail) {
    const QString detail = unwrapped(rawDetail);
    if (detail.isEmpty())
        return {};
    static const QRegularExpression request(QStringLiteral(R"(^The request to (\S+) failed)"));
    static const QRegularExpression answered(QStringLiteral(R"(^(.+?) answered (\d{3})\b)"));
    static const QRegularExpression unreadable(QStringLiteral(R"(^(.+?) answered (a|an|with) )"));
    static const QRegularExpression missing(QStringLiteral(
        R"(^The (.+?) (project|site) .+ does not exist or the token cannot reach it)"));
    static const QRegularExpression noToken(QStringLiteral(R"(^No access token is set for (.+)$)"));
    static const QRegularExpression couldNot(QStringLiteral(R"(^(.+?) could not deploy the site)"));

    if (const auto m = request.match(detail); m.hasMatch())
        return QCoreApplication::translate(
                   "DeployErrorText",
                   "Could not reach %1. Check the internet connection, then try again.")
            .arg(m.captured(1));
    if (const auto m = answered.match(detail); m.hasMatch()) {
        const QString who = m.captured(1);
        const int status = m.captured(2).toInt();
        if (status == 401 || status == 403)
            return QCoreApplication::translate(
                       "DeployErrorText",
                       "%1 did not accept the token. Check the token in Settings, then try again.")
                .arg(who);
        if (status == 404)
            return QCoreApplication::translate(
                       "DeployErrorText",
                       "%1 could not find the project. Choose the project again, then try again.")
                .arg(who);
        if (status == 429)
            return QCoreApplication::translate(
                       "DeployErrorText",
                       "%1 is receiving too many requests. Wait a minute, then try again.")
                .arg(who);
        if (status >= 500)
            return QCoreApplication::translate(
                       "DeployErrorText",
                       "%1 is not available right now (error %2). Try again later.")
                .arg(who)
                .arg(status);
        return QCoreApplication::translate(
                   "DeployErrorText",
                   "%1 refused the request (error %2). The details are in the log.")
            .arg(who)
            .arg(status);
    }
    if (const auto m = missing.match(detail); m.hasMatch())
        return QCoreApplication::translate("DeployErrorText",
                                           "%1 could not find the project, or the token cannot "
                                           "reach it. Choose the project "
                                           "again or check the token in Settings.")
            .arg(m.captured(1));
    if (const auto m = noToken.match(detail); m.hasMatch())
        return QCoreApplication::translate(
                   "DeployErrorText",
                   "No token is set for %1. Add one in Settings, then try again.")
            .arg(m.captured(1));
    if (const auto m = couldNot.match(detail); m.hasMatch())
        return QCoreApplication::translate(
                   "DeployErrorText", "%1 could not publish the site. The details are in the log.")
            .arg(m.captured(1));
    if (const auto m = unreadable.match(detail); m.hasMatch())
        return QCoreApplication::translate(
                   "DeployErrorText",
                   "%1 gave an answer this version cannot read. Try again later.")
            .arg(m.captured(1));
    if (detail.startsWith(QLatin1String("The export failed")))
        return QCoreApplication::translate(
            "DeployErrorText", "The site could not be built. The export log tells why.");
    if (detail == QLatin1String("The deploy was stopped"))
        return QCoreApplication::translate("DeployErrorText", "The deploy was stopped.");
    if (detail.startsWith(QLatin1String("The built site is larger than")))
        return QCoreApplication::translate(
            "DeployErrorText", "The site is larger than 512 MB, more than a deploy can take.");
    if (detail.startsWith(QLatin1String("The site has not been exported yet")))
        return QCoreApplication::translate(
            "DeployErrorText",
            "The site has not been built yet. Tick \"Re-export site\", then try again.");
    return QCoreApplication::translate("DeployErrorText",
                                       "The deploy failed. Try again; the details are in the log.");
}
