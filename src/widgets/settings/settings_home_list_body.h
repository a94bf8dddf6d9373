#pragma once

#include "l10n/app_localizations.h"
#include "widgets/settings/settings_subpage_navigation.h"

#include <QWidget>

#include <memory>
#include <optional>

class ProviderContainer;
class QVBoxLayout;
class SettingsFooterLink;
class SettingsListTile;

// The settings list, the same in the desktop settings dialog and on the "/settings" page: the
// language, theme and font rows with the current choice, export, import, deploy targets, the
// search-index row, help, contact, the version row and the footer links. Rows open pages
// through the navigation its host gives it. The help, contact and home links are left out when
// the build names no address for them.
class SettingsHomeListBody final : public QWidget {
    Q_OBJECT

public:
    // `embedded`: inside the desktop settings dialog, which scrolls the list; otherwise the list
    // scrolls itself.
    SettingsHomeListBody(ProviderContainer& container,
                         std::unique_ptr<SettingsSubpageNavigation> navigation, bool embedded,
                         QWidget* parent = nullptr);
    ~SettingsHomeListBody() override;

    SettingsSubpageNavigation& navigation() const { return *m_navigation; }
    // Rows by their page, for the host and for tests; null for a row not shown.
    SettingsListTile* row(SettingsPage page) const;
    SettingsListTile* helpRow() const { return m_help; }
    SettingsListTile* contactRow() const { return m_contact; }
    SettingsFooterLink* privacyLink() const { return m_privacy; }
    SettingsFooterLink* termsLink() const { return m_terms; }
    SettingsFooterLink* homeLink() const { return m_home; }

    static QString languageSubtitle(const std::optional<AppLocale>& locale);

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildItems();
    QWidget* buildFooter();
    void retranslateUi();
    void restyle();
    void openContactEmail();
    void openLegalPage(bool privacy);

    ProviderContainer& m_container;
    std::unique_ptr<SettingsSubpageNavigation> m_navigation;
    bool m_embedded;
    QVBoxLayout* m_items = nullptr;
    SettingsListTile* m_language = nullptr;
    SettingsListTile* m_theme = nullptr;
    SettingsListTile* m_font = nullptr;
    SettingsListTile* m_export = nullptr;
    SettingsListTile* m_import = nullptr;
    SettingsListTile* m_deploy = nullptr;
    SettingsListTile* m_help = nullptr;
    SettingsListTile* m_contact = nullptr;
    SettingsFooterLink* m_privacy = nullptr;
    SettingsFooterLink* m_terms = nullptr;
    SettingsFooterLink* m_home = nullptr;
    QWidget* m_sectionGap = nullptr;
    QWidget* m_closingGap = nullptr;
};
