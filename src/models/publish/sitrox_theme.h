#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One theme of the publishing engine's catalogue (an entry of the theme index document).
struct SitroxTheme {
    QString name;
    QString owner;
    QString version;
    std::optional<QString> description;
    std::optional<QString> cover;
    std::optional<QString> demo;
    QStringList screenshots;
    QStringList downloadUrls;

    // Strict: a missing required key or a value of another type throws FormatError.
    static SitroxTheme fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    // "owner/name", the expression the picker hands back.
    QString ownerSlashName() const { return owner + QLatin1Char('/') + name; }

    bool operator==(const SitroxTheme&) const = default;
};

// The theme index document: {"themes": [ ... ]}, in catalogue order.
struct SitroxThemeListResponse {
    QList<SitroxTheme> themes;

    // Strict as SitroxTheme::fromJson: one unreadable entry makes the whole document unreadable.
    static SitroxThemeListResponse fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const SitroxThemeListResponse&) const = default;
};
