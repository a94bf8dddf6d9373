#include "widgets/spaces/space_dialogs.h"

#include "models/space_name_rules.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/space_list_notifier.h"
#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "theme/theme_changes.h"
#include "widgets/common/keep_translated.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"
#include "widgets/common/modal/modal_confirm.h"
#include "widgets/common/modal/open_surface_modal.h"
#include "widgets/common/progress_ring.h"
#include "widgets/common/toast_host.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

QLabel* errorLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    setThemeColor(label, QPalette::WindowText, &AppColorScheme::error);
    label->setWordWrap(true);
    label->hide();
    return label;
}

// The first broken rule's message for `name`, or the empty text.
QString checkName(const QString& name) {
    const auto problem = SpaceNameRules::check(name);
    return problem ? SpaceNameRules::message(*problem) : QString();
}

} // namespace

// ---- SpaceNameInput ----------------------------------------------------------------------------

SpaceNameInput::SpaceNameInput(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    m_field = new QLineEdit(this);
    m_field->setMaxLength(SpaceNameRules::kMaxLength);
    m_field->setPlaceholderText(tr("Enter space name"));
    m_field->installEventFilter(this);
    auto* cancel = new QToolButton(this);
    cancel->setText(QStringLiteral("✕"));
    cancel->setToolTip(tr("Cancel"));
    auto* save = new QToolButton(this);
    save->setText(QStringLiteral("✓"));
    save->setToolTip(tr("Save"));
    row->addWidget(m_field, 1);
    row->addWidget(cancel);
    row->addWidget(save);
    column->addLayout(row);
    m_message = errorLabel(this);
    column->addWidget(m_message);
    connect(cancel, &QToolButton::clicked, this, [this] {
        if (onCancel)
            onCancel();
    });
    connect(save, &QToolButton::clicked, this, [this] { trySave(); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { trySave(); });
    connect(m_field, &QLineEdit::textEdited, this, [this] { m_message->hide(); });
}

void SpaceNameInput::start(const QString& initialName) {
    m_field->setText(initialName);
    m_message->hide();
    QPointer<QLineEdit> field(m_field);
    QTimer::singleShot(0, this, [field] {
        if (field) {
            field->setFocus();
            field->selectAll();
        }
    });
}

QString SpaceNameInput::message() const {
    return m_message->isHidden() ? QString() : m_message->text();
}

bool SpaceNameInput::trySave() {
    const QString problem = checkName(m_field->text());
    if (!problem.isEmpty()) {
        m_message->setText(problem);
        m_message->show();
        return false;
    }
    m_message->hide();
    if (onSave)
        onSave(m_field->text().trimmed());
    return true;
}

bool SpaceNameInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && (event->type() == QEvent::KeyPress ||
                               event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            // Closes only the field; the modal around it stays open.
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                AdaptiveModal::markEscapeDeferral();
                if (onCancel)
                    onCancel();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- CreateSpaceDialog -------------------------------------------------------------------------

CreateSpaceDialog::CreateSpaceDialog(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("createSpaceDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_field = new QLineEdit(this);
    m_field->setMaxLength(SpaceNameRules::kMaxLength);
    m_field->setPlaceholderText(tr("Enter space name"));
    m_message = errorLabel(this);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* save = new QPushButton(tr("Save"), this);
    save->setObjectName(QStringLiteral("saveButton"));
    setAppButtonKind(cancel, AppButtonKind::Text);
    setAppButtonKind(save, AppButtonKind::Filled);
    // Enter in the field saves; on a focused button it presses that button.
    cancel->setAutoDefault(true);
    save->setAutoDefault(true);
    actions->addWidget(cancel);
    actions->addWidget(save);
    column->addWidget(m_field);
    column->addWidget(m_message);
    column->addSpacing(12);
    column->addLayout(actions);
    connect(cancel, &QPushButton::clicked, this, [this] { close(QVariant()); });
    connect(save, &QPushButton::clicked, this, &CreateSpaceDialog::trySave);
    connect(m_field, &QLineEdit::returnPressed, this, &CreateSpaceDialog::trySave);
    connect(m_field, &QLineEdit::textEdited, this, [this] { m_message->hide(); });
    setFocusProxy(m_field);
}

QString CreateSpaceDialog::message() const {
    return m_message->isHidden() ? QString() : m_message->text();
}

void CreateSpaceDialog::trySave() {
    const QString problem = checkName(m_field->text());
    if (!problem.isEmpty()) {
        m_message->setText(problem);
        m_message->show();
        return;
    }
    m_name = m_field->text().trimmed();
    close(m_name);
}

void CreateSpaceDialog::close(const QVariant& result) {
    if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(this); scope && scope->dismiss)
        scope->dismiss(result);
}

QCoro::Task<std::optional<QString>> CreateSpaceDialog::ask(QWidget* context,
                                                           ProviderContainer& container) {
    if (!context)
        co_return std::nullopt;
    QPointer<CreateSpaceDialog> page;
    ProviderContainer* owner = &container;
    AdaptiveModal::RouteGenerator generator = [&page, owner](const QString& name,
                                                             const QVariant&) -> QWidget* {
        if (name != QLatin1String("/"))
            return nullptr;
        page = new CreateSpaceDialog;
        auto* unsaved = new UnsavedInputReport(*owner, page);
        connect(page->field(), &QLineEdit::textChanged, unsaved,
                [unsaved](const QString& text) { unsaved->set(!text.isEmpty()); });
        AdaptiveModalScaffold::Options options;
        options.automaticallyImplyLeading = false;
        auto* scaffold = new AdaptiveModalScaffold(tr("New Space"), page, options);
        keepTranslated(scaffold, [scaffold] { scaffold->setTitle(tr("New Space")); });
        return scaffold;
    };
    AdaptiveModal::Options options;
    options.fitContentMaxWidth = 420;
    options.closesWithContext = true;
    options.surfaceId = AppModalSurfaceId::createSpace;
    auto shown = showModalOverOpenSurface(context, container, QStringLiteral("/"),
                                          std::move(generator), options);
    // The card is up (the modal builds its pages before it first waits): the name field takes
    // the keys.
    if (page)
        page->field()->setFocus(Qt::OtherFocusReason);
    const QVariant result = co_await std::move(shown);
    const QString name = result.toString();
    if (name.isEmpty())
        co_return std::nullopt;
    co_return name;
}

void CreateAppSpace::show(QWidget* context, ProviderContainer& container) {
    if (!context || !context->isVisible())
        return;
    auto run = [](QPointer<QWidget> guard, ProviderContainer* container) -> QCoro::Task<void> {
        const std::optional<QString> name = co_await CreateSpaceDialog::ask(guard, *container);
        if (!name || !guard)
            co_return;
        try {
            co_await container->read(spaceListNotifierProvider).createSpace(*name);
        } catch (...) {
            const QString error = ::errorText(std::current_exception());
            appLog().warning(QStringLiteral("[CreateAppSpace] create failed: ") + error);
            if (guard && guard->isVisible() && ToastHost::current()) {
                ToastHost::current()->showToast(
                    QCoreApplication::translate("CreateAppSpace", "Failed to create space: %1")
                        .arg(error),
                    ToastType::Error);
            }
        }
    };
    fireAndForget(run(QPointer<QWidget>(context), &container),
                  QStringLiteral("[CreateAppSpace] create"));
}

// ---- SpaceEditDialog ---------------------------------------------------------------------------

struct SpaceEditDialog::Row {
    QWidget* widget = nullptr;
    QWidget* plain = nullptr;
    QLabel* handle = nullptr;
    QLabel* name = nullptr;
    QToolButton* edit = nullptr;
    QToolButton* remove = nullptr;
    SpaceNameInput* input = nullptr;
};

SpaceEditDialog::SpaceEditDialog(ProviderContainer& container, bool ownHeader, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("spaceEditDialog"));
    setWindowTitle(tr("Space Settings"));
    auto* column = new QVBoxLayout(this);
    m_newSpace = new QPushButton(tr("New Space"), this);
    m_newSpace->setObjectName(QStringLiteral("spaceEditNewSpace"));
    setAppButtonKind(m_newSpace, AppButtonKind::Text);
    m_newSpace->setAutoDefault(false);
    m_close = AdaptiveModalScaffold::closeButton(this, tr("Close"));
    m_close->setObjectName(QStringLiteral("spaceEditClose"));
    if (ownHeader) {
        resize(420, 480);
        auto* header = new QHBoxLayout;
        auto* title = new QLabel(windowTitle(), this);
        applyTextRole(title, TextRole::TitleLarge);
        header->addWidget(title, 1);
        header->addWidget(m_newSpace);
        header->addWidget(m_close);
        column->addLayout(header);
    }
    m_loading = new ProgressRing(32, 3, this);
    column->addWidget(m_loading, 0, Qt::AlignHCenter);
    m_errorBox = new QWidget(this);
    m_errorBox->setObjectName(QStringLiteral("spaceEditError"));
    auto* errorColumn = new QVBoxLayout(m_errorBox);
    auto* errorIcon = new QLabel(m_errorBox);
    errorIcon->setPixmap(
        QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    errorIcon->setAlignment(Qt::AlignCenter);
    auto* errorTitle = new QLabel(tr("Failed to load space list"), m_errorBox);
    errorTitle->setAlignment(Qt::AlignCenter);
    m_errorDetail = new QLabel(m_errorBox);
    m_errorDetail->setAlignment(Qt::AlignCenter);
    m_errorDetail->setWordWrap(true);
    auto* retry = new QPushButton(QApplication::style()->standardIcon(QStyle::SP_BrowserReload),
                                  tr("Retry"), m_errorBox);
    retry->setAutoDefault(false);
    connect(retry, &QPushButton::clicked, this, [this] {
        fireAndForget(m_container.read(spaceListNotifierProvider).refresh(),
                      QStringLiteral("[SpaceEditDialog] retry"));
    });
    errorColumn->addWidget(errorIcon);
    errorColumn->addWidget(errorTitle);
    errorColumn->addWidget(m_errorDetail);
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    column->addWidget(m_errorBox);
    m_status = new QLabel(this);
    m_status->setAlignment(Qt::AlignCenter);
    setThemeColor(m_status, QPalette::WindowText, &AppColorScheme::onSurfaceVariant);
    column->addWidget(m_status);
    m_list = new QVBoxLayout;
    m_list->setSpacing(0);
    column->addLayout(m_list);
    m_newInput = new SpaceNameInput(this);
    m_newInput->hide();
    column->addWidget(m_newInput);
    column->addStretch(1);
    // Drawn over the rows while a drag runs, at the gap the row would land in.
    m_dropIndicator = new QWidget(this);
    m_dropIndicator->setObjectName(QStringLiteral("spaceDropIndicator"));
    m_dropIndicator->setAutoFillBackground(true);
    setThemeColor(m_dropIndicator, QPalette::Window, &AppColorScheme::primary);
    m_dropIndicator->hide();

    connect(m_close, &QToolButton::clicked, this, [this] { closeDialog(); });
    connect(m_newSpace, &QPushButton::clicked, this, [this] { startCreating(); });
    QPointer<SpaceEditDialog> self(this);
    m_newInput->onCancel = [this] {
        m_creating = false;
        render();
    };
    m_newInput->onSave = [this, self](const QString& name) {
        auto run = [](QPointer<SpaceEditDialog> self, QString name) -> QCoro::Task<void> {
            try {
                co_await self->m_container.read(spaceListNotifierProvider).createSpace(name);
                if (self) {
                    self->m_creating = false;
                    self->render();
                }
            } catch (...) {
                const QString error = ::errorText(std::current_exception());
                appLog().debug(QStringLiteral("[SpaceEditDialog] create failed: ") + error);
                if (self)
                    self->reportFailure(tr("Failed to create space: %1").arg(error));
            }
        };
        fireAndForget(run(self, name), QStringLiteral("[SpaceEditDialog] create"));
    };

    container.listen(spaceListNotifierProvider, this,
                     [this](const auto&, const auto&) { render(); });
    render();
}

SpaceEditDialog::~SpaceEditDialog() {
    for (Row* row : m_rows)
        delete row; // the widgets belong to the dialog
}

void SpaceEditDialog::showFor(QWidget* context, ProviderContainer& container) {
    fireAndForget(openModal(context, container), QStringLiteral("[SpaceEditDialog] show"));
}

QCoro::Task<void> SpaceEditDialog::openModal(QWidget* context, ProviderContainer& container) {
    QPointer<QWidget> caller(context);
    if (!caller || !caller->isVisible())
        co_return;
    ProviderContainer* owner = &container;
    // Built before the co_await: g++ 12 destroys a lambda temporary inside a co_await twice.
    AppModalLayerCoordinator::OpenFunction opener = [caller, owner] {
        return runModal(caller, owner);
    };
    auto open = container.read(appModalLayerCoordinatorProvider)
                    .requestOpen(AppModalSurfaceId::spaceEdit, std::move(opener));
    co_await std::move(open);
}

QCoro::Task<void> SpaceEditDialog::runModal(QPointer<QWidget> caller,
                                            ProviderContainer* container) {
    AdaptiveModal::RouteGenerator generator = [container](const QString& name,
                                                          const QVariant&) -> QWidget* {
        if (name != QLatin1String("/"))
            return nullptr;
        auto* page = new SpaceEditDialog(*container, false);
        AdaptiveModalScaffold::Options options;
        options.trailing = page->headerActions();
        options.scrollable = true;
        return new AdaptiveModalScaffold(page->windowTitle(), page, options);
    };
    AdaptiveModal::Options options;
    options.surfaceId = AppModalSurfaceId::spaceEdit;
    try {
        if (caller) {
            auto shown =
                AdaptiveModal::show(caller, *container, QStringLiteral("/"), generator, options);
            co_await std::move(shown);
        }
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[SpaceEditDialog] showing failed: "), error);
    }
    container->read(appModalLayerCoordinatorProvider).notifyClosed(AppModalSurfaceId::spaceEdit);
}

QList<QWidget*> SpaceEditDialog::headerActions() const {
    return {m_newSpace, m_close};
}

void SpaceEditDialog::closeDialog() {
    if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(this); scope && scope->dismiss) {
        scope->dismiss(QVariant());
        return;
    }
    close();
}

void SpaceEditDialog::reportFailure(const QString& message) {
    m_lastError = message;
    if (ToastHost* host = ToastHost::current()) {
        SnackBarOptions bar;
        bar.text = m_lastError;
        bar.background = AppTheme::current().colors.error;
        bar.foreground = AppTheme::current().colors.onError;
        host->showSnackBar(bar);
    }
}

void SpaceEditDialog::render() {
    const auto& state = m_container.read(spaceListNotifierProvider).state();
    const SpaceListWithCountOut* data = state.value();
    m_newSpace->setEnabled(!isBusy());
    m_loading->setVisible(state.isLoading());
    m_errorBox->setVisible(state.hasError());
    if (state.hasError())
        m_errorDetail->setText(::errorText(state.error()));
    if (data && data->spaces.isEmpty() && !isBusy()) {
        m_status->setText(tr("No spaces"));
    } else {
        m_status->clear();
    }
    m_status->setVisible(!m_status->text().isEmpty());

    m_ids.clear();
    const int count = data ? int(data->spaces.size()) : 0;
    for (int i = 0; i < count; ++i) {
        if (int(m_rows.size()) <= i) {
            auto* row = new Row;
            row->widget = new QWidget(this);
            auto* stack = new QVBoxLayout(row->widget);
            stack->setContentsMargins(0, 0, 0, 0);
            row->plain = new QWidget(row->widget);
            auto* line = new QHBoxLayout(row->plain);
            line->setContentsMargins(8, 4, 8, 4);
            row->handle = new QLabel(QStringLiteral("⠿"), row->plain);
            row->handle->setToolTip(tr("Drag to reorder"));
            row->handle->setCursor(Qt::OpenHandCursor);
            setThemeColor(row->handle, QPalette::WindowText, &AppColorScheme::onSurfaceVariant);
            row->handle->installEventFilter(this);
            line->addWidget(row->handle);
            row->name = new QLabel(row->plain);
            row->edit = new QToolButton(row->plain);
            row->edit->setText(QStringLiteral("✎"));
            row->edit->setToolTip(tr("Edit"));
            row->remove = new QToolButton(row->plain);
            row->remove->setIcon(QApplication::style()->standardIcon(QStyle::SP_TrashIcon));
            row->remove->setToolTip(tr("Delete"));
            line->addWidget(row->name, 1);
            line->addWidget(row->edit);
            line->addWidget(row->remove);
            row->input = new SpaceNameInput(row->widget);
            stack->addWidget(row->plain);
            stack->addWidget(row->input);
            m_list->addWidget(row->widget);
            row->name->installEventFilter(this);
            connect(row->edit, &QToolButton::clicked, this, [this, i] { editRow(i); });
            connect(row->remove, &QToolButton::clicked, this, [this, i] { deleteRow(i); });
            row->input->onCancel = [this] {
                m_editingId.reset();
                m_selectedId.reset();
                render();
            };
            row->input->onSave = [this, i](const QString& name) {
                if (i >= m_ids.size())
                    return;
                auto run = [](QPointer<SpaceEditDialog> self, QString id,
                              QString name) -> QCoro::Task<void> {
                    try {
                        co_await self->m_container.read(spaceListNotifierProvider)
                            .updateSpace(id, name);
                        if (self) {
                            self->m_editingId.reset();
                            self->m_selectedId.reset();
                            self->render();
                        }
                    } catch (...) {
                        if (self)
                            self->reportFailure(tr("Failed to update space: %1")
                                                    .arg(::errorText(std::current_exception())));
                    }
                };
                fireAndForget(run(this, m_ids[i], name),
                              QStringLiteral("[SpaceEditDialog] rename"));
            };
            m_rows.push_back(row);
        }
        const SpaceItem& space = data->spaces[i].space;
        m_ids.append(space.id);
        Row* row = m_rows[i];
        const bool editing = m_editingId == space.id;
        const bool selected = m_selectedId == space.id;
        row->name->setText(space.name);
        row->plain->setAutoFillBackground(selected);
        setThemeColor(row->plain, QPalette::Window, &AppColorScheme::surfaceContainerHighest);
        row->plain->setVisible(!editing);
        row->edit->setVisible(selected || !isBusy());
        row->remove->setVisible(selected || !isBusy());
        row->edit->setEnabled(!isBusy());
        row->remove->setEnabled(!isBusy());
        if (editing && row->input->isHidden())
            row->input->start(space.name);
        row->input->setVisible(editing);
        row->widget->show();
    }
    for (int i = count; i < int(m_rows.size()); ++i)
        m_rows[i]->widget->hide();
    if (m_creating && m_newInput->isHidden())
        m_newInput->start(QString());
    m_newInput->setVisible(m_creating);
}

bool SpaceEditDialog::eventFilter(QObject* watched, QEvent* event) {
    // A drag starts on a handle; while it runs the row is marked and a line shows where it
    // would land; it drops before the first row whose middle lies below the pointer.
    for (int i = 0; i < m_ids.size(); ++i) {
        if (m_rows[i]->handle != watched)
            continue;
        const auto pointIn = [&] {
            return m_rows[i]->handle->mapTo(
                this, static_cast<QMouseEvent*>(event)->position().toPoint());
        };
        if (event->type() == QEvent::MouseButtonPress && !isBusy()) {
            m_dragFrom = i;
            m_rows[i]->handle->setCursor(Qt::ClosedHandCursor);
            m_rows[i]->plain->setAutoFillBackground(true);
            setThemeColor(m_rows[i]->plain, QPalette::Window,
                          &AppColorScheme::surfaceContainerHigh);
            return true;
        }
        if (event->type() == QEvent::MouseMove && m_dragFrom >= 0) {
            showDropIndicator(dropIndexAt(pointIn()));
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && m_dragFrom >= 0) {
            const int from = m_dragFrom;
            const int to = dropIndexAt(pointIn());
            endDrag();
            moveRow(from, to);
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        for (int i = 0; i < int(m_rows.size()); ++i) {
            if (m_rows[i]->name == watched) {
                tapRow(i);
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

int SpaceEditDialog::dropIndexAt(const QPoint& point) const {
    for (int k = 0; k < m_ids.size(); ++k) {
        const QWidget* row = m_rows[k]->widget;
        const QRect area(row->mapTo(this, QPoint(0, 0)), row->size());
        if (point.y() < area.center().y())
            return k;
    }
    return int(m_ids.size());
}

void SpaceEditDialog::showDropIndicator(int to) {
    if (m_ids.isEmpty())
        return;
    // The top edge of the row it lands before, or the bottom edge of the last row.
    const QWidget* row = m_rows[std::min<int>(to, int(m_ids.size()) - 1)]->widget;
    const QPoint topLeft = row->mapTo(this, QPoint(0, 0));
    const int y = to < m_ids.size() ? topLeft.y() : topLeft.y() + row->height();
    m_dropIndicator->setGeometry(topLeft.x(), y - 1, row->width(), 2);
    m_dropIndicator->raise();
    m_dropIndicator->show();
}

void SpaceEditDialog::endDrag() {
    if (m_dragFrom >= 0 && m_dragFrom < int(m_rows.size()))
        m_rows[m_dragFrom]->handle->setCursor(Qt::OpenHandCursor);
    m_dragFrom = -1;
    m_dropIndicator->hide();
    render();
}

QWidget* SpaceEditDialog::dragHandle(int index) const {
    return index < m_ids.size() ? m_rows[index]->handle : nullptr;
}

QString SpaceEditDialog::rowName(int index) const {
    return index < m_ids.size() ? m_rows[index]->name->text() : QString();
}

void SpaceEditDialog::tapRow(int index) {
    if (isBusy() || index >= m_ids.size())
        return;
    if (m_selectedId == m_ids[index])
        m_editingId = m_ids[index];
    else
        m_selectedId = m_ids[index];
    render();
}

void SpaceEditDialog::editRow(int index) {
    if (isBusy() || index >= m_ids.size())
        return;
    m_editingId = m_ids[index];
    m_selectedId = m_ids[index];
    render();
}

void SpaceEditDialog::deleteRow(int index, std::optional<bool> confirmed) {
    if (isBusy() || index >= m_ids.size())
        return;
    const QString id = m_ids[index];
    const QString name = rowName(index);
    if (!confirmed) {
        ModalConfirm::Request request;
        request.title = tr("Confirm Delete");
        request.text = tr("Are you sure you want to delete space \"%1\"?").arg(name);
        request.confirmLabel = tr("Delete");
        request.cancelLabel = tr("Cancel");
        request.destructive = true;
        request.objectName = QStringLiteral("spaceDeleteConfirm");
        ModalConfirm::ask(this, std::move(request), [this, id](bool yes) {
            // The rows may have moved while the user was asked.
            if (const qsizetype at = m_ids.indexOf(id); yes && at >= 0)
                deleteRow(int(at), true);
        });
        return;
    }
    if (!*confirmed)
        return;
    auto run = [](QPointer<SpaceEditDialog> self, QString id) -> QCoro::Task<void> {
        try {
            co_await self->m_container.read(spaceListNotifierProvider).deleteSpace(id);
            if (self) {
                self->m_selectedId.reset();
                self->render();
            }
        } catch (...) {
            if (self)
                self->reportFailure(
                    tr("Failed to delete space: %1").arg(::errorText(std::current_exception())));
        }
    };
    fireAndForget(run(this, id), QStringLiteral("[SpaceEditDialog] delete"));
}

void SpaceEditDialog::startCreating() {
    if (isBusy())
        return;
    m_creating = true;
    m_selectedId.reset();
    render();
}

SpaceNameInput* SpaceEditDialog::openInput() const {
    if (m_creating)
        return m_newInput;
    for (int i = 0; i < m_ids.size(); ++i) {
        if (m_editingId == m_ids[i])
            return m_rows[i]->input;
    }
    return nullptr;
}

void SpaceEditDialog::moveRow(int from, int to) {
    const std::optional<SpaceMove> move = spaceMove(m_ids, from, to);
    if (!move)
        return;
    auto run = [](QPointer<SpaceEditDialog> self, SpaceMove move) -> QCoro::Task<void> {
        try {
            co_await self->m_container.read(spaceListNotifierProvider)
                .updateOrder(move.spaceId, move.prevId, move.nextId);
        } catch (...) {
            if (self)
                self->reportFailure(tr("Failed to update space order: %1")
                                        .arg(::errorText(std::current_exception())));
        }
    };
    fireAndForget(run(this, *move), QStringLiteral("[SpaceEditDialog] reorder"));
}
