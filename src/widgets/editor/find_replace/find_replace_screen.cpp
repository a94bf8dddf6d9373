#include "widgets/editor/find_replace/find_replace_screen.h"

#include "widgets/common/literal_ampersands.h"
#include "widgets/common/modal/adaptive_modal.h"

#include "platform/navigator.h"
#include "providers/app_modal_surface_id.h"
#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "theme/text_scale_scope.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/modal/modal_dismiss_listener.h"
#include "widgets/common/overlay/desktop_overlay.h"
#include "widgets/common/route_page_app_bar.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString titleText() {
    return QCoreApplication::translate("FindReplaceScreen", "Find & Replace");
}

// The title of the overlay and of the page; it also takes the results back to the top, and
// says so on hover.
class BackToTopTitle final : public QLabel {
public:
    BackToTopTitle(std::function<void()> onClick, QWidget* parent)
        : QLabel(titleText(), parent), m_onClick(std::move(onClick)) {
        setObjectName(QStringLiteral("findReplaceTitle"));
        applyTextRole(this, TextRole::TitleMedium);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QCoreApplication::translate("FindReplaceScreen", "Back to top"));
        setContentsMargins(6, 2, 6, 2);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            m_onClick)
            m_onClick();
    }
    void paintEvent(QPaintEvent* event) override {
        if (underMouse()) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(AppTheme::current().colors.onSurface, 0.06));
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        QLabel::paintEvent(event);
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return QLabel::event(event);
    }

private:
    std::function<void()> m_onClick;
};

QToolButton* textButton(const QString& name, const QString& text, const QString& tip,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(literalAmpersands(text));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    return button;
}

class Card final : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("findReplaceCard"));
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColorScheme& colors = AppTheme::current().colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        painter.fillPath(path, colors.surface);
        painter.setPen(withOpacity(colors.shadow.isValid() ? colors.shadow : Qt::black, 0.35));
        painter.drawPath(path);
    }
    // Clicks on the card stay on the card.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

} // namespace

FindReplacePanel::Options FindReplaceScreen::panelOptions(const FindReplaceScreenArgs& args) {
    FindReplacePanel::Options options;
    options.target = args.target;
    options.targetGuard = args.targetGuard;
    options.isReadOnly = args.isReadOnly;
    options.initialQuery = args.initialQuery;
    options.indicator = args.indicator;
    options.onMatchesSelected = args.onMatchesSelected;
    options.onSessionChanged = args.onSessionChanged;
    return options;
}

QCoro::Task<void> FindReplaceScreen::push(FindReplaceScreenArgs args) {
    QPointer<QWidget> context(args.context);
    if (!context || !args.container)
        co_return;
    // The route's widgets are deleted a loop turn after it closed; the search is published
    // as soon as it has closed.
    auto shownPanel = std::make_shared<QPointer<FindReplacePanel>>();
    const int width = context->window() ? context->window()->width() : context->width();
    if (presentationFor(width) == FindReplacePresentation::overlay) {
        FindReplacePanel::Options options = panelOptions(args);
        DesktopOverlayOptions overlay;
        overlay.onClosed = [shownPanel, closed = args.onOverlayClosed] {
            if (*shownPanel)
                (*shownPanel)->finish();
            if (closed)
                closed();
        };
        auto shown = showDesktopOverlay(
            context, *args.container, AppModalSurfaceId::findReplaceOverlay,
            [options, shownPanel, keep = QPointer<QWidget>(context)](
                std::shared_ptr<DesktopOverlayFocusRestore>) -> QWidget* {
                auto* host = new FindReplaceOverlayHost(options, keep);
                *shownPanel = host->panel();
                return host;
            },
            overlay);
        co_await std::move(shown);
        co_return;
    }
    Navigator* root = Navigator::of(context, true);
    if (!root)
        co_return;
    auto* page = new FindReplacePage(panelOptions(args));
    *shownPanel = page->panel();
    auto pushed = root->pushForResult(page, QStringLiteral("findReplace"));
    co_await std::move(pushed);
    if (*shownPanel)
        (*shownPanel)->finish();
}

// ---- overlay ----------------------------------------------------------------------------------

FindReplaceOverlayHost::FindReplaceOverlayHost(FindReplacePanel::Options options,
                                               QPointer<QWidget> keepVisible, QWidget* parent)
    : QWidget(parent), m_keepVisible(std::move(keepVisible)) {
    setObjectName(QStringLiteral("findReplaceOverlay"));
    m_card = new Card(this);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    auto* bar = new QWidget(m_card);
    bar->setFixedHeight(qRound(DesktopCompactContext::workspaceToolbarHeight()));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(qRound(DesktopCompactContext::workspaceToolbarLeadingInset()), 0,
                                  qRound(DesktopCompactContext::workspaceToolbarTrailingInset()), 0);
    barLayout->setSpacing(8);
    auto* closeButton = textButton(QStringLiteral("findReplaceClose"), QString(), tr("Close"), bar);
    closeButton->setIcon(appIcon(AppIconKind::close, 20, &AppColorScheme::onSurface));
    barLayout->addWidget(closeButton);
    auto* title = new BackToTopTitle(
        [this] {
            if (m_panel)
                m_panel->scrollToTop();
        },
        bar);
    barLayout->addWidget(title);
    barLayout->addStretch(1);
    const QString resetText = tr("Reset");
    auto* resetButton = textButton(QStringLiteral("findReplaceReset"), resetText, resetText, bar);
    barLayout->addWidget(resetButton);
    column->addWidget(bar);
    options.onRequestClose = [self = QPointer<FindReplaceOverlayHost>(this)] {
        if (self)
            self->close();
    };
    options.horizontalInset = 8;
    m_panel = new FindReplacePanel(std::move(options), m_card);
    column->addWidget(m_panel, 1);
    connect(closeButton, &QToolButton::clicked, this, [this] { close(); });
    connect(resetButton, &QToolButton::clicked, m_panel, [this] { m_panel->reset(); });
    qApp->installEventFilter(this);
}

FindReplaceOverlayHost::~FindReplaceOverlayHost() {
    qApp->removeEventFilter(this);
}

QRect FindReplaceOverlayHost::cardGeometry(QSize size) {
    const QRectF area = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(24, 24, -24, -24);
    const double w = std::max(0.0, std::min(580.0, area.width()));
    const double h = std::max(0.0, std::min({size.height() * 0.65, 560.0, area.height()}));
    // Centred across, 35 percent of the way from the middle up to the top.
    const double x = area.left() + (area.width() - w) / 2;
    const double y = area.top() + (area.height() - h) * (1 - 0.35) / 2;
    return QRectF(x, y, w, h).toRect();
}

QRect FindReplaceOverlayHost::cardGeometryBeside(QSize size, QRect keep) {
    const QRect centred = cardGeometry(size);
    if (!keep.isValid())
        return centred;
    const int leftRoom = std::max(0, keep.left()) - 48;
    const int rightRoom = size.width() - std::min(size.width(), keep.right() + 1) - 48;
    const int room = std::max(leftRoom, rightRoom);
    if (room >= kMinBesideWidth) {
        const int w = std::min(580, room);
        const int x = leftRoom >= rightRoom ? 24 + (leftRoom - w) / 2
                                            : keep.right() + 1 + 24 + (rightRoom - w) / 2;
        return QRect(x, centred.y(), w, centred.height());
    }
    // No room beside it: the card stands at the window's right edge, over the ends of the
    // note's lines, as long as most of the note stays in view.
    const QRect edge(size.width() - 24 - kEdgeWidth, centred.y(), kEdgeWidth, centred.height());
    if (edge.left() < 24)
        return centred;
    const int covered = std::max(0, std::min(keep.right(), edge.right()) -
                                        std::max(keep.left(), edge.left()) + 1);
    if ((keep.width() - covered) * 5 < keep.width() * 3)
        return centred;
    return edge;
}

void FindReplaceOverlayHost::placeCard() {
    QRect keep;
    if (m_keepVisible && m_keepVisible->isVisible() && m_keepVisible->window() == window())
        keep = QRect(mapFrom(window(), m_keepVisible->mapTo(window(), QPoint(0, 0))),
                     m_keepVisible->size());
    const QRect beside = cardGeometryBeside(size(), keep);
    const bool besideNote = keep.isValid() && beside != cardGeometry(size());
    if (besideNote != m_beside) {
        m_beside = besideNote;
        update();
    }
    m_card->setGeometry(beside);
}

void FindReplaceOverlayHost::close() {
    if (m_closing)
        return;
    m_closing = true;
    qApp->removeEventFilter(this);
    m_panel->finish();
    Navigator::closeRouteOf(this);
}

bool FindReplaceOverlayHost::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && !m_closing &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == window() && !QApplication::activeModalWidget() &&
            !AdaptiveModal::contains(widget)) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FindReplaceOverlayHost::mousePressEvent(QMouseEvent* event) {
    event->accept();
    close();
}

void FindReplaceOverlayHost::paintEvent(QPaintEvent*) {
    const AppColorScheme& colors = AppTheme::current().colors;
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(colors.scrim.isValid() ? colors.scrim : Qt::black,
                                         m_beside ? kBesideScrimOpacity : kCentredScrimOpacity));
}

void FindReplaceOverlayHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCard();
}

// ---- page -------------------------------------------------------------------------------------

FindReplacePage::FindReplacePage(FindReplacePanel::Options options, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("findReplacePage"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString backText = tr("Back");
    auto* back = textButton(QStringLiteral("findReplaceBack"), QString(), backText, nullptr);
    back->setIcon(appIcon(AppIconKind::arrowBack, 20, &AppColorScheme::onSurface));
    const QString resetText = tr("Reset");
    auto* reset = textButton(QStringLiteral("findReplaceReset"), resetText, resetText, nullptr);
    RoutePageAppBarOptions bar;
    bar.automaticallyImplyLeading = false;
    bar.leading = back;
    bar.actions = {reset};
    // The title takes the results back to the top, as the overlay's does.
    auto* title = new BackToTopTitle(
        [this] {
            if (m_panel)
                m_panel->scrollToTop();
        },
        nullptr);
    bar.titleWidget = title;
    column->addWidget(buildRoutePageAppBar(titleText(), std::move(bar)));
    options.onRequestClose = [self = QPointer<FindReplacePage>(this)] {
        if (self)
            self->close();
    };
    m_panel = new FindReplacePanel(std::move(options), this);
    column->addWidget(m_panel, 1);
    connect(back, &QToolButton::clicked, this, [this] { close(); });
    connect(reset, &QToolButton::clicked, m_panel, [this] { m_panel->reset(); });
}

void FindReplacePage::close() {
    if (m_closing)
        return;
    m_closing = true;
    m_panel->finish();
    Navigator::closeRouteOf(this);
}
