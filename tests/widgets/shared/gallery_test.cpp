// Renders every component in light and dark for two palettes into build/gallery/*.png, at a
// device pixel ratio of 2, so that a person can look at them (ctest -R Gallery).

#include "lib/ui/alert.h"
#include "lib/ui/badge.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/select.h"
#include "lib/ui/tabs.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"
#include "lib/ui/toasts.h"
#include "lib/ui/toggles.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/image_checks.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/blurred_barrier.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using test_support::meanLightness;

// Times the long-press button's hold, so that the page shows it part way.
test_support::FakeClock &holdClock() {
    // The static is built on the first call and shared by every page in the run, so the page shot
    // can advance the very clock the button was given. Nothing sets it back: four page shots of
    // 300 ms leave it 1200 ms on, so only differences in its time mean anything.
    static test_support::FakeClock clock;
    return clock;
}

QLabel *caption(const QString &text) {
    auto *label = ui::plainLabel(text);
    // font() hands out a copy, so the changes take effect only through the setFont() call below.
    QFont font = label->font();
    font.setPixelSize(12);
    font.setBold(true);
    label->setFont(font);
    // Picks a palette role, not a fixed colour, so the caption takes its colour from whatever
    // palette the label has when it is painted, light or dark.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// One page holding every component that lives in a page.
QWidget *galleryPage() {
    // Each call builds a whole new widget tree, so toasts, a pressed button or a selection made in
    // one shot can't show up in the next. The shots look up parts of this tree by type or object
    // name, so changes here can affect them.
    auto *scaffold = new ui::Scaffold();
    auto *header = new ui::Header(QStringLiteral("组件一览 · Components"));
    header->addLeading(new app::FBackButton());
    header->addTrailing(
        new app::QuestionHelpButton(QStringLiteral("帮助"), QStringLiteral("说明"), 18));
    header->addTrailing(new ui::IconButton(ui::IconKind::menu));
    scaffold->setHeader(header);

    auto *panes = new ui::ResizablePanes();
    auto *disabled = new ui::Button(QStringLiteral("禁用"), ui::ButtonVariant::primary);
    disabled->setEnabled(false);
    auto *withIcon = new ui::Button(QStringLiteral("完成"));
    withIcon->setIconKind(ui::IconKind::check);
    withIcon->setButtonSize(ui::ButtonSize::small);
    auto *longPress = new ui::Button(QStringLiteral("长按删除"), ui::ButtonVariant::destructive);
    // The page shot finds the button by this exact name and uses the result without a null check,
    // so a rename has to be made in both places.
    longPress->setObjectName(QStringLiteral("longPressButton"));
    longPress->setLongPress(true);
    // With the fake clock the hold moves on only when the page shot advances it, and the picture
    // doesn't depend on how fast the machine runs.
    longPress->setClock(holdClock());
    auto *email = new ui::TextField(QStringLiteral("邮箱"));
    email->setPlaceholder(QStringLiteral("name@example.com"));
    email->setHint(QStringLiteral("用于登录和找回密码"));
    auto *phone = new ui::TextField(QStringLiteral("手机号"));
    phone->setText(QStringLiteral("1380000"));
    // The error is set directly, without any check of the seven digits above, so the field is
    // shown in its error state however validation works elsewhere.
    phone->setError(QStringLiteral("请输入正确的手机号"));
    auto *select = new ui::Select(QStringLiteral("配色"));
    for (const char *name : {"zinc", "slate", "blue"})
        select->addItem(QString::fromLatin1(name));
    auto *on = new ui::Switch();
    on->setChecked(true);
    auto *checked = new ui::CheckBox(QStringLiteral("记住密码"));
    checked->setChecked(true);
    auto *linear = new ui::LinearProgress();
    linear->setValue(0.6);
    // The row ends in a stretch that takes up spare width; the fixed width keeps the bar at 120
    // whatever its neighbours need.
    linear->setFixedWidth(120);
    // Each line of components is pushed to the left.
    QWidget *left =
        ui::column(
            {caption(QStringLiteral("Buttons")),
             ui::row({new ui::Button(QStringLiteral("主要")),
                      new ui::Button(QStringLiteral("次要"), ui::ButtonVariant::secondary),
                      new ui::Button(QStringLiteral("描边"), ui::ButtonVariant::outline),
                      new ui::Button(QStringLiteral("幽灵"), ui::ButtonVariant::ghost),
                      new ui::Button(QStringLiteral("删除"), ui::ButtonVariant::destructive),
                      disabled, ui::Stretch{}})
                 .widget(),
             ui::row({withIcon, new ui::IconButton(ui::IconKind::close, ui::ButtonVariant::outline),
                      new ui::IconButton(ui::IconKind::info, ui::ButtonVariant::secondary),
                      new ui::IconButton(ui::IconKind::arrowLeft), longPress, ui::Stretch{}})
                 .widget(),
             caption(QStringLiteral("Badges")),
             ui::row({new ui::Badge(QStringLiteral("已通过")),
                      new ui::Badge(QStringLiteral("审核中"), ui::BadgeVariant::secondary),
                      new ui::Badge(QStringLiteral("草稿"), ui::BadgeVariant::outline),
                      new ui::Badge(QStringLiteral("未通过"), ui::BadgeVariant::destructive),
                      ui::Stretch{}})
                 .widget(),
             caption(QStringLiteral("Text fields and select")), email, phone, select,
             caption(QStringLiteral("Switch, check box, progress, avatar")),
             ui::row({new ui::Switch(), on, new ui::CheckBox(QStringLiteral("同意协议")), checked,
                      new ui::CircularProgress(24), linear, new app::Avator(std::nullopt, 32),
                      ui::Stretch{}})
                 .widget(),
             caption(QStringLiteral("Alerts")),
             new ui::Alert(ui::IconKind::info, QStringLiteral("费用说明"),
                           QStringLiteral("发布操作本身不收费，编辑阶段显示的是估算值。")),
             new ui::Alert(ui::IconKind::warning, QStringLiteral("存在 2 个结构不完整的节点"),
                           QStringLiteral("建议先完善，然后再发布（不拦截）。"),
                           ui::AlertTone::warning),
             new ui::Alert(ui::IconKind::alertCircle, QStringLiteral("发布失败"),
                           QStringLiteral("仍有违规标记未处理，请修改后再发布。"),
                           ui::AlertTone::destructive),
             ui::Stretch{}})
            .margins(ui::space::xl)
            .spacing(ui::space::md)
            .widget();

    auto *tabs = new ui::Tabs();
    tabs->addTab(QStringLiteral("数据"), ui::plainLabel(QStringLiteral("数据页")));
    tabs->addTab(QStringLiteral("题谱"), ui::plainLabel(QStringLiteral("题谱页")));
    tabs->addTab(QStringLiteral("社交"), ui::plainLabel(QStringLiteral("社交页")));
    tabs->setCurrentIndex(1);
    auto *tile = new ui::Tile(QStringLiteral("设置"), QStringLiteral("主题、账户与通知"));
    tile->setLeadingIcon(ui::IconKind::menu);
    tile->setTrailingText(QStringLiteral("3"));
    auto *selected = new ui::Tile(QStringLiteral("帮助与反馈"));
    selected->setLeadingIcon(ui::IconKind::helpCircle);
    selected->setSelected(true);
    QWidget *right =
        ui::column(
            {caption(QStringLiteral("Tabs")), tabs, caption(QStringLiteral("Tiles")), tile,
             selected, new ui::Tile(QStringLiteral("关于")), caption(QStringLiteral("Error view")),
             new app::OnErrorWidget(QStringLiteral("加载失败：网络连接出现问题"), {}, nullptr),
             ui::Stretch{}})
            .margins(ui::space::xl)
            .spacing(ui::space::xs)
            .widget();
    panes->addWidget(left);
    panes->addWidget(right);
    // 620 + 380 makes 1000, the width the test gives its window, so change these together with
    // that resize().
    panes->setSizes({620, 380});

    // The toast area wraps only the panes, leaving header and footer outside it. The page shot
    // takes the first ToastArea found in the page, so a second one could receive the toasts
    // instead.
    auto *area = new ui::ToastArea();
    area->setChild(panes);
    scaffold->setBody(area);
    scaffold->setFooter(
        ui::row({ui::Stretch{}, new ui::Button(QStringLiteral("取消"), ui::ButtonVariant::outline),
                 new ui::Button(QStringLiteral("保存"))})
            .margins(QMargins(ui::space::xl, ui::space::sm, ui::space::xl, ui::space::lg))
            .spacing(ui::space::xs)
            .widget());
    return scaffold;
}

// Jumps the sheets' slide-in to its end.
void finishSlides(QWidget *window) {
    // Setting the current time to the full duration applies the end value at once, with no
    // waiting. The search is recursive and takes in every property animation below the window, but
    // only those that exist by now, so call this after the sheet has been shown.
    for (auto *slide : window->findChildren<QPropertyAnimation *>())
        slide->setCurrentTime(slide->duration());
}

struct Shot {
    // Last part of the picture's file name, so it must be unique within the list or one shot
    // overwrites another. The name "page" is also compared in the test to choose which picture is
    // measured for lightness.
    QString name;
    // Opens the overlays of the shot on the window.
    std::function<void(QWidget *window, QWidget *page)> stage;
};

TEST(Gallery, RendersEveryComponentInLightAndDarkForTwoPalettes) {
    // QStringLiteral works on a literal at compile time, so GALLERY_DIR has to be a macro that
    // expands to a quoted string.
    const QString folder = QStringLiteral(GALLERY_DIR);
    // mkpath() creates missing parent folders too and also succeeds when the folder already
    // exists, so repeated runs write over the earlier pictures.
    ASSERT_TRUE(QDir().mkpath(folder));

    // Each stage runs on a window that is already exposed and must leave its overlays in the state
    // to be photographed, since only one round of event processing follows before rendering.
    const QList<Shot> shots{
        {QStringLiteral("page"),
         [](QWidget *window, QWidget *page) {
             auto *area = page->findChild<ui::ToastArea *>();
             // This toast is filled by position and so depends on the order of the struct's
             // members; the next one names its members and leaves the others at their defaults. A
             // minute's duration keeps both up far longer than the rendering takes.
             area->showToast({QStringLiteral("审核未通过"),
                              QStringLiteral("题谱「函数与导数」内容审核未通过"),
                              QStringLiteral("查看详情"),
                              {},
                              60'000});
             area->showToast({.title = QStringLiteral("当前快照暂无该节点"),
                              .description = QStringLiteral("节点尚未恢复，暂时无法保存。"),
                              .durationMs = 60'000,
                              .icon = ui::IconKind::alertCircle});
             auto *layer = new ui::ToastLayer(window);
             layer->setTimings({0, 60'000});
             layer->showToast(QStringLiteral("已复制到剪贴板"));
             auto *button = page->findChild<app::FBackButton *>()->button();
             auto *tip = new ui::Tooltip(button, QStringLiteral("返回"), {0, 0, 60'000});
             // A synthetic enter event stands in for the mouse, so the real cursor's position
             // doesn't matter. sendEvent() delivers it before returning, which is why the event
             // may live on the stack.
             QEvent enter(QEvent::Enter);
             QApplication::sendEvent(button, &enter);
             // Comes after the toasts and the tooltip have been triggered, because an animation
             // that hasn't been created yet can't be finished.
             test_support::finishAnimations(window);
             Q_UNUSED(tip);
             // The long-press button held for 300 of its 500 ms.
             auto *hold = page->findChild<ui::Button *>(QStringLiteral("longPressButton"));
             // The press is never followed by a release, so the button is still held when the
             // picture is taken. It must come before the clock is advanced, or the 300 ms would
             // pass before the hold begins.
             QTest::mousePress(hold, Qt::LeftButton);
             holdClock().advance(std::chrono::milliseconds(300));
         }},
        {QStringLiteral("dialog"),
         [](QWidget *window, QWidget *) {
             auto *body = ui::plainLabel(QStringLiteral("修改尚未保存，确定要离开吗？"));
             body->setWordWrap(true);
             auto *dialog = new ui::Dialog(window, QStringLiteral("确认返回"), body);
             dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline, false);
             dialog->addAction(QStringLiteral("确定"), ui::ButtonVariant::primary, true);
             dialog->open();
         }},
        {QStringLiteral("dialog-blurred"),
         [](QWidget *window, QWidget *) {
             auto *body = ui::plainLabel(QStringLiteral("题谱名称与精讲"));
             auto *dialog = new ui::Dialog(window, QStringLiteral("配置题谱"), body);
             dialog->addAction(QStringLiteral("保存"), ui::ButtonVariant::primary, true);
             app::blurPageUnderDialog(dialog);
             dialog->open();
             // Has to follow open(): animations that opening starts aren't there to be finished
             // any earlier.
             test_support::finishAnimations(window);
         }},
        {QStringLiteral("sheet-right"),
         [](QWidget *window, QWidget *) {
             auto *content = new QWidget();
             auto *column = new QVBoxLayout(content);
             column->addWidget(new app::Avator(std::nullopt, 56));
             column->addWidget(new ui::Tile(QStringLiteral("账户"), QStringLiteral("资料与安全")));
             column->addWidget(new ui::Tile(QStringLiteral("设置")));
             column->addStretch(1);
             // The builder returns the one widget made above, not a new one on each call, so this
             // pattern suits only a sheet that asks for its content once.
             app::showAppSheet([content] { return content; }, window, ui::SheetSide::right);
             finishSlides(window);
         }},
        {QStringLiteral("sheet-bottom"),
         [](QWidget *window, QWidget *) {
             QWidget *content =
                 ui::column({ui::plainLabel(QStringLiteral("底部面板")), new ui::LinearProgress()})
                     .margins(ui::space::xxl)
                     .spacing(ui::space::xs)
                     .widget();
             app::showAppSheet([content] { return content; }, window, ui::SheetSide::bottom);
             finishSlides(window);
         }},
        {QStringLiteral("popover"),
         [](QWidget *, QWidget *page) {
             // Anchors to whichever ui::Button the search lists last, which depends on how the
             // page's widget tree is put together. Adding or moving buttons in galleryPage() can
             // therefore move the popover. last() also requires that at least one is found.
             auto *anchor = page->findChildren<ui::Button *>().last();
             QWidget *list = ui::column({new ui::Tile(QStringLiteral("保存为草稿")),
                                         new ui::Tile(QStringLiteral("保存并发布"))})
                                 .spacing(ui::space::xs)
                                 .widget();
             list->setFixedWidth(200);
             (new ui::Popover(anchor, list))->open();
         }},
    };

    int written = 0;
    for (ui::PaletteName palette : {ui::PaletteName::zinc, ui::PaletteName::blue}) {
        // Index 0 holds the light value and 1 the dark one. Both start again at 0 for each
        // palette, so a page shot that was never measured fails the light check below.
        double lightness[2] = {0, 0};
        for (ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
            for (const Shot &shot : shots) {
                // A fresh window for each shot keeps overlays from piling up. The unique_ptr
                // destroys it with all its children at the end of the pass, and also when a failed
                // ASSERT returns from the test early.
                auto window = std::make_unique<QWidget>();
                window->resize(1000, 900);
                auto *host = new ui::ThemeHost(window.get());
                // The theme is set before the page is built and shown, so the page joins a window
                // that already has its final look.
                host->setTheme(ui::themeFor(palette, brightness), false);
                auto *layout = new QVBoxLayout(window.get());
                // Without this the layout's default margins would shrink the page, and the panes
                // would no longer get the full 1000 their sizes add up to.
                layout->setContentsMargins(0, 0, 0, 0);
                QWidget *page = galleryPage();
                layout->addWidget(page);
                window->show();
                // Handles events until the window is on screen, so the page has its real geometry
                // before the stage places overlays on it. It returns false on a timeout, which
                // ends the test.
                ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
                shot.stage(window.get(), page);
                // Lets layout and other events posted by the stage take effect before the window
                // is painted.
                QApplication::processEvents();

                // The 1000 x 900 window gives an image of 2000 x 1800 pixels. With the ratio of 2
                // set below, painting still uses window coordinates; without it the page would
                // cover only the top left quarter.
                QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(2);
                // A new QImage holds uninitialised memory, so it is cleared before anything is
                // painted on it.
                image.fill(Qt::transparent);
                // Paints the window and its child widgets straight into the image, so other
                // windows on the desktop can't get into the picture.
                window->render(&image);
                const QString file =
                    QStringLiteral("%1/%2-%3-%4.png")
                        .arg(folder, ui::paletteNameText(palette),
                             brightness == ui::Brightness::dark ? "dark" : "light", shot.name);
                ASSERT_TRUE(image.save(file)) << file.toStdString();
                ++written;
                // The comparison serves as the index: false is 0 for light, true is 1 for dark.
                // The other shots leave these values alone.
                if (shot.name == QLatin1String("page"))
                    lightness[brightness == ui::Brightness::dark] = meanLightness(image);
            }
        }
        // The dark rendering is dark and the light one light, not both the same.
        EXPECT_GT(lightness[0], 0.8);
        // If switching brightness had no effect, both values would be about equal, and no single
        // value is both above 0.8 and below 0.3, so one of the two checks would fail.
        EXPECT_LT(lightness[1], 0.3);
    }
    // 2 palettes x 2 brightnesses x 6 shots = 24. Each shot added to the list raises this by 4,
    // and each palette by 12.
    EXPECT_EQ(written, 24);
}

}  // namespace
