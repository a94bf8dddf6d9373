#pragma once

#include "widgets/editor/engine/template_placeholders.h"
#include "widgets/editor/engine/text_target.h"

#include <QObject>

#include <optional>

// The placeholder session of one editor: the marks of the note text, which one is current, and
// moving between them. It does not follow marks through edits: every text change rescans.
class TemplateSessionManager : public QObject {
    Q_OBJECT

public:
    explicit TemplateSessionManager(QObject* parent = nullptr) : QObject(parent) {}

    const TemplateSessionState& session() const { return m_session; }
    const QString& lastText() const { return m_lastText; }

    void refreshSessionFromText(const QString& text);
    void reset();
    void updateCurrentIndexFromSelection(LinearSelection selection);
    void next(TextTarget& target);
    void prev(TextTarget& target);
    void jumpToHole(TextTarget& target, int index);
    bool canNextAtCursor(LinearSelection selection) const;
    void removePlaceholders(TextTarget& target);
    static bool isBlockHole(const TemplateHole& hole, const QString& text);

    // Applies a template at the selection as one undo step; returns the new selection.
    LinearSelection applyTemplateAtSelection(TextTarget& target, const QString& source,
                                             const std::optional<QString>& linePrefix,
                                             bool useNumberedPrefix);

    static QList<int> sortedHoleIndices(const QList<TemplateHole>& holes);
    static std::optional<int> holeIndexAfterId(const QList<TemplateHole>& holes, int id);
    static std::optional<int> holeIndexBeforeId(const QList<TemplateHole>& holes, int id);
    static bool selectionInHoleSpan(LinearSelection selection, const TemplateHole& hole);
    static bool selectionCoversHole(LinearSelection selection, const TemplateHole& hole);

signals:
    void sessionChanged();

private:
    void publish(TemplateSessionState state);
    TemplateSessionState stateForIndex(int index) const;
    std::optional<int> navigationIndexAt(LinearSelection selection) const;
    void step(TextTarget& target, bool forward);

    TemplateSessionState m_session;
    QString m_lastText;
};

// Tab, Shift+Tab and Enter while marks exist.
class TemplateInteractionKeyHandler {
public:
    enum class KeyResult { Handled, Ignored };

    explicit TemplateInteractionKeyHandler(TemplateSessionManager& manager) : m_manager(manager) {}

    KeyResult handleTab(TextTarget& target) { return handleTabKey(target, true); }
    KeyResult handleShiftTab(TextTarget& target) { return handleTabKey(target, false); }
    KeyResult handleEnter(TextTarget& target);
    void onValueChanged(LinearSelection selection) { m_manager.updateCurrentIndexFromSelection(selection); }

private:
    KeyResult handleTabKey(TextTarget& target, bool forward);

    TemplateSessionManager& m_manager;
};
