#include "widgets/publish/deploy_settings_screen.h"

#include "theme/theme_changes.h"

#include "l10n/app_localizations.h"
#include "models/publish/deploy_error_text.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/completer.h"
#include "platform/logger.h"
#include "platform/navigator.h"
#include "platform/state_container.h"
#include "providers/publish/deploy_settings_notifier.h"
#include "theme/app_theme.h"
#include "utils/show_toast.h"
#include "widgets/common/modal/modal_confirm.h"
#include "widgets/common/modal/open_surface_modal.h"
#include "widgets/common/progress_ring.h"
#include "widgets/common/route_page_app_bar.h"
#include "widgets/publish/publish_icons.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

const DeploySettings* settingsOf(const AsyncValue<DeploySettings>& value) {
    return value.value();
}

} // namespace

DeployPlatformSection::DeployPlatformSection(ProviderContainer& container, DeployPlatformKind kind,
                                             std::function<void(DeployPlatformKind, bool)> onDirtyChanged,
                                             QWidget* parent)
    : QFrame(parent), m_container(container), m_kind(kind),
      m_onDirtyChanged(std::move(onDirtyChanged)) {
    setObjectName(QStringLiteral("deploySection_") + deployPlatformWireValue(kind));
    // A card in the page's outline colour, not the style's sunken panel.
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("#%1 { border: 1px solid %2; border-radius: 8px; }")
                      .arg(objectName(), AppTheme::current().colors.outlineVariant.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    m_title = new QLabel(this);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    titleFont = scaledFont(titleFont, 1.2);
    m_title->setFont(titleFont);
    column->addWidget(m_title);
    m_fieldLabel = new QLabel(this);
    column->addWidget(m_fieldLabel);

    auto* fieldRow = new QHBoxLayout;
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("deployTokenField"));
    m_field->setEchoMode(QLineEdit::Password);
    m_reveal = new QToolButton(this);
    m_reveal->setObjectName(QStringLiteral("deployTokenReveal"));
    m_reveal->setCheckable(true);
    // An icon button beside the field, drawn in the theme's text colour, not a raised button.
    m_reveal->setAutoRaise(true);
    fieldRow->addWidget(m_field, 1);
    fieldRow->addWidget(m_reveal);
    column->addLayout(fieldRow);

    auto* buttons = new QHBoxLayout;
    m_validate = new QPushButton(this);
    m_validate->setObjectName(QStringLiteral("deployValidateButton"));
    m_validate->setFlat(true);
    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("deploySaveButton"));
    m_save->setDefault(true);
    // A running check or save turns its button into a spinner of the same size.
    for (QPushButton* button : {m_validate, m_save}) {
        auto* spinner = new ProgressRing(18, 2, button);
        spinner->setObjectName(QStringLiteral("deployButtonSpinner"));
        spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
        spinner->hide();
        button->installEventFilter(this);
    }
    setAppButtonKind(m_validate, AppButtonKind::Text);
    setAppButtonKind(m_save, AppButtonKind::Filled);
    setAppButtonKind(m_reveal, AppButtonKind::Text);
    buttons->addWidget(m_validate);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("deployStatus"));
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->hide();
    column->addWidget(m_status);

    // The tracker reports clean only once the text has matched for a moment; Save follows
    // the report, not the keystroke.
    m_tracker = std::make_unique<ThrottledDirtyTextTracker>(m_field, [this](bool dirty) {
        if (dirty)
            setStatus({}, false);
        setDirty(dirty);
    });
    connect(m_field, &QLineEdit::textChanged, this, [this] { refreshButtons(); });
    connect(m_reveal, &QToolButton::toggled, this, [this](bool shown) {
        m_field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        retranslateUi();
    });
    connect(m_validate, &QPushButton::clicked, this,
            [this] { fireAndForget(validate(), QStringLiteral("[Deploy] validate")); });
    connect(m_save, &QPushButton::clicked, this,
            [this] { fireAndForget(save(), QStringLiteral("[Deploy] save")); });
    // The reveal icon takes its colour from the theme in use, also after a switch.
    ThemeChanges::follow(this, [this] { retranslateUi(); });
    refreshButtons();
}

bool DeployPlatformSection::isDirty() const {
    return m_dirty;
}

void DeployPlatformSection::setDirty(bool dirty) {
    const bool changed = dirty != m_dirty;
    m_dirty = dirty;
    refreshButtons();
    if (changed && m_onDirtyChanged)
        m_onDirtyChanged(m_kind, dirty);
}

void DeployPlatformSection::syncFromSettings(const DeploySettings& settings) {
    const auto& config = settings.configFor(m_kind);
    const QString stored = config && config->token ? config->token->trimmed() : QString();
    // A token typed before the stored ones came in stays in the field.
    const bool write = !m_tracker->isDirty();
    m_tracker->setBaseline(stored, write);
    // Writing the field reports nothing.
    if (write)
        setDirty(m_tracker->isDirty());
    else
        refreshButtons();
}

void DeployPlatformSection::refreshButtons() {
    const bool busy = m_validating || m_saving;
    m_validate->setEnabled(!m_field->text().trimmed().isEmpty() && !busy);
    m_save->setEnabled(m_dirty && !busy);
    retranslateUi();
}

void DeployPlatformSection::setStatus(const QString& text, bool success) {
    m_statusText = text;
    m_statusSource = {};
    m_status->setVisible(!text.isEmpty());
    m_status->setText(text);
    m_status->setProperty("success", success);
    QPalette p = m_status->palette();
    p.setColor(QPalette::WindowText, success ? palette().color(QPalette::Highlight) : QColor(0xd3, 0x2f, 0x2f));
    m_status->setPalette(p);
}

void DeployPlatformSection::retranslateUi() {
    m_title->setText(deployPlatformDisplayName(AppLocalizations::of(this), m_kind));
    m_fieldLabel->setText(QCoreApplication::translate("DeploySettingsScreen", "Token"));
    const QColor iconColor = palette().color(QPalette::ButtonText);
    m_reveal->setIcon(publishIcon(m_reveal->isChecked() ? PublishIcon::visibility : PublishIcon::visibilityOff,
                                  iconColor));
    m_reveal->setToolTip(m_reveal->isChecked() ? QCoreApplication::translate("DeploySettingsScreen", "Hide token")
                                               : QCoreApplication::translate("DeploySettingsScreen", "Show token"));
    m_reveal->setAccessibleName(m_reveal->toolTip());
    const auto busyButton = [](QPushButton* button, bool busy, const QString& text) {
        // The button keeps the width of its text while the spinner turns.
        if (busy && !button->text().isEmpty())
            button->setMinimumWidth(button->width());
        else if (!busy)
            button->setMinimumWidth(0);
        button->setText(busy ? QString() : text);
        if (auto* spinner = static_cast<ProgressRing*>(
                button->findChild<QWidget*>(QStringLiteral("deployButtonSpinner")))) {
            spinner->setColor(button->palette().color(QPalette::ButtonText));
            spinner->move((button->width() - spinner->width()) / 2, (button->height() - spinner->height()) / 2);
            spinner->setVisible(busy);
        }
    };
    busyButton(m_validate, m_validating, QCoreApplication::translate("DeploySettingsScreen", "Validate"));
    busyButton(m_save, m_saving, QCoreApplication::translate("DeploySettingsScreen", "Save"));
    if (m_statusSource)
        m_status->setText(m_statusSource());
}

bool DeployPlatformSection::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize)
        if (auto* button = qobject_cast<QPushButton*>(watched))
            if (auto* spinner = button->findChild<QWidget*>(QStringLiteral("deployButtonSpinner")))
                spinner->move((button->width() - spinner->width()) / 2,
                              (button->height() - spinner->height()) / 2);
    return QFrame::eventFilter(watched, event);
}

void DeployPlatformSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QFrame::changeEvent(event);
}

QCoro::Task<void> DeployPlatformSection::validate() {
    QPointer<DeployPlatformSection> self(this);
    const DeployPlatformConfig form{m_field->text().trimmed(), std::nullopt, std::nullopt};
    if (!form.isConfiguredFor(m_kind)) {
        setStatus(QCoreApplication::translate("DeploySettingsScreen", "Please fill in required fields"), false);
        co_return;
    }
    m_validating = true;
    setStatus({}, false);
    refreshButtons();
    DeploySettingsNotifier& notifier = m_container.read(deploySettingsProvider);
    const DeploySettings* current = settingsOf(notifier.state());
    const DeploySettings settings =
        (current ? *current : DeploySettings{}).withPlatformConfig(m_kind, form);
    try {
        const quint32 count = co_await notifier.validate(m_kind, settings);
        if (!self)
            co_return;
        m_validating = false;
        // Worked out before the call: lupdate loops on a cast inside the arguments.
        const int sites = int(std::min<quint32>(count, INT_MAX));
        setStatus(QCoreApplication::translate("DeploySettingsScreen", "Validated · %n sites",
                                              nullptr, sites),
                  true);
    } catch (const std::exception& e) {
        Logger::instance().error(QStringLiteral("[Deploy] validation failed: "), e);
        if (!self)
            co_return;
        m_validating = false;
        setStatus(deployErrorSentence(deployErrorDetail(e)), false);
    }
    refreshButtons();
}

QCoro::Task<void> DeployPlatformSection::save() {
    QPointer<DeployPlatformSection> self(this);
    m_saving = true;
    refreshButtons();
    const DeployPlatformConfig form{m_field->text().trimmed(), std::nullopt, std::nullopt};
    try {
        co_await m_container.read(deploySettingsProvider).savePlatform(m_kind, form);
        if (self) {
            // Also in the section: the toast can sit behind a dialog, and an earlier error
            // must not outlive the save.
            setStatus(QCoreApplication::translate("DeploySettingsScreen", "Saved"), true);
            showToast(QCoreApplication::translate("DeploySettingsScreen", "Saved"), ToastType::Success);
        }
    } catch (const std::exception& e) {
        Logger::instance().error(QStringLiteral("[Deploy] saving the token failed: "), e);
        if (self) {
            const QString text = QCoreApplication::translate(
                "DeploySettingsScreen", "The token could not be saved in the system's credential store.");
            setStatus(text, false);
            showToast(text, ToastType::Error);
        }
    }
    if (!self)
        co_return;
    m_saving = false;
    refreshButtons();
}

DeploySettingsScreen::DeploySettingsScreen(ProviderContainer& container, bool embedded, QWidget* parent)
    : QWidget(parent), m_container(container), m_embedded(embedded),
      m_unsavedReport(new UnsavedInputReport(container, this)) {
    setObjectName(QStringLiteral("DeploySettingsScreen"));
    auto* sectionsHost = new QWidget(this);
    auto* column = new QVBoxLayout(sectionsHost);
    column->setSpacing(40);
    for (const DeployPlatformKind kind : kDeployPlatformKinds) {
        auto* section = new DeployPlatformSection(
            container, kind, [this](DeployPlatformKind k, bool dirty) { onSectionDirtyChanged(k, dirty); },
            sectionsHost);
        m_sections[kind] = section;
        column->addWidget(section);
    }
    column->addStretch(1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (embedded) {
        column->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(sectionsHost);
    } else {
        // Back asks first when a token was typed but not saved.
        auto* back = new QToolButton;
        back->setObjectName(QStringLiteral("deploySettingsBack"));
        back->setArrowType(Qt::LeftArrow);
        back->setAutoRaise(true);
        connect(back, &QToolButton::clicked, this, [this] {
            fireAndForget(
                [](QPointer<DeploySettingsScreen> self) -> QCoro::Task<void> {
                    const bool leave = co_await self->confirmLeave();
                    if (leave && self)
                        if (Navigator* navigator = Navigator::of(self))
                            navigator->maybePop();
                }(QPointer<DeploySettingsScreen>(this)),
                QStringLiteral("[Deploy] leave settings"));
        });
        RoutePageAppBarOptions options;
        options.leading = back;
        m_appBar = new RoutePageAppBar(QString(), options, this);
        outer->addWidget(m_appBar);
        column->setContentsMargins(16, 16, 16, 24);
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(sectionsHost);
        outer->addWidget(scroll, 1);
    }

    const auto sync = [this](const AsyncValue<DeploySettings>& value) {
        if (const DeploySettings* settings = settingsOf(value))
            for (auto& [kind, section] : m_sections)
                section->syncFromSettings(*settings);
    };
    sync(container.read(deploySettingsProvider).state());
    container.listen(deploySettingsProvider, this,
                     [sync](const AsyncValue<DeploySettings>&, const AsyncValue<DeploySettings>& next) {
                         sync(next);
                     });
    retranslateUi();
}

DeployPlatformSection* DeploySettingsScreen::section(DeployPlatformKind kind) const {
    return m_sections.at(kind);
}

std::function<bool()>& DeploySettingsScreen::leaveAnswerForTests() {
    static std::function<bool()> answer;
    return answer;
}

DeploySettingsScreen::~DeploySettingsScreen() = default;

void DeploySettingsScreen::onSectionDirtyChanged(DeployPlatformKind kind, bool dirty) {
    if (dirty)
        m_dirty[kind] = true;
    else
        m_dirty.erase(kind);
    // A typed token keeps the card from closing by the quit chord.
    m_unsavedReport->set(hasUnsavedChanges());
}

QCoro::Task<bool> DeploySettingsScreen::confirmLeave() {
    if (!hasUnsavedChanges())
        co_return true;
    if (leaveAnswerForTests())
        co_return leaveAnswerForTests()();
    ModalConfirm::Request request;
    request.title = QCoreApplication::translate("DeploySettingsScreen", "Unsaved changes");
    request.text = QCoreApplication::translate(
        "DeploySettingsScreen", "Deploy credentials were changed but not saved. Leave without saving?");
    request.confirmLabel = QCoreApplication::translate("DeploySettingsScreen", "Leave without saving");
    request.cancelLabel = QCoreApplication::translate("DeploySettingsScreen", "Cancel");
    request.destructive = true;
    request.objectName = QStringLiteral("deployUnsavedChanges");
    co_return co_await ModalConfirm::ask(this, std::move(request));
}

QCoro::Task<bool> DeploySettingsScreen::mayPop() {
    if (m_askingToLeave)
        co_return false;
    QPointer<DeploySettingsScreen> self(this);
    m_askingToLeave = true;
    const bool leave = co_await confirmLeave();
    if (!self)
        co_return false;
    m_askingToLeave = false;
    co_return leave;
}

void DeploySettingsScreen::retranslateUi() {
    if (m_appBar)
        m_appBar->setTitle(QCoreApplication::translate("DeploySettingsScreen", "Deploy targets"));
}

void DeploySettingsScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}
