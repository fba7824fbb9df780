/*
 * Lets the user choose the colour palette and the light or dark mode, and leads on to the account
 * page. A tap only hands the choice to the theme settings' notifier; the marks and the notice line
 * change when the watched settings change and refresh() runs, so what is shown follows the stored
 * settings and not the tap. The rows are built once with default settings and get the real ones
 * from a refresh queued in the constructor. Marks are matched to palettes and modes by position,
 * so the lists must keep the same order.
 */
#include "features/account/settings/settings_center_page.h"

#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/alert.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"
#include "lib/ui/tile_group.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace account {

// Used both for the row titles and for the notice line, so the two agree. The switch has no
// default, which lets compilers that check enum switches report a palette added without a name.
QString paletteDisplayName(app::AppThemePalette palette) {
    using P = app::AppThemePalette;
    switch (palette) {
    case P::zinc:
        return QStringLiteral("Zinc");
    case P::slate:
        return QStringLiteral("Slate");
    case P::red:
        return QStringLiteral("Red");
    case P::rose:
        return QStringLiteral("Rose");
    case P::orange:
        return QStringLiteral("Orange");
    case P::green:
        return QStringLiteral("Green");
    case P::blue:
        return QStringLiteral("Blue");
    case P::yellow:
        return QStringLiteral("Yellow");
    case P::violet:
        return QStringLiteral("Violet");
    }
    // Reached only by a value outside the listed palettes; the caller then shows an empty text.
    return {};
}

// Has to cover the same palettes as paletteDisplayName: a palette missing here would get a row
// without a subtitle.
QString paletteDescription(app::AppThemePalette palette) {
    using P = app::AppThemePalette;
    switch (palette) {
    case P::zinc:
        return QStringLiteral("中性灰，简洁克制");
    case P::slate:
        return QStringLiteral("中性偏蓝灰，冷静稳重");
    case P::red:
        return QStringLiteral("高对比暖红，强调明显");
    case P::rose:
        return QStringLiteral("柔和玫红，视觉活跃");
    case P::orange:
        return QStringLiteral("暖橙色调，亲和明快");
    case P::green:
        return QStringLiteral("自然绿，轻盈清晰");
    case P::blue:
        return QStringLiteral("标准蓝，信息感强");
    case P::yellow:
        return QStringLiteral("亮黄点缀，活力突出");
    case P::violet:
        return QStringLiteral("紫色基调，辨识度高");
    }
    return {};
}

// Names a mode for its row and for the notice line alike.
QString modeLabel(app::AppThemeModeOption mode) {
    switch (mode) {
    case app::AppThemeModeOption::system:
        return QStringLiteral("跟随系统");
    case app::AppThemeModeOption::light:
        return QStringLiteral("浅色");
    case app::AppThemeModeOption::dark:
        return QStringLiteral("深色");
    }
    return {};
}

namespace detail {

SelectionIcon::SelectionIcon(bool selected, QWidget *parent)
    : QWidget(parent)
    , selected_(selected) {
    setFixedSize(20, 20);
    // The mark lies on top of its tile; letting the mouse through means that a tap on the mark
    // reaches the tile and chooses the row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SelectionIcon::setSelected(bool selected) {
    // A refresh sets every mark, changed or not, so this spares the unchanged ones a repaint.
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

// The ring's 2 px pen is centred on the edge of a 16 px circle, so it reaches from 1 to 19 and is
// not clipped by the 20 px widget. The 8 px dot runs from 6 to 14 and shares the centre at 10.
void SelectionIcon::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = selected_ ? theme.primary : theme.mutedForeground;
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(2, 2, 16, 16));
    if (selected_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(6, 6, 8, 8));
    }
}

namespace {

// A tile with its selection mark laid at the far end.
ui::Tile *selectableTile(const QString &title, const QString &subtitle, SelectionIcon *mark) {
    auto *tile = new ui::Tile(title, subtitle);
    // The layout is set on the tile itself and holds only the mark; the tile's texts are not part
    // of it. Adding the mark makes it a child of the tile, which then owns it.
    auto *end = new QHBoxLayout(tile);
    end->setContentsMargins(0, 0, ui::space::xl, 0);
    end->addStretch(1);
    end->addWidget(mark, 0, Qt::AlignVCenter);
    return tile;
}

}  // namespace

// Builds one row for each palette, in the given order. The group keeps no record of the choice: it
// reports a tap through onChoose and waits for setChosen().
ThemePaletteGroup::ThemePaletteGroup(const QString &label, QList<app::AppThemePalette> palettes,
                                     app::AppThemePalette chosen,
                                     std::function<void(app::AppThemePalette)> onChoose,
                                     QWidget *parent)
    : QWidget(parent)
    , palettes_(std::move(palettes)) {
    auto *group = new ui::TileGroup(label);
    for (app::AppThemePalette palette : palettes_) {
        auto *mark = new SelectionIcon(palette == chosen);
        ui::Tile *row =
            selectableTile(paletteDisplayName(palette), paletteDescription(palette), mark);
        // Callback and palette are copied into the connection, since both locals end with the
        // constructor. The mark is not switched here.
        connect(row, &ui::Tile::clicked, this, [onChoose, palette] { onChoose(palette); });
        group->addRow(row);
        // Rows and marks grow in step with palettes_, so one index stands for the same palette in
        // all three lists; setChosen() relies on this.
        rows_.push_back(row);
        marks_.push_back(mark);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);
}

// Also clears the marks of a group without the chosen palette. With blue chosen, the group of blue
// and violet gets on and off, and the group of zinc and slate gets off twice.
void ThemePaletteGroup::setChosen(app::AppThemePalette chosen) {
    for (int i = 0; i < palettes_.size(); ++i)
        marks_[i]->setSelected(palettes_[i] == chosen);
}

}  // namespace detail

// The consumer calls refresh() directly when the settings change; that is enough here because
// refresh() only updates widgets that already exist.
SettingsCenterPage::SettingsCenterPage(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("SettingsCenterPage"));
    using P = app::AppThemePalette;
    using M = app::AppThemeModeOption;
    // The routes build pages before placing them: the state is read once the page has its
    // place, and at each tap.
    const app::AppThemeSettings settings;
    // The notifier is looked up at the tap, when the page is in its place. The application is the
    // context, so the completion is not tied to this page staying open.
    const auto choosePalette = [this](P palette) {
        QCoro::connect(
            consumer_.container().notifier(app::appThemeSettingsProvider).setPalette(palette),
            QCoreApplication::instance(), [] {});
    };

    auto *list = new QWidget();
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(ui::space::xl, ui::space::lg, ui::space::xl, ui::space::xl);
    column->setSpacing(ui::space::xl);
    // The body text starts empty and is written by refresh().
    notice_ = new ui::Alert(ui::IconKind::sparkle, QStringLiteral("主题风格"), QString(),
                            ui::AlertTone::primary);
    column->addWidget(notice_);

    // A palette can be chosen only if it is listed in one of these groups, so a new one needs an
    // entry here besides its name and description.
    const std::pair<QString, QList<P>> groups[] = {
        {QStringLiteral("中性色"), {P::zinc, P::slate}},
        {QStringLiteral("暖色系"), {P::red, P::rose, P::orange, P::yellow}},
        {QStringLiteral("自然系"), {P::green}},
        {QStringLiteral("蓝紫系（暗色背景变化更明显）"), {P::blue, P::violet}},
    };
    for (const auto &[label, palettes] : groups) {
        // The palette passed in is the default one and only a first guess; the queued refresh
        // corrects the marks.
        auto *group =
            new detail::ThemePaletteGroup(label, palettes, settings.palette, choosePalette);
        groups_.push_back(group);
        column->addWidget(group);
    }

    auto *modes = new ui::TileGroup(QStringLiteral("显示模式"));
    // The order system, light, dark must match the array in refresh(), which finds the marks by
    // index.
    const struct {
        M mode;
        ui::IconKind icon;
        const char *subtitle;
    } modeRows[] = {
        {M::system, ui::IconKind::brightnessAuto, "根据设备当前亮度自动切换"},
        {M::light, ui::IconKind::lightMode, "始终使用浅色样式"},
        {M::dark, ui::IconKind::darkMode, "始终使用深色样式"},
    };
    for (const auto &row : modeRows) {
        auto *mark = new detail::SelectionIcon(settings.mode == row.mode);
        auto *tile = new ui::Tile(modeLabel(row.mode), QString::fromUtf8(row.subtitle));
        tile->setLeadingIcon(row.icon);
        auto *end = new QHBoxLayout(tile);
        end->setContentsMargins(0, 0, ui::space::xl, 0);
        end->addStretch(1);
        end->addWidget(mark, 0, Qt::AlignVCenter);
        // Copied for the lambda, because row refers to an array that ends with the constructor.
        const M mode = row.mode;
        connect(tile, &ui::Tile::clicked, this, [this, mode] {
            QCoro::connect(
                consumer_.container().notifier(app::appThemeSettingsProvider).setMode(mode),
                QCoreApplication::instance(), [] {});
        });
        modes->addRow(tile);
        modeRows_.push_back(tile);
        modeMarks_.push_back(mark);
    }
    column->addWidget(modes);

    auto *security = new ui::TileGroup(QStringLiteral("账户与安全"));
    accountRow_ = new ui::Tile(QStringLiteral("用户信息编辑"),
                               QStringLiteral("头像、用户名、密码与销毁账户"));
    accountRow_->setLeadingIcon(ui::IconKind::person);
    accountRow_->setTrailingIcon(ui::IconKind::chevronRight);
    connect(accountRow_, &ui::Tile::clicked, this, [this] {
        // The router is looked up at the tap, since the page is not yet placed when the row is
        // built. Without a router the tap does nothing.
        if (router::Router *router = router::PageStack::routerOf(this))
            router->push(QStringLiteral("/account/edit"));
    });
    security->addRow(accountRow_);
    column->addWidget(security);
    column->addStretch(1);

    auto *scroll = new QScrollArea();
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *scaffold = new ui::Scaffold();
    auto *header = new ui::Header(QStringLiteral("设置中心"));
    // The way back is the application's: a pushed page gets its control in this header.
    scaffold->setHeader(header);
    scaffold->setBody(scroll);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    // Queued, so the first read of the settings waits until the event loop runs and the page has
    // been placed.
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

QString SettingsCenterPage::noticeText() const {
    return notice_->text();
}

// Safe to repeat, as it only sets texts and marks. Watching the settings here is also what makes
// the consumer call it again after the next change.
void SettingsCenterPage::refresh() {
    const app::AppThemeSettings &settings = consumer_.watch(app::appThemeSettingsProvider);
    // For the zinc palette in dark mode the line reads "当前：Zinc · 深色".
    const QString line = QStringLiteral("当前：") + paletteDisplayName(settings.palette) +
                         QStringLiteral(" · ") + modeLabel(settings.mode);
    if (auto *label = qobject_cast<QLabel *>(notice_->body()))
        label->setText(line);
    for (detail::ThemePaletteGroup *group : groups_)
        group->setChosen(settings.palette);
    // Same order as the rows built in the constructor. In dark mode only index 2 matches, so the
    // third mark is on and the first two are off.
    const app::AppThemeModeOption modes[] = {app::AppThemeModeOption::system,
                                             app::AppThemeModeOption::light,
                                             app::AppThemeModeOption::dark};
    for (int i = 0; i < modeMarks_.size(); ++i)
        modeMarks_[i]->setSelected(modes[i] == settings.mode);
}

}  // namespace account
