#include "widgets/common/json_editor/json_property_dual_mode_editor.h"

#include "models/json_tree_serializer.h"
#include "platform/logger.h"
#include "theme/app_theme.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/json_editor/form/json_node_list.h"
#include "widgets/common/json_editor/json_add_field_dialog.h"
#include "widgets/common/json_editor/json_editor_theme.h"
#include "widgets/common/json_editor/json_form_keyboard_accessory.h"
#include "widgets/common/json_editor/json_property_edit_mode_repository.h"
#include "widgets/common/json_editor/json_yaml_source_editor.h"
#include "widgets/common/json_editor/logic/json_tree_controller.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A pair of braces.
QPixmap bracesPixmap(int size, const QColor& color) {
    return paintOnIconGrid(size, 2, [&](QPainter& p) {
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath left;
        left.moveTo(9, 4);
        left.cubicTo(6, 4, 7, 8, 7, 10);
        left.cubicTo(7, 11.5, 6, 12, 4.5, 12);
        left.cubicTo(6, 12, 7, 12.5, 7, 14);
        left.cubicTo(7, 16, 6, 20, 9, 20);
        p.drawPath(left);
        QTransform mirror;
        mirror.translate(24, 0);
        mirror.scale(-1, 1);
        p.drawPath(mirror.map(left));
    });
}

} // namespace

JsonPropertyDualModeEditor::JsonPropertyDualModeEditor(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_controller(m_options.controller) {
    Q_ASSERT(m_controller);
    Q_ASSERT(m_options.modes);
    setObjectName(QStringLiteral("jsonPropertyDualModeEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    const QMarginsF gap = JsonEditorTheme::sectionLabelGap();
    headerRow->setContentsMargins(int(gap.left()), int(gap.top()), int(gap.right()),
                                  int(std::lround(gap.bottom())));
    headerRow->setSpacing(0);
    m_icon = new QLabel(header);
    m_titleLabel = new QLabel(m_options.title, header);
    m_titleLabel->setObjectName(QStringLiteral("jsonPropertyEditorTitle"));
    m_toggle = JsonEditorControls::labelTrailingTextButton(QString(), [this] { toggleMode(); },
                                                           true, header);
    m_toggle->setObjectName(QStringLiteral("jsonPropertyEditModeToggle"));
    headerRow->addWidget(m_icon);
    headerRow->addSpacing(12);
    headerRow->addWidget(m_titleLabel);
    headerRow->addSpacing(8);
    headerRow->addWidget(m_toggle);
    headerRow->addStretch(1);
    column->addWidget(header);

    m_bodyBox = new QFrame(this);
    m_bodyBox->setObjectName(QStringLiteral("jsonPropertyEditorBody"));
    m_bodyLayout = new QVBoxLayout(m_bodyBox);
    const QMarginsF pad = m_options.contentPadding.value_or(QMarginsF());
    m_bodyLayout->setContentsMargins(int(pad.left()), int(pad.top()), int(pad.right()),
                                     int(pad.bottom()));
    column->addWidget(m_bodyBox);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("jsonPropertyEditorError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setContentsMargins(0, 6, 0, 0);
    column->addWidget(m_errorLabel);

    m_lastValidSourceMap = m_controller->exportJson();
    if (m_options.modes->cachedIsSourceMode().value_or(false))
        enterSourceMode();
    else
        rebuildBody();

    QTimer::singleShot(0, this, [this] {
        const bool stored = m_options.modes->loadIsSourceMode();
        if (stored && !m_isSourceMode) {
            enterSourceMode();
        } else if (!stored && m_isSourceMode) {
            // The stored form mode wins over a stale cache: switch without parsing.
            m_sourceText.clear();
            m_lastValidSourceMap.reset();
            m_sourceParseResult.reset();
            setSourceMode(false);
        }
    });

    if (m_options.onTreeMapChanged) {
        connect(m_controller, &JsonTreeController::exportChanged, this, [this](const PropertyMap&) {
            if (m_applyingTreeUpdate || m_isSourceMode || !m_controller)
                return;
            m_options.onTreeMapChanged(m_controller->exportJson());
        });
    }
    refreshChrome();
}

JsonPropertyDualModeEditor::~JsonPropertyDualModeEditor() = default;

JsonYamlSourceEditor* JsonPropertyDualModeEditor::sourceEditor() const {
    return m_sourceEditor;
}

JsonNodeList* JsonPropertyDualModeEditor::formList() const {
    return m_isSourceMode ? nullptr : m_formList.data();
}

bool JsonPropertyDualModeEditor::mapsEqual(const PropertyMap& a, const PropertyMap& b) {
    try {
        return JsonTreeSerializer::encodeMetaMap(a) == JsonTreeSerializer::encodeMetaMap(b);
    } catch (const std::exception&) {
        return false;
    }
}

void JsonPropertyDualModeEditor::toggleMode() {
    if (!m_options.enabled)
        return;
    if (m_isSourceMode) {
        if (commitSourceToTree()) {
            setSourceMode(false);
            m_options.modes->saveIsSourceMode(false);
        }
    } else {
        // A field still being edited commits first, so its text reaches the YAML.
        if (m_controller->editSession() && m_controller->editSession()->onDone) {
            const auto onDone = m_controller->editSession()->onDone;
            onDone();
        }
        enterSourceMode();
    }
}

void JsonPropertyDualModeEditor::enterSourceMode() {
    const PropertyMap map = m_controller->exportJson();
    m_sourceText = MetaYamlSerializer::encode(map);
    m_lastValidSourceMap = map;
    m_sourceParseResult.reset();
    setSourceMode(true);
    m_options.modes->saveIsSourceMode(true);
}

void JsonPropertyDualModeEditor::setSourceMode(bool source) {
    if (m_isSourceMode == source && (source ? bool(m_sourceEditor) : bool(m_formList)))
        return;
    m_isSourceMode = source;
    rebuildBody();
    refreshChrome();
}

void JsonPropertyDualModeEditor::rebuildBody() {
    // A new source editor each time source mode is entered. The form stays (hidden) while the
    // tree keeps its content, so an untouched round trip does not build it again; a parse that
    // changes the tree drops it first (see dropHiddenForm).
    if (m_sourceEditor) {
        delete m_sourceEditor;
        m_sourceEditor = nullptr;
    }
    if (m_isSourceMode) {
        if (m_accessory)
            m_accessory->hide();
        JsonYamlSourceEditor::Callbacks callbacks;
        callbacks.onTextChanged = [this](const QString& text) { onSourceTextChanged(text); };
        callbacks.onValidMapChanged = [this](const PropertyMap& map) {
            onSourceValidMapChanged(map);
        };
        callbacks.onParseError = [this](const std::optional<MetaYamlParseError>& error) {
            onSourceParseError(error);
        };
        m_sourceEditor = new JsonYamlSourceEditor(m_sourceText, std::move(callbacks),
                                                  m_options.enabled, m_bodyBox,
                                                  m_options.parseDelayMs, m_lastValidSourceMap);
        m_bodyLayout->addWidget(m_sourceEditor);
        return;
    }
    if (m_accessory) {
        m_accessory->show();
        return;
    }
    m_formList = new JsonNodeList(m_controller, m_options.enabled);
    ProviderContainer* container = m_options.container;
    m_formList->setAddFieldHandler(
        [container](JsonNodeList* list, const QString& parentId, int depth) {
            JsonAddFieldDialog::show(list, list->controller(), depth, parentId, container);
        });
    QPointer<JsonNodeList> list = m_formList;
    m_accessory = new JsonFormKeyboardAccessory(
        m_controller, m_options.enabled, m_formList,
        [list] {
            if (!list)
                return;
            QWidget* focus = list->focusWidget();
            for (QWidget* w = list; w && focus; w = w->parentWidget()) {
                if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                    scroll->ensureWidgetVisible(focus, 0, 4);
                    break;
                }
            }
        },
        m_bodyBox);
    m_bodyLayout->insertWidget(0, m_accessory);
}

void JsonPropertyDualModeEditor::dropHiddenForm() {
    if (!m_isSourceMode || !m_accessory)
        return;
    delete m_accessory;
    m_accessory = nullptr;
    m_formList = nullptr;
}

bool JsonPropertyDualModeEditor::commitSourceToTree() {
    if (!m_isSourceMode)
        return true;
    MetaYamlParseResult result;
    if (m_sourceEditor)
        result = m_sourceEditor->parseCurrentTextImmediately();
    else
        result = MetaYamlSerializer::parse(m_sourceText);
    if (const auto* ok = std::get_if<MetaYamlParseOk>(&result)) {
        if (!m_sourceEditor) {
            dropHiddenForm();
            replaceRootsGuarded(ok->map);
        }
        if (m_sourceParseResult) {
            m_sourceParseResult.reset();
            refreshChrome();
        }
        if (m_sourceEditor)
            m_sourceText = m_sourceEditor->currentText();
        m_lastValidSourceMap = ok->map;
        return true;
    }
    m_sourceParseResult = std::get<MetaYamlParseError>(result);
    refreshChrome();
    return false;
}

void JsonPropertyDualModeEditor::replaceRootsGuarded(const PropertyMap& map) {
    m_applyingTreeUpdate = true;
    try {
        m_controller->replaceRootsFromJson(map);
    } catch (...) {
        m_applyingTreeUpdate = false;
        throw;
    }
    m_applyingTreeUpdate = false;
}

void JsonPropertyDualModeEditor::onSourceTextChanged(const QString& text) {
    if (text != m_sourceText)
        m_sourceText = text;
}

void JsonPropertyDualModeEditor::onSourceValidMapChanged(const PropertyMap& map) {
    if (m_applyingTreeUpdate)
        return;
    m_lastValidSourceMap = map;
    // A parse that gives what the tree already holds (the text just written, or leaving an
    // untouched text) keeps the tree, its ids and its collapsed containers.
    if (!mapsEqual(m_controller->exportJson(), map)) {
        dropHiddenForm();
        replaceRootsGuarded(map);
    }
    if (m_options.onSourceMapChanged)
        m_options.onSourceMapChanged(map);
}

void JsonPropertyDualModeEditor::onSourceParseError(const std::optional<MetaYamlParseError>& error) {
    if (error == m_sourceParseResult)
        return;
    m_sourceParseResult = error;
    refreshChrome();
}

void JsonPropertyDualModeEditor::setEditingEnabled(bool enabled) {
    if (m_options.enabled == enabled)
        return;
    m_options.enabled = enabled;
    if (m_sourceEditor)
        m_sourceEditor->setEditingEnabled(enabled);
    if (m_formList)
        m_formList->setEditingEnabled(enabled);
    if (m_accessory)
        m_accessory->setEditingEnabled(enabled);
    refreshChrome();
}

void JsonPropertyDualModeEditor::setExternalMap(const std::optional<PropertyMap>& map) {
    const std::optional<PropertyMap> previous = m_options.externalMap;
    m_options.externalMap = map;
    if (!map || (previous && mapsEqual(*previous, *map)))
        return;
    if (mapsEqual(m_controller->exportJson(), *map))
        return;
    if (m_isSourceMode) {
        if (m_lastValidSourceMap && mapsEqual(*m_lastValidSourceMap, *map))
            return;
        m_sourceText = MetaYamlSerializer::encode(*map);
        m_lastValidSourceMap = *map;
        m_sourceParseResult.reset();
        if (m_sourceEditor)
            m_sourceEditor->setParentText(m_sourceText);
        refreshChrome();
    } else {
        replaceRootsGuarded(*map);
    }
}

void JsonPropertyDualModeEditor::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange)
        refreshChrome();
    QWidget::changeEvent(event);
}

void JsonPropertyDualModeEditor::setTitle(const QString& title) {
    m_options.title = title;
    m_titleLabel->setText(title);
}

void JsonPropertyDualModeEditor::refreshChrome() {
    const AppTheme& theme = AppTheme::current();
    const QColor muted = JsonEditorTheme::onSurfaceVariant(theme);
    m_icon->setPixmap(bracesPixmap(20, muted));
    m_icon->setFixedSize(20, 20);
    m_titleLabel->setFont(theme.font(TextRole::BodySmall, JsonEditorTheme::scale(theme)));
    m_titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name(QColor::HexArgb)));
    m_toggle->setText(m_isSourceMode ? tr("Form") : tr("Source"));
    m_toggle->setEnabled(m_options.enabled);
    if (m_options.outlinedBody)
        m_bodyBox->setStyleSheet(
            QStringLiteral("#jsonPropertyEditorBody { border: 1px solid %1; border-radius: 4px; }")
                .arg(theme.colors.outline.name(QColor::HexArgb)));
    const bool showError = m_isSourceMode && m_sourceParseResult.has_value();
    m_errorLabel->setVisible(showError);
    if (showError) {
        m_errorLabel->setText(metaYamlParseErrorMessage(m_sourceParseResult->kind));
        m_errorLabel->setFont(theme.font(TextRole::LabelSmall, JsonEditorTheme::scale(theme)));
        m_errorLabel->setStyleSheet(
            QStringLiteral("color: %1;").arg(theme.colors.error.name(QColor::HexArgb)));
    }
}
