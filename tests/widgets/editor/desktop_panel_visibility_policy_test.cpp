/*
 * Pins down the arithmetic that decides which side panels stand beside the editor at a given
 * window width. Most tests are tables: a row gives a layout, a width and the expected answer, and
 * its text names the row when a check fails. They cover placing the panels, choosing which open
 * ones to close, and predicting whether a toggle would open a panel inline, which asks for more
 * editor room than placing does. The rest check the debug report and that equality and hashing of
 * results agree. The policy is called through static functions, so rows do not affect each other.
 */
#include "widgets/editor/desktop_panel_visibility_policy.h"

#include <gtest/gtest.h>

#include <QSet>

#include <unordered_set>

namespace {

using Policy = DesktopPanelVisibilityPolicy;

// Leaves the widths at the defaults of the layout type, and the numbers in the tables depend on
// those. The three flags are easy to swap: navigation, properties, preview.
DesktopLayoutState layoutWith(bool navigation, bool properties, bool preview)
{
    DesktopLayoutState layout;
    layout.isNavigationOpen = navigation;
    layout.isPropertiesOpen = properties;
    layout.isPreviewOpen = preview;
    return layout;
}

DesktopLayoutState allOpen() { return layoutWith(true, true, true); }
DesktopLayoutState noneOpen() { return layoutWith(false, false, false); }

// The rows fit this sum: 670 is kept for the workspace, then properties claim 200, navigation 180
// and preview 280, in that order. At 1050 the 380 left over are used up by the first two; at 1330
// the 660 left over are just enough for all three. A panel that does not fit is dropped with a
// width of 0.
TEST(DesktopPanelVisibilityPolicyTest, ResolvePlacesPanelsInReservationOrder)
{
    struct Case {
        const char* what;
        DesktopLayoutState layout;
        double width;
        bool navigation, properties, preview;
        double propertiesWidth, previewWidth;
    };
    // These layouts store widths inside and outside the allowed ranges, to show that a stored
    // width is clamped: properties to 200 to 420, preview to 280 to 600.
    DesktopLayoutState widePreview = allOpen();
    widePreview.previewWidth = 600;
    DesktopLayoutState narrowProperties = layoutWith(false, true, false);
    narrowProperties.propertiesWidth = 150;
    DesktopLayoutState broadProperties = layoutWith(false, true, false);
    broadProperties.propertiesWidth = 500;
    DesktopLayoutState previewOnly = layoutWith(false, false, true);
    previewOnly.previewWidth = 360;
    DesktopLayoutState hugePreview = layoutWith(false, false, true);
    hugePreview.previewWidth = 900;
    DesktopLayoutState tinyPreview = layoutWith(false, false, true);
    tinyPreview.previewWidth = 100;

    // Room is counted with the minimum widths but the result gives the stored one: at 870 only 200
    // are left, and the properties still come out at 220. The preview is also cut to the room
    // left, so 360 becomes 330 at 1000. At 950 the preview alone would fit into 280, but
    // navigation takes 180 first.
    const Case cases[] = {
        {"just below the workspace reservation", allOpen(), 669.9, false, false, false, 0, 0},
        {"zero width", allOpen(), 0, false, false, false, 0, 0},
        {"negative width", allOpen(), -20, false, false, false, 0, 0},
        {"exactly the reservation leaves no room", allOpen(), 670, false, false, false, 0, 0},
        {"room for the properties only", allOpen(), 870, false, true, false, 220, 0},
        {"properties and navigation, preview loses", allOpen(), 1050, true, true, false, 220, 0},
        {"all inline, preview limited to its share", widePreview, 1330, true, true, true, 220,
         280},
        {"stored properties width below the minimum", narrowProperties, 900, false, true, false,
         200, 0},
        {"stored properties width above the maximum", broadProperties, 900, false, true, false,
         420, 0},
        {"preview alone limited by the room left", previewOnly, 1000, false, false, true, 0, 330},
        {"preview alone gets its stored width", previewOnly, 1400, false, false, true, 0, 360},
        {"preview width capped at its maximum", hugePreview, 3000, false, false, true, 0, 600},
        {"preview width raised to its minimum", tinyPreview, 3000, false, false, true, 0, 280},
        {"navigation takes the preview's room", layoutWith(true, false, true), 950, true, false,
         false, 0, 0},
        {"closed panels are never inline", noneOpen(), 3000, false, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fields are compared one by one because equality of two resolutions tolerates small
        // differences in width and would hide them.
        const DesktopLayoutResolution r = Policy::resolve(c.layout, c.width);
        EXPECT_EQ(r.navigationInline, c.navigation);
        EXPECT_EQ(r.propertiesInline, c.properties);
        EXPECT_EQ(r.previewInline, c.preview);
        EXPECT_DOUBLE_EQ(r.propertiesWidth, c.propertiesWidth);
        EXPECT_DOUBLE_EQ(r.previewWidth, c.previewWidth);
    }
}

// A panel is marked only if it is open and would not be placed. At 900 there are 230 to give away:
// properties take 200, and the 30 left are too little for navigation or preview. With the
// properties closed, navigation gets its 180 instead.
TEST(DesktopPanelVisibilityPolicyTest, AutoCloseMarksOpenPanelsThatDoNotFit)
{
    struct Case {
        const char* what;
        DesktopLayoutState layout;
        double width;
        DesktopAutoCloseDecision expected;
    };
    // The expected flags are in the order preview, properties, navigation, the reverse of
    // layoutWith.
    const Case cases[] = {
        {"preview and navigation go, properties stay", allOpen(), 900, {true, false, true}},
        {"everything fits", allOpen(), 2000, {false, false, false}},
        {"too narrow for any panel", allOpen(), 650, {true, true, true}},
        {"navigation fits without the properties", layoutWith(true, false, true), 900,
         {true, false, false}},
        {"closed panels are never closed", noneOpen(), 600, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DesktopAutoCloseDecision d = Policy::resolveAutoCloseIntents(c.layout, c.width);
        EXPECT_EQ(d.closePreview, c.expected.closePreview);
        EXPECT_EQ(d.closeProperties, c.expected.closeProperties);
        EXPECT_EQ(d.closeNavigation, c.expected.closeNavigation);
        EXPECT_EQ(d.any(), c.expected.closePreview || c.expected.closeProperties ||
                               c.expected.closeNavigation);
    }
}

// Two conditions must hold: the panel can be placed, and the editor keeps 550 after giving up the
// panel's minimum width. For properties at 990 that is 990 - 240 for the list - 550 = 200, exactly
// the minimum; at 989 it is 199 and the answer is no.
TEST(DesktopPanelVisibilityPolicyTest, TogglesOpenInlineOnlyWhenTheEditorKeepsItsComfortRoom)
{
    enum class Panel { navigation, properties, preview };
    struct Case {
        const char* what;
        DesktopLayoutState layout;
        Panel panel;
        double width;
        bool inlineExpected;
    };
    // Sets every width the sums below use, so that these rows do not depend on the defaults.
    DesktopLayoutState base = noneOpen();
    base.noteListWidth = 240;
    base.previewWidth = 360;
    base.propertiesWidth = 220;
    base.navigationWidth = 280;
    DesktopLayoutState withProperties = base.copyWith({.isPropertiesOpen = true});
    DesktopLayoutState wideList = base.copyWith({.noteListWidth = 600});
    // Designated initializers must follow the order in which the fields are declared, so the width
    // stands before the flag.
    DesktopLayoutState narrowNavigation =
        base.copyWith({.navigationWidth = 100, .isNavigationOpen = true});

    // Navigation beside properties of 220: at 1100 the rest is 1100 - 240 - 220 - 550 = 90, below
    // 180, and at 1200 it is 190. A list stored at 600 would leave 80 at 1230, so the expected yes
    // shows that it counts for less. Navigation stored at 100 counts as 180, which leaves the
    // preview 270 of the 280 it needs.
    const Case cases[] = {
        {"preview: wide window", base, Panel::preview, 1300, true},
        {"preview: placeable but the editor is too narrow", base, Panel::preview, 1000, false},
        {"properties: exactly enough editor room", base, Panel::properties, 990, true},
        {"properties: one pixel short", base, Panel::properties, 989, false},
        {"navigation: cannot be placed beside the properties", withProperties,
         Panel::navigation, 1000, false},
        {"navigation: placed, editor beside the properties too narrow", withProperties,
         Panel::navigation, 1100, false},
        {"navigation: placed with room to spare", withProperties, Panel::navigation, 1200, true},
        {"note list counted at its maximum", wideList, Panel::properties, 1230, true},
        {"inline navigation counted at its minimum", narrowNavigation, Panel::preview, 1240,
         false},
        {"too narrow for any panel", base, Panel::navigation, 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool result = false;
        switch (c.panel) {
        case Panel::navigation:
            result = Policy::wouldOpenNavigationInline(c.layout, c.width);
            break;
        case Panel::properties:
            result = Policy::wouldOpenPropertiesInline(c.layout, c.width);
            break;
        case Panel::preview:
            result = Policy::wouldOpenPreviewInline(c.layout, c.width);
            break;
        }
        EXPECT_EQ(result, c.inlineExpected);
    }
}

TEST(DesktopPanelVisibilityPolicyTest, DebugReportExplainsTheDecision)
{
    DesktopLayoutState layout = noneOpen();
    layout.noteListWidth = 240;
    // The panel is closed in the layout, but the report works it out as if it were open. The
    // figures are 1234.56 - 240 = 994.56 and, less 550, 444.56, each printed with one decimal. As
    // 444.56 is above 280, the decision is inline.
    EXPECT_EQ(Policy::buildInlineDecisionDebugReport(layout, QStringLiteral("preview"), 1234.56),
              QStringLiteral("[layout-debug][preview] toggle inline decision\n"
                             "- containerWidth: 1234.6\n"
                             "- panelRange(min~max): 280.0 ~ 600.0\n"
                             "- canShowInlineByResolve: true\n"
                             "- assumedResolve: nav=false, properties=false, preview=true\n"
                             "- editorWidthBeforeOpen: 994.6\n"
                             "- editorComfortReserved(editorMin + margin): 550.0\n"
                             "- availableForPanel: 444.6\n"
                             "- panelMinNeeded: 280.0\n"
                             "- finalDecisionInline: true\n"
                             "---"));

    // Not placeable: the editor figures are not computed and read 0.
    const DesktopLayoutState crowded = layoutWith(false, true, false);
    EXPECT_EQ(Policy::buildInlineDecisionDebugReport(crowded, QStringLiteral("navigation"), 700),
              QStringLiteral("[layout-debug][navigation] toggle inline decision\n"
                             "- containerWidth: 700.0\n"
                             "- panelRange(min~max): 180.0 ~ 360.0\n"
                             "- canShowInlineByResolve: false\n"
                             "- assumedResolve: nav=false, properties=false, preview=false\n"
                             "- editorWidthBeforeOpen: 0.0\n"
                             "- editorComfortReserved(editorMin + margin): 0.0\n"
                             "- availableForPanel: 0.0\n"
                             "- panelMinNeeded: 180.0\n"
                             "- finalDecisionInline: false\n"
                             "---"));

    // An unknown panel name gives a single line without any figures, and the name is repeated in
    // quotes.
    EXPECT_EQ(Policy::buildInlineDecisionDebugReport(layout, QStringLiteral("outline"), 1000),
              QStringLiteral("[layout-debug] unknown panel=\"outline\""));
}

// The tolerance is strict: widths 0.4 apart are equal, widths exactly 0.5 apart are not. Both
// 220.5 and 300.5 are exact in binary, so the border rows do not hang on rounding. The flags must
// match exactly, and each row is compared in both directions.
TEST(DesktopPanelVisibilityPolicyTest, ResolutionsCompareWithHalfPixelTolerance)
{
    const DesktopLayoutResolution a{true, true, true, 220, 300};
    struct Case {
        const char* what;
        DesktopLayoutResolution other;
        bool equal;
    };
    const Case cases[] = {
        {"properties width 0.4 apart", {true, true, true, 220.4, 300}, true},
        {"preview width 0.4 apart", {true, true, true, 220, 299.6}, true},
        {"properties width 0.5 apart", {true, true, true, 220.5, 300}, false},
        {"preview width 0.5 apart", {true, true, true, 220, 300.5}, false},
        {"navigation flag differs", {false, true, true, 220, 300}, false},
        {"properties flag differs", {true, false, true, 220, 300}, false},
        {"preview flag differs", {true, true, false, 220, 300}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(a == c.other, c.equal);
        EXPECT_EQ(c.other == a, c.equal);
    }
    EXPECT_EQ(DesktopLayoutResolution::empty(), DesktopLayoutResolution{});
}

TEST(DesktopPanelVisibilityPolicyTest, EqualResolutionsHashAlike)
{
    // Widths that round to different half pixels but still compare equal.
    const DesktopLayoutResolution a{false, true, true, 220.24, 300.74};
    const DesktopLayoutResolution b{false, true, true, 220.26, 300.76};
    // Stops the test if the two differ, because equal hashes are required only of equal values.
    ASSERT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(std::hash<DesktopLayoutResolution>{}(a), std::hash<DesktopLayoutResolution>{}(b));

    // Both containers look for duplicates by hash first and by equality second, so the second
    // value is dropped only if the two agree.
    QSet<DesktopLayoutResolution> set{a, b};
    EXPECT_EQ(set.size(), 1);
    std::unordered_set<DesktopLayoutResolution> stdSet{a, b};
    EXPECT_EQ(stdSet.size(), 1u);
}

} // namespace
