#include "widgets/common/settings/throttled_dirty_text_tracker.h"
#include "widgets/common/settings/settings_tiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A timer the test drives: time passes only when the test says so.
struct ManualClock {
    int nowMs = 0;
    std::optional<int> dueAt;
    std::function<void()> fire;

    void advance(int ms) {
        nowMs += ms;
        if (dueAt && *dueAt <= nowMs) {
            dueAt.reset();
            if (auto f = std::exchange(fire, nullptr))
                f();
        }
    }
};

class ManualTimer final : public OneShotTimer {
public:
    explicit ManualTimer(ManualClock& clock) : m_clock(clock) {}
    void start(int delayMs, std::function<void()> fire) override {
        m_clock.dueAt = m_clock.nowMs + delayMs;
        m_clock.fire = std::move(fire);
    }
    void cancel() override {
        m_clock.dueAt.reset();
        m_clock.fire = nullptr;
    }

private:
    ManualClock& m_clock;
};

struct Step {
    enum Kind { type, wait, baselineWrite, baselineKeep, dispose } kind;
    std::string text;
    int ms = 0;
};

} // namespace

TEST(ThrottledDirtyTextTracker, ReportsDirtyAtOnceAndCleanAfterTheDelay) {
    struct Case {
        const char* name;
        std::string baseline;
        std::vector<Step> steps;
        std::vector<bool> reports;
        bool dirtyAfter;
        std::string fieldAfter;
    } cases[] = {
        {"a letter, then back", "", {{Step::type, "a"}, {Step::type, ""}, {Step::wait, "", 299}},
         {true}, false, ""},
        {"clean after 300 ms", "", {{Step::type, "a"}, {Step::type, ""}, {Step::wait, "", 300}},
         {true, false}, false, ""},
        {"dirty again within the delay cancels the clean report", "",
         {{Step::type, "a"}, {Step::type, ""}, {Step::wait, "", 100}, {Step::type, "b"},
          {Step::wait, "", 1000}},
         {true, true}, true, "b"},
        {"blanks around the baseline do not count", "token",
         {{Step::type, "  token "}, {Step::wait, "", 1000}}, {}, false, "  token "},
        {"a written baseline calls nothing back", "old",
         {{Step::type, "new"}, {Step::baselineWrite, " saved "}}, {true}, false, "saved"},
        {"an unwritten baseline equal to the text reports clean at once", "old",
         {{Step::type, "new"}, {Step::baselineKeep, "new"}}, {true, false}, false, "new"},
        {"disposing cancels a pending report", "",
         {{Step::type, "a"}, {Step::type, ""}, {Step::dispose}, {Step::wait, "", 1000}},
         {true}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit field;
        ManualClock clock;
        std::vector<bool> reports;
        ThrottledDirtyTextTracker tracker(&field, [&](bool dirty) { reports.push_back(dirty); },
                                          std::make_unique<ManualTimer>(clock));
        tracker.setBaseline(QString::fromStdString(c.baseline), true);
        reports.clear();
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::type:
                field.setText(QString::fromStdString(step.text));
                break;
            case Step::wait:
                clock.advance(step.ms);
                break;
            case Step::baselineWrite:
                tracker.setBaseline(QString::fromStdString(step.text), true);
                break;
            case Step::baselineKeep:
                tracker.setBaseline(QString::fromStdString(step.text), false);
                break;
            case Step::dispose:
                tracker.dispose();
                break;
            }
        }
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(tracker.isDirty(), c.dirtyAfter);
        EXPECT_EQ(field.text().toStdString(), c.fieldAfter);
    }
}

TEST(SettingsTiles, VersionSubtitleAndDisabledRows) {
    EXPECT_EQ(formatSettingsVersionSubtitle(QStringLiteral("2.0.0"), QStringLiteral("7")),
              QStringLiteral("v2.0.0 (7)"));
    SettingsListTile tile(QString{});
    tile.setTappable(true);
    int taps = 0;
    QObject::connect(&tile, &SettingsListTile::tapped, [&] { ++taps; });
    tile.resize(300, 60);
    tile.show();
    const QColor enabledTitle = tile.titleLabel()->palette().color(QPalette::WindowText);
    tile.setTileEnabled(false);
    QTest::mouseClick(&tile, Qt::LeftButton);
    EXPECT_EQ(taps, 0);
    EXPECT_LT(tile.titleLabel()->palette().color(QPalette::WindowText).alphaF(),
              enabledTitle.alphaF());
    tile.setTileEnabled(true);
    QTest::mouseClick(&tile, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST(SettingsTiles, TitleAndSubtitleStayFourPixelsApartInARowTallerThanThem) {
    // A trailing view taller than the two lines (the 48 px slot in the compact look) makes
    // the row taller than its texts.
    auto tallSlot = [](int height) {
        return [height] {
            auto* slot = new QWidget;
            slot->setFixedSize(48, height);
            return slot;
        };
    };
    struct Case {
        const char* name;
        std::function<QWidget*()> trailing;
    } cases[] = {
        {"chevron", [] { return new SettingsListTileLeadingIcon(QString{}); }},
        {"placeholder", [] { return new SettingsListTileTrailingPlaceholder; }},
        {"busy", [] { return new SettingsListTileBusyIndicator; }},
        {"slot of 64", tallSlot(64)},
        {"slot of 96", tallSlot(96)},
    };
    auto showTile = [](SettingsListTile& tile, QWidget* trailing) {
        tile.setTitle(QStringLiteral("Rebuild search index"));
        tile.setSubtitle(QStringLiteral("Full rebuild from local notes for full-text search"));
        if (trailing)
            tile.setTrailing(trailing);
        tile.resize(480, tile.sizeHint().height());
        tile.show();
        QApplication::processEvents();
    };
    // The two lines as a row without a trailing view lays them out.
    SettingsListTile plain(QString{});
    showTile(plain, nullptr);
    const int titleHeight = plain.titleLabel()->height();
    const int subtitleHeight = plain.subtitleLabel()->height();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsListTile tile(QString{});
        showTile(tile, c.trailing());
        const QRect title = tile.titleLabel()->geometry();
        const QRect subtitle = tile.subtitleLabel()->geometry();
        // A label taller than its text draws the line in its middle, away from the other.
        EXPECT_EQ(title.height(), titleHeight);
        EXPECT_EQ(subtitle.height(), subtitleHeight);
        EXPECT_EQ(subtitle.top() - (title.bottom() + 1), 4);
        // The pair sits in the middle of the row.
        const QWidget* row = tile.titleLabel()->parentWidget();
        const int above = title.top();
        const int below = row->height() - (subtitle.bottom() + 1);
        EXPECT_LE(std::abs(above - below), 1) << above << " above, " << below << " below";
    }
}
