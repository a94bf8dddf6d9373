#include "widgets/editor/desktop_panel_visibility_policy.h"

#include <QHashFunctions>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using Layout = DesktopLayoutState;
using Policy = DesktopPanelVisibilityPolicy;

bool isNearlyEqual(double a, double b) { return std::abs(a - b) < 0.5; }

double clampPropertiesWidth(double w)
{
    return std::clamp(w, Layout::kPropertiesMin, Layout::kPropertiesMax);
}

double clampPreviewWidth(double w)
{
    return std::clamp(w, Layout::kPreviewMin, Layout::kPreviewMax);
}

// The editor's width with the panels placed as they are now.
double estimateEditorWidth(const Layout& layout, double width)
{
    const DesktopLayoutResolution resolution = Policy::resolve(layout, width);
    double used = std::clamp(layout.noteListWidth, Layout::kNoteListMin, Layout::kNoteListMax);
    if (resolution.navigationInline)
        used += std::clamp(layout.navigationWidth, Layout::kNavigationMin, Layout::kNavigationMax);
    if (resolution.propertiesInline)
        used += resolution.propertiesWidth;
    if (resolution.previewInline)
        used += resolution.previewWidth;
    return std::max(0.0, width - used);
}

struct ToggleInlineDecision {
    bool finalDecisionInline = false;
    QString panel;
    double containerWidth = 0;
    double panelMin = 0;
    double panelMax = 0;
    bool canShowInlineByResolve = false;
    DesktopLayoutResolution assumedResolve;
    double editorWidthBeforeOpen = 0;
    double editorComfortReserved = 0;
    double availableForPanel = 0;
};

bool inlineFlagFor(const DesktopLayoutResolution& resolution, const QString& panel)
{
    if (panel == QLatin1String("navigation"))
        return resolution.navigationInline;
    if (panel == QLatin1String("properties"))
        return resolution.propertiesInline;
    if (panel == QLatin1String("preview"))
        return resolution.previewInline;
    return false;
}

ToggleInlineDecision evaluateToggleInline(const Layout& assumed, const Layout& current,
                                          const QString& panel, double width, double panelMax,
                                          double panelMin)
{
    ToggleInlineDecision d;
    d.panel = panel;
    d.containerWidth = width;
    d.panelMin = panelMin;
    d.panelMax = panelMax;
    d.assumedResolve = Policy::resolve(assumed, width);
    d.canShowInlineByResolve = inlineFlagFor(d.assumedResolve, panel);
    if (!d.canShowInlineByResolve)
        return d;
    // Placeable is not enough: the editor must keep its comfort room beside the new panel.
    d.editorWidthBeforeOpen = estimateEditorWidth(current, width);
    d.editorComfortReserved = Policy::kEditorComfortReserve;
    d.availableForPanel = std::max(0.0, d.editorWidthBeforeOpen - Policy::kEditorComfortReserve);
    d.finalDecisionInline = d.availableForPanel >= panelMin;
    return d;
}

struct PanelMeta {
    Layout assumed;
    double max = 0;
    double min = 0;
};

std::optional<PanelMeta> panelMeta(const Layout& layout, const QString& panel)
{
    if (panel == QLatin1String("navigation"))
        return PanelMeta{layout.copyWith({.isNavigationOpen = true}), Layout::kNavigationMax,
                         Layout::kNavigationMin};
    if (panel == QLatin1String("properties"))
        return PanelMeta{layout.copyWith({.isPropertiesOpen = true}), Layout::kPropertiesMax,
                         Layout::kPropertiesMin};
    if (panel == QLatin1String("preview"))
        return PanelMeta{layout.copyWith({.isPreviewOpen = true}), Layout::kPreviewMax,
                         Layout::kPreviewMin};
    return std::nullopt;
}

bool decide(const Layout& layout, const QString& panel, double width)
{
    const PanelMeta meta = *panelMeta(layout, panel);
    return evaluateToggleInline(meta.assumed, layout, panel, width, meta.max, meta.min)
        .finalDecisionInline;
}

QString num(double v) { return QString::number(v, 'f', 1); }
QString flag(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

bool DesktopLayoutResolution::operator==(const DesktopLayoutResolution& other) const
{
    return navigationInline == other.navigationInline &&
           propertiesInline == other.propertiesInline && previewInline == other.previewInline &&
           isNearlyEqual(propertiesWidth, other.propertiesWidth) &&
           isNearlyEqual(previewWidth, other.previewWidth);
}

size_t qHash(const DesktopLayoutResolution& resolution, size_t seed)
{
    return qHashMulti(seed, resolution.navigationInline, resolution.propertiesInline,
                      resolution.previewInline);
}

DesktopLayoutResolution DesktopPanelVisibilityPolicy::resolve(const DesktopLayoutState& layout,
                                                              double width)
{
    // Also catches a width of 0 or less, and NaN.
    if (!(width >= kWorkspaceReservation))
        return DesktopLayoutResolution::empty();

    double remaining = std::max(0.0, width - kWorkspaceReservation);
    DesktopLayoutResolution r;
    // Only each panel's minimum is reserved; an inline properties panel wider than that takes
    // the difference from the editor.
    if (layout.isPropertiesOpen && remaining >= Layout::kPropertiesMin) {
        r.propertiesInline = true;
        remaining -= Layout::kPropertiesMin;
    }
    if (layout.isNavigationOpen && remaining >= Layout::kNavigationMin) {
        r.navigationInline = true;
        remaining -= Layout::kNavigationMin;
    }
    if (layout.isPreviewOpen && remaining >= Layout::kPreviewMin) {
        r.previewInline = true;
        remaining -= Layout::kPreviewMin;
    }
    if (r.propertiesInline)
        r.propertiesWidth = clampPropertiesWidth(layout.propertiesWidth);
    if (r.previewInline) {
        const double share = std::min(remaining + Layout::kPreviewMin, Layout::kPreviewMax);
        r.previewWidth = std::min(clampPreviewWidth(layout.previewWidth), share);
    }
    return r;
}

DesktopAutoCloseDecision
DesktopPanelVisibilityPolicy::resolveAutoCloseIntents(const DesktopLayoutState& layout,
                                                      double width)
{
    DesktopAutoCloseDecision decision;
    Layout current = layout;
    DesktopLayoutResolution resolution = resolve(current, width);
    // Closing a panel frees its reservation, so each later panel is judged without the ones
    // already marked.
    if (current.isPreviewOpen && !resolution.previewInline) {
        decision.closePreview = true;
        current = current.copyWith({.isPreviewOpen = false});
        resolution = resolve(current, width);
    }
    if (current.isPropertiesOpen && !resolution.propertiesInline) {
        decision.closeProperties = true;
        current = current.copyWith({.isPropertiesOpen = false});
        resolution = resolve(current, width);
    }
    if (current.isNavigationOpen && !resolution.navigationInline)
        decision.closeNavigation = true;
    return decision;
}

bool DesktopPanelVisibilityPolicy::wouldOpenNavigationInline(const DesktopLayoutState& layout,
                                                             double width)
{
    return decide(layout, QStringLiteral("navigation"), width);
}

bool DesktopPanelVisibilityPolicy::wouldOpenPropertiesInline(const DesktopLayoutState& layout,
                                                             double width)
{
    return decide(layout, QStringLiteral("properties"), width);
}

bool DesktopPanelVisibilityPolicy::wouldOpenPreviewInline(const DesktopLayoutState& layout,
                                                          double width)
{
    return decide(layout, QStringLiteral("preview"), width);
}

QString DesktopPanelVisibilityPolicy::buildInlineDecisionDebugReport(
    const DesktopLayoutState& layout, const QString& panelName, double width)
{
    const std::optional<PanelMeta> meta = panelMeta(layout, panelName);
    if (!meta)
        return QStringLiteral("[layout-debug] unknown panel=\"%1\"").arg(panelName);

    const ToggleInlineDecision d =
        evaluateToggleInline(meta->assumed, layout, panelName, width, meta->max, meta->min);
    const QStringList lines = {
        QStringLiteral("[layout-debug][") + panelName + QStringLiteral("] toggle inline decision"),
        QStringLiteral("- containerWidth: ") + num(d.containerWidth),
        QStringLiteral("- panelRange(min~max): ") + num(d.panelMin) + QStringLiteral(" ~ ") +
            num(d.panelMax),
        QStringLiteral("- canShowInlineByResolve: ") + flag(d.canShowInlineByResolve),
        QStringLiteral("- assumedResolve: nav=") + flag(d.assumedResolve.navigationInline) +
            QStringLiteral(", properties=") + flag(d.assumedResolve.propertiesInline) +
            QStringLiteral(", preview=") + flag(d.assumedResolve.previewInline),
        QStringLiteral("- editorWidthBeforeOpen: ") + num(d.editorWidthBeforeOpen),
        QStringLiteral("- editorComfortReserved(editorMin + margin): ") +
            num(d.editorComfortReserved),
        QStringLiteral("- availableForPanel: ") + num(d.availableForPanel),
        QStringLiteral("- panelMinNeeded: ") + num(d.panelMin),
        QStringLiteral("- finalDecisionInline: ") + flag(d.finalDecisionInline),
        QStringLiteral("---"),
    };
    return lines.join(QLatin1Char('\n'));
}
