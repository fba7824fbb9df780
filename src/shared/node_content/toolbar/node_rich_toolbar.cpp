/*
 * Builds a formatting toolbar for one rich text controller and turns clicks into changes of its
 * document. The constructor lays out named controls once, and most clicks read the style of the
 * selection, work out an attribute change and pass it to formatSelection(), where null takes an
 * attribute away. The controller's changed signal then leads to refresh(), which reads that style
 * back and sets labels and highlights, so the buttons keep no formatting state of their own.
 * Menus, the link editor and the search panel are popovers built anew at each opening. The
 * functions at the end find and insert proposition embeds in a document.
 */
#include "shared/node_content/toolbar/node_rich_toolbar.h"

#include "lib/json/parse.h"
#include "lib/rich_text/attributes.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "lib/ui/field_text.h"
#include "lib/ui/flow_layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/pressable.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/node_content/toolbar/toolbar_controls.h"
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"
#include "shared/rich_content/toolbar/special_character_buttons.h"
#include "shared/solution_flow/proposition_embed.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace node_content {

namespace {

using Json = delta::Json;

// Every attribute "clear formatting" removes: the inline ones and the line ones.
constexpr std::array<const char *, 19> clearedKeys{
    "bold",        "italic", "underline", "strike",     "code",      "link",   "color",
    "background",  "script", "size",      "font",       "small",     "header", "align",
    "line-height", "list",   "indent",    "blockquote", "code-block"};

// The position in this list is what the line height menu hands back, so labels and values stay
// paired. The first entry must stay the null one: its label is the fallback when the text has no
// listed height, and its value takes the attribute away.
const std::vector<std::pair<QString, Json>> &lineHeights() {
    static const std::vector<std::pair<QString, Json>> items{
        {QStringLiteral("默认"), nullptr}, {QStringLiteral("1.0"), 1.0},
        {QStringLiteral("1.15"), 1.15},    {QStringLiteral("1.5"), 1.5},
        {QStringLiteral("2.0"), 2.0},
    };
    return items;
}

// The null entry comes first because refresh() shows its label whenever no level matches. The
// levels are integers and are compared as JSON with the stored attribute, so a stored 2 gives "标题
// 2".
const std::vector<std::pair<QString, Json>> &headers() {
    static const std::vector<std::pair<QString, Json>> items{
        {QStringLiteral("正文"), nullptr}, {QStringLiteral("标题 1"), 1},
        {QStringLiteral("标题 2"), 2},     {QStringLiteral("标题 3"), 3},
        {QStringLiteral("标题 4"), 4},     {QStringLiteral("标题 5"), 5},
        {QStringLiteral("标题 6"), 6},
    };
    return items;
}

// The colour menu lays these out eight to a row, so the order here is the order on screen: strong
// colours in the first row, mostly pale ones in the second. The text is written into the document
// exactly as it stands here.
const QStringList &swatchColors() {
    static const QStringList colors{
        QStringLiteral("#000000"), QStringLiteral("#e60000"), QStringLiteral("#ff9900"),
        QStringLiteral("#ffff00"), QStringLiteral("#008a00"), QStringLiteral("#0066cc"),
        QStringLiteral("#9933ff"), QStringLiteral("#ffffff"), QStringLiteral("#facccc"),
        QStringLiteral("#ffebcc"), QStringLiteral("#ffffcc"), QStringLiteral("#cce8cc"),
        QStringLiteral("#cce0f5"), QStringLiteral("#ebd6ff"), QStringLiteral("#888888"),
        QStringLiteral("#444444"),
    };
    return colors;
}

// An attribute counts as set with any value but null or false, which suits both flags such as bold
// and attributes that carry text such as link. A style that is not an object has nothing set.
bool isSet(const Json &style, const char *key) {
    if (!style.is_object())
        return false;
    const auto found = style.find(key);
    return found != style.end() && !found->is_null() && *found != false;
}

// Stricter than isSet(): the key must be there with this very value. It tells apart buttons that
// share one attribute, such as subscript and superscript, which are both "script".
bool holds(const Json &style, const char *key, const Json &value) {
    if (!style.is_object())
        return false;
    const auto found = style.find(key);
    return found != style.end() && delta::sameJson(*found, value);
}

// Text for comparing a stored attribute with a menu item's string, so that a size kept as the
// number 16 and one kept as "16" both match the item "16". Null, booleans, lists and objects give
// an empty string.
QString jsonText(const Json &value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Integers are tested before numbers in general, since is_number() accepts them too. As a
    // double, 1234567 would be written with six significant digits, as 1.23457e+06.
    if (value.is_number_integer())
        return QString::number(value.get<std::int64_t>());
    if (value.is_number())
        return QString::number(value.get<double>());
    return {};
}

// A vertical rule between groups.
class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent = nullptr)
        : QWidget(parent) {
        // The rule is one pixel wide at x = 9 / 2 = 4, which leaves four pixels free on either
        // side.
        setFixedSize(9, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // The theme is looked up at each paint, so a repaint after a theme change picks up the new
        // border colour.
        painter.fillRect(QRect(width() / 2, 0, 1, height()), ui::themeOf(this).border);
    }
};

// One colour of the colour menu.
class Swatch : public ui::Pressable {
public:
    Swatch(const QString &color, QWidget *parent)
        : ui::Pressable(parent)
        , color_(color) {
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
        // The colour is part of the object name, as in "swatch-#e60000", so that a single swatch
        // can be found by name.
        setObjectName(QStringLiteral("swatch-") + color);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ui::Theme &theme = ui::themeOf(this);
        painter.setPen(QPen(isHighlighted() ? theme.ring : theme.border, 1));
        painter.setBrush(QColor::fromString(color_));
        // The half-pixel inset puts the centre of the one-pixel pen on pixel centres. Drawn on the
        // bare rectangle, the antialiased outline would spread over two pixels and lose its outer
        // half at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }

private:
    QString color_;
};

// A text button that opens a menu: its current label and a chevron.
ui::Button *menuButton(const QString &label, QWidget *parent) {
    auto *button = new ui::Button(label, ui::ButtonVariant::ghost, parent);
    button->setButtonSize(ui::ButtonSize::small);
    return button;
}

ui::IconButton *iconButton(ui::IconKind icon, const QString &tooltip, QWidget *parent) {
    auto *button = new ui::IconButton(icon, ui::ButtonVariant::ghost, parent);
    button->setButtonSize(ui::ButtonSize::small);
    new ui::Tooltip(button, tooltip);
    return button;
}

// Selection is shown by the button's variant alone, not by a checked state. A control that is not
// a ui::Button is left as it is.
void setSelected(QWidget *control, bool selected) {
    if (auto *button = qobject_cast<ui::Button *>(control))
        button->setVariant(selected ? ui::ButtonVariant::primary : ui::ButtonVariant::ghost);
}

// A popover under the anchor holding a column of choices; choosing one closes it first.
void openChoices(QWidget *anchor, const QStringList &labels, const QString &current,
                 std::function<void(int index)> choose) {
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);
    auto *popover = new ui::Popover(anchor, panel);
    for (int index = 0; index < labels.size(); ++index) {
        // The current choice is recognised by its label, not by its index, so labels within one
        // menu need to differ. When no label equals the current one, nothing is highlighted.
        auto *item =
            new ui::Button(labels[index], labels[index] == current ? ui::ButtonVariant::secondary
                                                                   : ui::ButtonVariant::ghost);
        item->setButtonSize(ui::ButtonSize::small);
        // The popover is the context object, so the connection ends with it. The callback and the
        // index are copied because the click comes long after this function has returned.
        QObject::connect(item, &QAbstractButton::clicked, popover, [popover, choose, index] {
            popover->done();
            choose(index);
        });
        column->addWidget(item);
    }
    popover->open();
}

}  // namespace

// The second text of each pair is the value stored in the document, and refresh() looks it up
// again to find the label: "SimSun" shows as "宋体". "Clear" is no family but a marker that
// openFontMenu() turns into null.
NodeRichToolbarFontFamilies nodeRichToolbarFontFamilies() {
    return {
        {QStringLiteral("默认"), QStringLiteral("Clear")},
        {QStringLiteral("黑体（微软雅黑）"), QStringLiteral("Microsoft YaHei")},
        {QStringLiteral("宋体"), QStringLiteral("SimSun")},
        {QStringLiteral("楷体"), QStringLiteral("KaiTi")},
        {QStringLiteral("仿宋"), QStringLiteral("FangSong")},
        {QStringLiteral("等宽"), QStringLiteral("Consolas")},
    };
}

// The order matters: build() must have made the controls before watchPointer() can find them and
// before refresh() looks them up by name. Without a controller the bar is still built, but nothing
// is connected to it and refresh() returns at once.
NodeRichToolbar::NodeRichToolbar(rich_text::Controller *controller, NodeRichToolbarOptions options,
                                 QWidget *parent)
    : QWidget(parent)
    , controller_(controller)
    , options_(std::move(options)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    barHost_ = new QWidget(this);
    const int gap = options_.compactSpacing ? compactSpacing : spacing;
    bar_ = new ui::FlowLayout(barHost_, gap);
    bar_->setCentred(true);
    column->addWidget(barHost_);
    build();
    watchPointer(this);
    if (controller_)
        connect(controller_, &rich_text::Controller::changed, this, [this] {
            refresh();
            // An undo or a redo tells its change before it moves the step to the other stack.
            if (!historyRefreshQueued_) {
                // The direct refresh may read canUndo() and canRedo() too early, so a second one
                // runs when control is back in the event loop. The flag lets many changes in one
                // turn share a single queued refresh.
                historyRefreshQueued_ = true;
                QTimer::singleShot(0, this, [this] {
                    // Cleared before the refresh, so that a change arriving from then on can queue
                    // its own. With the toolbar as the timer's context, nothing runs once the
                    // toolbar is gone.
                    historyRefreshQueued_ = false;
                    refresh();
                });
            }
        });
    refresh();
}

// The name serves as object name and as lookup key for refresh() and the menus, so it must be
// unique, and renaming a control means changing those lookups as well. Adding a control also opens
// the group, which allows the next divider.
void NodeRichToolbar::addControl(const QString &name, QWidget *control) {
    control->setObjectName(name);
    names_.push_back(name);
    controls_.insert(name, control);
    bar_->addWidget(control);
    groupOpen_ = true;
}

// Closing the group here means that two calls in a row give one rule, and that a call before the
// first control gives none.
void NodeRichToolbar::addDivider() {
    // Only between groups that hold something.
    if (!groupOpen_)
        return;
    auto *divider = new Divider(barHost_);
    dividers_.push_back(divider);
    bar_->addWidget(divider);
    groupOpen_ = false;
}

// Meant to run once, from the constructor. refresh() looks up the controls of the first six groups
// without checking that they exist, so those must be created whatever the options say.
void NodeRichToolbar::build() {
    QWidget *host = barHost_;
    // The cast is unchecked: only widgets that are QAbstractButtons may be passed. The toolbar is
    // the context, so the actions may use its members.
    const auto click = [this](QWidget *control, auto action) {
        connect(static_cast<QAbstractButton *>(control), &QAbstractButton::clicked, this, action);
    };

    // 1: history, fonts, inline styles, colours.
    auto *undo = iconButton(ui::IconKind::undo, QStringLiteral("撤销"), host);
    addControl(QStringLiteral("undo"), undo);
    click(undo, [this] {
        if (controller_)
            controller_->undo();
    });
    auto *redo = iconButton(ui::IconKind::redo, QStringLiteral("重做"), host);
    addControl(QStringLiteral("redo"), redo);
    click(redo, [this] {
        if (controller_)
            controller_->redo();
    });
    // The label is only a starting value; refresh() replaces it with the name of the selection's
    // font.
    auto *font = menuButton(options_.fontDefaultLabel, host);
    new ui::Tooltip(font, QStringLiteral("字体"));
    addControl(QStringLiteral("font"), font);
    click(font, [this] { openFontMenu(); });
    auto *size = menuButton(options_.fontSizeDefaultLabel, host);
    new ui::Tooltip(size, QStringLiteral("字号"));
    addControl(QStringLiteral("size"), size);
    click(size, [this] { openSizeMenu(); });

    // One row of a button table. The control's name is separate from the attribute key because
    // several buttons can write the same key with different values; the tooltip is UTF-8 text and
    // is converted when the button is made.
    struct Toggle {
        const char *name;
        ui::IconKind icon;
        const char *tooltip;
        const char *key;
        Json value;
    };
    const Toggle inlineToggles[] = {
        {"bold", ui::IconKind::formatBold, "加粗", "bold", true},
        {"italic", ui::IconKind::formatItalic, "斜体", "italic", true},
        {"underline", ui::IconKind::formatUnderline, "下划线", "underline", true},
        {"strike", ui::IconKind::formatStrikethrough, "删除线", "strike", true},
        {"code", ui::IconKind::code, "行内代码", "code", true},
        {"subscript", ui::IconKind::subscript, "下标", "script", "sub"},
        {"superscript", ui::IconKind::superscript, "上标", "script", "super"},
        {"small", ui::IconKind::textSmall, "小字", "small", true},
    };
    for (const Toggle &toggle : inlineToggles) {
        auto *button = iconButton(toggle.icon, QString::fromUtf8(toggle.tooltip), host);
        addControl(QString::fromLatin1(toggle.name), button);
        // The value is copied into the handler because the table is local to build(). The key may
        // stay a bare pointer, since it points to a string literal.
        click(button, [this, key = toggle.key, value = toggle.value] { toggleInline(key, value); });
    }
    auto *color = iconButton(ui::IconKind::textColor, QStringLiteral("文字颜色"), host);
    addControl(QStringLiteral("color"), color);
    click(color, [this] { openColorMenu("color"); });
    auto *background = iconButton(ui::IconKind::backgroundColor, QStringLiteral("背景颜色"), host);
    addControl(QStringLiteral("background"), background);
    click(background, [this] { openColorMenu("background"); });
    auto *clear = iconButton(ui::IconKind::formatClear, QStringLiteral("清除格式"), host);
    addControl(QStringLiteral("clearFormat"), clear);
    click(clear, [this] { clearFormatting(); });
    addDivider();

    // 2: alignment; left is the default and writes none.
    const Toggle alignments[] = {
        {"alignLeft", ui::IconKind::alignLeft, "左对齐", "align", nullptr},
        {"alignCenter", ui::IconKind::alignCenter, "居中", "align", "center"},
        {"alignRight", ui::IconKind::alignRight, "右对齐", "align", "right"},
        {"alignJustify", ui::IconKind::alignJustify, "两端对齐", "align", "justify"},
    };
    for (const Toggle &toggle : alignments) {
        auto *button = iconButton(toggle.icon, QString::fromUtf8(toggle.tooltip), host);
        addControl(QString::fromLatin1(toggle.name), button);
        // For left the value is null, so a click takes "align" away instead of storing one, and
        // refresh() lights that button when the attribute is missing.
        click(button, [this, value = toggle.value] { toggleLine("align", value); });
    }
    addDivider();

    // 3: line height and header menus.
    auto *lineHeight = iconButton(ui::IconKind::lineHeight, QStringLiteral("行高"), host);
    addControl(QStringLiteral("lineHeight"), lineHeight);
    click(lineHeight, [this] { openLineHeightMenu(); });
    auto *header = menuButton(QStringLiteral("正文"), host);
    header->setIconKind(ui::IconKind::heading);
    new ui::Tooltip(header, QStringLiteral("标题样式"));
    addControl(QStringLiteral("header"), header);
    click(header, [this] { openHeaderMenu(); });
    addDivider();

    // 4: lists and code block.
    const Toggle lists[] = {
        {"orderedList", ui::IconKind::listNumbered, "有序列表", "list", "ordered"},
        {"bulletList", ui::IconKind::listBulleted, "无序列表", "list", "bullet"},
        {"checkList", ui::IconKind::listCheck, "任务列表", "list", "unchecked"},
        {"codeBlock", ui::IconKind::codeBlock, "代码块", "code-block", true},
    };
    for (const Toggle &toggle : lists) {
        auto *button = iconButton(toggle.icon, QString::fromUtf8(toggle.tooltip), host);
        addControl(QString::fromLatin1(toggle.name), button);
        click(button, [this, key = toggle.key, value = toggle.value] { toggleLine(key, value); });
    }
    addDivider();

    // 5: quote and indents.
    auto *quote = iconButton(ui::IconKind::formatQuote, QStringLiteral("引用"), host);
    addControl(QStringLiteral("blockquote"), quote);
    click(quote, [this] { toggleLine("blockquote", true); });
    auto *indent = iconButton(ui::IconKind::indentIncrease, QStringLiteral("增加缩进"), host);
    addControl(QStringLiteral("indentMore"), indent);
    click(indent, [this] { changeIndent(1); });
    auto *outdent = iconButton(ui::IconKind::indentDecrease, QStringLiteral("减少缩进"), host);
    addControl(QStringLiteral("indentLess"), outdent);
    click(outdent, [this] { changeIndent(-1); });
    addDivider();

    // 6: link and search.
    auto *link = iconButton(ui::IconKind::link, QStringLiteral("链接"), host);
    addControl(QStringLiteral("link"), link);
    click(link, [this] { openLinkEditor(); });
    auto *search = iconButton(ui::IconKind::search, QStringLiteral("搜索"), host);
    addControl(QStringLiteral("search"), search);
    click(search, [this] { openSearch(); });
    // Returning before the divider keeps a bar without insertions from ending in a rule. refresh()
    // asks for none of the controls made below, so they may be absent.
    if (!options_.insertButtons)
        return;
    addDivider();

    // 7: the system's insertions.
    auto *todo = new detail::MediaActionButton(
        ui::IconKind::checklist, QStringLiteral("待办"),
        [this] {
            // The dialog is a coroutine. Nothing is left to do when it ends, hence the empty
            // continuation; the dialog is given the controller to work on.
            if (controller_)
                QCoro::connect(rich_content::showTodoInputDialog(this, controller_), this, [] {});
        },
        options_.compactInsertButtons, host);
    // Compact, the button shows its label as its tooltip.
    if (!options_.compactInsertButtons)
        new ui::Tooltip(todo, QStringLiteral("插入待办"));
    addControl(QStringLiteral("todo"), todo);

    // The two layouts use different widget types. The labelled one wraps its real button, so size
    // and tooltip go to button() and not to the wrapper.
    QWidget *formula = nullptr;
    if (options_.compactInsertButtons) {
        formula = new detail::FormulaIconButton(controller_, host);
    } else {
        auto *labelled = new math_input::MathToolbarButton(controller_, host);
        labelled->button()->setButtonSize(ui::ButtonSize::small);
        new ui::Tooltip(labelled->button(), QStringLiteral("插入公式"));
        formula = labelled;
    }
    addControl(QStringLiteral("formula"), formula);

    auto *symbol = new rich_content::QuillSpecialCharacterPortalButton(
        controller_,
        {.label = QStringLiteral("符号"),
         .iconOnly = options_.compactInsertButtons,
         .tooltip = QStringLiteral("插入符号"),
         .onDismissed = options_.onSymbolPanelDismissed},
        host);
    if (!options_.compactInsertButtons)
        new ui::Tooltip(symbol, QStringLiteral("插入符号"));
    addControl(QStringLiteral("symbol"), symbol);

    // The image and video buttons are there even when no callback was given; the callback is
    // tested at the click, and without one the click does nothing.
    auto *image = new detail::MediaActionButton(
        ui::IconKind::image, QStringLiteral("插入图片"),
        [this] {
            if (options_.onInsertImage)
                options_.onInsertImage(controller_);
        },
        options_.compactMediaButtons, host);
    addControl(QStringLiteral("image"), image);
    auto *video = new detail::MediaActionButton(
        ui::IconKind::video, QStringLiteral("插入视频"),
        [this] {
            if (options_.onInsertVideo)
                options_.onInsertVideo(controller_);
        },
        options_.compactMediaButtons, host);
    addControl(QStringLiteral("video"), video);
    if (!options_.compactMediaButtons) {
        new ui::Tooltip(image, QStringLiteral("插入图片"));
        new ui::Tooltip(video, QStringLiteral("插入视频"));
    }
    // Unlike image and video, this button exists only when there is a callback for it.
    if (options_.onOpenSolutionFlow) {
        auto *flow = new detail::MediaActionButton(
            ui::IconKind::sparkle, QStringLiteral("逻辑脉络"),
            [this] {
                if (options_.onOpenSolutionFlow)
                    options_.onOpenSolutionFlow();
            },
            options_.compactMediaButtons, host);
        if (!options_.compactMediaButtons)
            new ui::Tooltip(flow, QStringLiteral("逻辑脉络"));
        addControl(QStringLiteral("solutionFlow"), flow);
    }
    if (!options_.propositions.isEmpty()) {
        auto *toggle = new detail::PropositionToggleButton(
            propositionDrawerOpen_, [this] { togglePropositionDrawer(); }, host);
        addControl(QStringLiteral("propositions"), toggle);
    }
}

// Covers the widget and, since findChildren() searches recursively, everything below it. Qt keeps
// a filter object only once per watched object, so overlapping calls do not make an event arrive
// twice.
void NodeRichToolbar::watchPointer(QWidget *widget) {
    widget->installEventFilter(this);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->installEventFilter(this);
}

// Only observes: the result comes from the base class, which lets the event through, so the
// buttons still get their presses.
bool NodeRichToolbar::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress && options_.onToolbarPointerDown) {
        // A press nobody takes passes on to the parents: it counts once.
        const quint64 at = static_cast<QInputEvent *>(event)->timestamp();
        // The same press reaches each watched parent with the same timestamp: one at 5000 on a
        // divider may come again for the bar's host and for the toolbar, and only the first calls
        // back. Events with timestamp 0 carry no time to compare, so each of them counts.
        if (at == 0 || at != lastPressTimestamp_) {
            lastPressTimestamp_ = at;
            options_.onToolbarPointerDown();
        }
    }
    // Controls made later (the drawer's chips) are watched too.
    if (event->type() == QEvent::ChildAdded) {
        // The child may still be inside its constructor, so it can be treated as a QWidget at
        // most, and only after isWidgetType() has said so. Children it gains later are reported
        // through the filter installed on it here.
        auto *added = static_cast<QChildEvent *>(event)->child();
        if (added->isWidgetType())
            watchPointer(static_cast<QWidget *>(added));
    }
    return QWidget::eventFilter(watched, event);
}

// Reached from the propositions button, which build() makes only when there are propositions; the
// cast relies on that control being there. The drawer is deleted on closing and built anew on
// opening, so it keeps nothing in between.
void NodeRichToolbar::togglePropositionDrawer() {
    propositionDrawerOpen_ = !propositionDrawerOpen_;
    static_cast<detail::PropositionToggleButton *>(control(QStringLiteral("propositions")))
        ->setOpen(propositionDrawerOpen_);
    if (!propositionDrawerOpen_) {
        delete drawer_.data();
        return;
    }
    auto *frame = new QWidget(this);
    auto *margins = new QVBoxLayout(frame);
    margins->setContentsMargins(8, 4, 8, 8);
    auto *drawer = new detail::PropositionDrawer(controller_, options_.propositions, frame);
    drawer->setObjectName(QStringLiteral("propositionDrawer"));
    margins->addWidget(drawer);
    static_cast<QVBoxLayout *>(layout())->addWidget(frame);
    // The frame is remembered, not the drawer inside it. Deleting the frame takes the drawer
    // along, and refresh() finds the drawer by searching the frame.
    drawer_ = frame;
    frame->show();
}

// Goes one way, from the controller to the buttons. It must not change the document, because it
// runs on the controller's changed signal and would set itself off again.
void NodeRichToolbar::refresh() {
    if (!controller_)
        return;
    const Json style = controller_->selectionStyle();
    control(QStringLiteral("undo"))->setEnabled(controller_->canUndo());
    control(QStringLiteral("redo"))->setEnabled(controller_->canRedo());

    // The default label stays when the selection has no font or one that is not among the options.
    // The menu highlights by this label, so it must equal an entry's label for that entry to be
    // marked.
    QString fontLabel = options_.fontDefaultLabel;
    if (style.is_object() && style.contains("font"))
        for (const auto &[label, family] : options_.fontFamilies)
            if (jsonText(style.at("font")) == family)
                fontLabel = label;
    static_cast<ui::Button *>(control(QStringLiteral("font")))->setText(fontLabel);
    // Sizes are compared as text, so the stored attribute may be a number or a string. A size that
    // is not listed shows the default label.
    QString sizeLabel = options_.fontSizeDefaultLabel;
    if (style.is_object() && style.contains("size") && !style.at("size").is_null())
        for (const auto &[label, value] : options_.fontSizeItems)
            if (jsonText(style.at("size")) == value)
                sizeLabel = label;
    static_cast<ui::Button *>(control(QStringLiteral("size")))->setText(sizeLabel);
    QString headerLabel = headers().front().first;
    for (const auto &[label, value] : headers())
        if (!value.is_null() && holds(style, "header", value))
            headerLabel = label;
    static_cast<ui::Button *>(control(QStringLiteral("header")))->setText(headerLabel);

    // For these keys the control's name equals the attribute key, so one list serves both.
    // Subscript and superscript share "script" and need the exact comparison below.
    for (const char *key : {"bold", "italic", "underline", "strike", "code", "small"})
        setSelected(control(QString::fromLatin1(key)), isSet(style, key));
    setSelected(control(QStringLiteral("subscript")), holds(style, "script", "sub"));
    setSelected(control(QStringLiteral("superscript")), holds(style, "script", "super"));
    setSelected(control(QStringLiteral("alignLeft")), !isSet(style, "align"));
    setSelected(control(QStringLiteral("alignCenter")), holds(style, "align", "center"));
    setSelected(control(QStringLiteral("alignRight")), holds(style, "align", "right"));
    setSelected(control(QStringLiteral("alignJustify")), holds(style, "align", "justify"));
    setSelected(control(QStringLiteral("orderedList")), holds(style, "list", "ordered"));
    setSelected(control(QStringLiteral("bulletList")), holds(style, "list", "bullet"));
    setSelected(control(QStringLiteral("checkList")),
                holds(style, "list", "unchecked") || holds(style, "list", "checked"));
    setSelected(control(QStringLiteral("codeBlock")), isSet(style, "code-block"));
    setSelected(control(QStringLiteral("blockquote")), isSet(style, "blockquote"));
    setSelected(control(QStringLiteral("link")), isSet(style, "link"));
    // The drawer exists only while it is open, so both the frame and the drawer in it are checked.
    // Refreshing it here lets it follow changes of the document.
    if (auto *drawer = drawer_ ? drawer_->findChild<detail::PropositionDrawer *>() : nullptr)
        drawer->refresh();
}

// The common way for menus and toggles to change attributes. Without a valid selection nothing
// happens. A selection from 5 to 9 becomes start 5 and length 4, and a bare caret gives length 0.
// The change is marked as the user's.
void NodeRichToolbar::formatSelection(const Json &attributes) {
    if (!controller_ || !controller_->selection().isValid())
        return;
    const rich_text::TextSelection selection = controller_->selection();
    controller_->format(selection.start(), selection.end() - selection.start(), attributes,
                        rich_text::ChangeOrigin::user);
}

// On means that the selection holds exactly this value. With "script" at "super", a click on
// subscript finds "sub" missing and writes it over "super"; a second click finds it and writes
// null, which removes it.
void NodeRichToolbar::toggleInline(const char *key, const Json &value) {
    if (!controller_)
        return;
    const bool on = holds(controller_->selectionStyle(), key, value);
    formatSelection(Json{{key, on ? Json(nullptr) : value}});
}

// Like toggleInline(), with two special cases. A null value is never on, so it always clears the
// key. For the check list, a ticked line counts as on too, so a click removes the list instead of
// resetting the tick to "unchecked".
void NodeRichToolbar::toggleLine(const char *key, const Json &value) {
    if (!controller_)
        return;
    const Json style = controller_->selectionStyle();
    // A check list is on with either mark.
    const bool on = value.is_null() ? false
                    : std::string_view(key) == "list" && value == "unchecked"
                        ? holds(style, key, "unchecked") || holds(style, key, "checked")
                        : holds(style, key, value);
    formatSelection(Json{{key, on ? Json(nullptr) : value}});
}

// Steps from the indent reported for the selection, with a missing or non-integer one taken as 0,
// and writes one result over the whole selection, whatever each line had before.
void NodeRichToolbar::changeIndent(int step) {
    if (!controller_)
        return;
    const Json style = controller_->selectionStyle();
    int indent = 0;
    if (style.is_object() && style.contains("indent") && style.at("indent").is_number_integer())
        indent = style.at("indent").get<int>();
    // Never below zero: with no indent, a step of -1 gives max(0, -1) = 0, which equals the old
    // value, so the document is not touched and no empty change is made.
    const int next = std::max(0, indent + step);
    if (next == indent)
        return;
    // Zero is stored as no attribute: going from 1 to 0 writes null, while going from 0 to 1
    // writes 1.
    formatSelection(Json{{"indent", next == 0 ? Json(nullptr) : Json(next)}});
}

// Sends one change in which each listed key is null, whether or not the text has it. An attribute
// missing from clearedKeys survives, so a new formatting button needs its key added there.
void NodeRichToolbar::clearFormatting() {
    Json cleared = Json::object();
    for (const char *key : clearedKeys)
        cleared[key] = nullptr;
    formatSelection(cleared);
}

// The labels are listed in the order of fontFamilies, so the chosen index leads straight back to
// the pair. The options are read again at the click and must keep that order while the menu is
// open.
void NodeRichToolbar::openFontMenu() {
    QStringList labels;
    for (const auto &[label, family] : options_.fontFamilies)
        labels.push_back(label);
    auto *button = static_cast<ui::Button *>(control(QStringLiteral("font")));
    openChoices(button, labels, button->text(), [this](int index) {
        const QString family = options_.fontFamilies[std::size_t(index)].second;
        formatSelection(
            Json{{"font", family == u"Clear" ? Json(nullptr) : Json(family.toStdString())}});
    });
}

// The item's text goes through quillFontSizeAttribute() before it is stored. refresh() compares
// the stored form with the item's text again, so the two must read the same for the label to be
// found.
void NodeRichToolbar::openSizeMenu() {
    QStringList labels;
    for (const auto &[label, value] : options_.fontSizeItems)
        labels.push_back(label);
    auto *button = static_cast<ui::Button *>(control(QStringLiteral("size")));
    openChoices(button, labels, button->text(), [this](int index) {
        formatSelection(Json{{"size", rich_content::quillFontSizeAttribute(
                                          options_.fontSizeItems[std::size_t(index)].second)}});
    });
}

// This button shows only an icon, so the current entry is worked out from the style here and not
// read from the button's label. Without a controller the style is null, no height matches and the
// first entry is marked.
void NodeRichToolbar::openLineHeightMenu() {
    QStringList labels;
    QString current = lineHeights().front().first;
    const Json style = controller_ ? controller_->selectionStyle() : Json();
    for (const auto &[label, value] : lineHeights()) {
        labels.push_back(label);
        if (!value.is_null() && holds(style, "line-height", value))
            current = label;
    }
    openChoices(control(QStringLiteral("lineHeight")), labels, current, [this](int index) {
        formatSelection(Json{{"line-height", lineHeights()[std::size_t(index)].second}});
    });
}

void NodeRichToolbar::openHeaderMenu() {
    QStringList labels;
    for (const auto &[label, value] : headers())
        labels.push_back(label);
    auto *button = static_cast<ui::Button *>(control(QStringLiteral("header")));
    openChoices(button, labels, button->text(), [this](int index) {
        formatSelection(Json{{"header", headers()[std::size_t(index)].second}});
    });
}

// The key names both the attribute to write and the control to open under, so the "color" and
// "background" buttons must keep those names.
void NodeRichToolbar::openColorMenu(const char *key) {
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("colorMenu"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    auto *grid = new QGridLayout;
    grid->setSpacing(4);
    column->addLayout(grid);
    auto *popover = new ui::Popover(control(QString::fromLatin1(key)), panel);
    // Copied into a string because the handlers run after this call has returned, when the
    // caller's pointer need not be valid any more.
    const std::string attribute = key;
    for (int index = 0; index < swatchColors().size(); ++index) {
        const QString color = swatchColors()[index];
        auto *swatch = new Swatch(color, panel);
        // Eight to a row: index 9 goes to row 1, column 1.
        grid->addWidget(swatch, index / 8, index % 8);
        connect(swatch, &QAbstractButton::clicked, popover, [this, popover, attribute, color] {
            popover->done();
            formatSelection(Json{{attribute, color.toStdString()}});
        });
    }
    auto *none = new ui::Button(QStringLiteral("清除颜色"), ui::ButtonVariant::ghost, panel);
    none->setButtonSize(ui::ButtonSize::small);
    connect(none, &QAbstractButton::clicked, popover, [this, popover, attribute] {
        popover->done();
        formatSelection(Json{{attribute, nullptr}});
    });
    column->addWidget(none);
    popover->open();
}

// The style is read once, at opening, for the text shown and for whether a remove button is
// offered. The selection is read again on confirming, so the link goes to what is selected then.
void NodeRichToolbar::openLinkEditor() {
    if (!controller_)
        return;
    const Json style = controller_->selectionStyle();
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("linkEditor"));
    panel->setMinimumWidth(280);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 8, 8, 8);
    auto *field = new ui::TextField(QStringLiteral("链接地址"), panel);
    field->setPlaceholder(QStringLiteral("https://"));
    // The link kept in the text: the field holds its start, the link stays whole until edited.
    ui::showKeptText(field->lineEdit(),
                     isSet(style, "link") ? jsonText(style.at("link")) : QString());
    column->addWidget(field);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    column->addLayout(actions);
    auto *popover = new ui::Popover(control(QStringLiteral("link")), panel);
    if (isSet(style, "link")) {
        auto *remove = new ui::Button(QStringLiteral("移除链接"), ui::ButtonVariant::ghost, panel);
        remove->setButtonSize(ui::ButtonSize::small);
        connect(remove, &QAbstractButton::clicked, popover, [this, popover] {
            popover->done();
            formatSelection(Json{{"link", nullptr}});
        });
        actions->addWidget(remove);
    }
    auto *confirm = new ui::Button(QStringLiteral("确定"), ui::ButtonVariant::primary, panel);
    confirm->setButtonSize(ui::ButtonSize::small);
    // Shared by the confirm button and the field's submit signal. The address is read before
    // done(), because the field belongs to the panel that done() closes.
    const auto apply = [this, popover, field] {
        const QString url = ui::fieldValue(field->lineEdit()).trimmed();
        popover->done();
        // An empty or blank address changes nothing, so clearing the field does not remove a link;
        // the remove button does that. Controller and selection are checked again because they may
        // have changed while the popover was open.
        if (url.isEmpty() || !controller_ || !controller_->selection().isValid())
            return;
        const rich_text::TextSelection selection = controller_->selection();
        if (!selection.isCollapsed()) {
            formatSelection(Json{{"link", url.toStdString()}});
            return;
        }
        // Nothing selected: the address itself becomes the linked text.
        const qsizetype at = selection.start();
        // The address is inserted with itself as its link, replacing nothing, and the caret lands
        // behind it: a 20-character address inserted at 10 leaves the caret at 30.
        controller_->replace(at, 0, delta::Delta().insert(url, Json{{"link", url.toStdString()}}),
                             rich_text::TextSelection::collapsed(at + url.size()),
                             rich_text::ChangeOrigin::user);
    };
    connect(confirm, &QAbstractButton::clicked, popover, apply);
    connect(field, &ui::TextField::submitted, popover, apply);
    actions->addWidget(confirm);
    popover->open();
}

// Searching is the editor's work, not the controller's, so the editor is looked up by its
// controller. If several in the window show it, the last one found is used; if none does, no panel
// opens. The guarded pointer turns null when the editor is destroyed while the panel is open, so
// each handler tests it.
void NodeRichToolbar::openSearch() {
    // The editor that shows this controller, in this window.
    QPointer<rich_text::Editor> editor;
    for (rich_text::Editor *candidate : window()->findChildren<rich_text::Editor *>())
        if (candidate->controller() == controller_)
            editor = candidate;
    if (!editor)
        return;
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("searchPanel"));
    panel->setMinimumWidth(300);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 8, 8, 8);
    auto *field = new ui::TextField(QStringLiteral("搜索"), panel);
    column->addWidget(field);
    auto *row = new QHBoxLayout;
    auto *count = new ui::ToneLabel(QString(), ui::LabelTone::muted, panel);
    count->setObjectName(QStringLiteral("searchCount"));
    row->addWidget(count, 1);
    auto *previous = new ui::Button(QStringLiteral("上一个"), ui::ButtonVariant::ghost, panel);
    previous->setButtonSize(ui::ButtonSize::small);
    auto *next = new ui::Button(QStringLiteral("下一个"), ui::ButtonVariant::ghost, panel);
    next->setButtonSize(ui::ButtonSize::small);
    row->addWidget(previous);
    row->addWidget(next);
    column->addLayout(row);
    // The index counts from zero and is shown from one: index 0 of 5 matches reads "1 / 5". A
    // total of zero is handled first, as there is no position to show.
    const auto showCount = [editor, count] {
        if (!editor)
            return;
        const int total = editor->searchMatchCount();
        count->setText(
            total == 0
                ? QStringLiteral("无结果")
                : QStringLiteral("%1 / %2").arg(editor->searchCurrentIndex() + 1).arg(total));
    };
    // An emptied field ends the search instead of looking for an empty text. The count is read
    // after the editor has been updated, or it would show the previous result.
    connect(field, &ui::TextField::textChanged, panel, [editor, showCount](const QString &text) {
        if (!editor)
            return;
        if (text.isEmpty())
            editor->clearSearch();
        else
            editor->search(text);
        showCount();
    });
    connect(previous, &QAbstractButton::clicked, panel, [editor, showCount] {
        if (editor)
            editor->searchPrevious();
        showCount();
    });
    connect(next, &QAbstractButton::clicked, panel, [editor, showCount] {
        if (editor)
            editor->searchNext();
        showCount();
    });
    auto *popover = new ui::Popover(control(QStringLiteral("search")), panel);
    // Connected with the toolbar as context, not the panel, so that the search is cleared when the
    // popover finishes even though the panel goes with it.
    connect(popover, &ui::Overlay::finished, this, [editor] {
        if (editor)
            editor->clearSearch();
    });
    popover->open();
}

namespace detail {

// Walks the document's operations and gathers the ids of the proposition embeds, whose data may be
// an object or JSON text of one. Embeds of other types, unreadable text and items without an id
// are passed over, and an id used twice appears once.
QSet<QString> _getInsertedPropositionIds(const rich_text::Controller &controller) {
    QSet<QString> ids;
    for (const delta::Op &op : controller.document().ops()) {
        if (!op.isEmbed())
            continue;
        const Json &embed = op.embed.get();
        const auto found = embed.find(solution_flow::PropositionBlockEmbed::type);
        if (found == embed.end())
            continue;
        // Works on a copy, because data stored as text is replaced by its parsed form and the
        // document must stay as it is.
        Json value = *found;
        if (value.is_string()) {
            std::optional<Json> parsed = json::parseOrNone(value.get_ref<const std::string &>());
            if (!parsed)
                continue;
            value = std::move(*parsed);
        }
        if (!value.is_object())
            continue;
        const auto id = value.find("id");
        if (id == value.end() || id->is_null())
            continue;
        // Ids that are not strings are taken as their JSON text, so the number 7 and the string
        // "7" give the same entry.
        const QString text = id->is_string() ? jsonText(*id) : QString::fromStdString(id->dump());
        ids.insert(text);
    }
    return ids;
}

// Replaces the selection with the proposition's embed and puts a space behind it. A selection with
// a negative end counts as none, and the embed then goes to the end of the text.
void _insertPropositionAtSelection(rich_text::Controller &controller,
                                   const protocol::SolutionProposition &proposition) {
    // Stops one short of the length so that the document's last character, its closing line break,
    // is not replaced and stays behind the embed. An empty length gives 0, not -1.
    const qsizetype last = std::max<qsizetype>(0, controller.length() - 1);
    const rich_text::TextSelection selection = controller.selection();
    qsizetype start = last;
    qsizetype length = 0;
    if (selection.base >= 0 && selection.extent >= 0) {
        start = selection.start();
        length = selection.end() - selection.start();
    }
    // Keeps a selection that reaches too far inside the text. With length 10, last is 9: a
    // selection from 8 to 10 keeps start 8 and is cut to length 1. Start must be clamped first,
    // since the limit for the length depends on it.
    start = std::clamp<qsizetype>(start, 0, last);
    length = std::clamp<qsizetype>(length, 0, last - start);
    controller.replace(start, length,
                       delta::Delta().insertEmbed(
                           solution_flow::PropositionBlockEmbed::fromProposition(proposition)),
                       rich_text::TextSelection::collapsed(start + 1),
                       rich_text::ChangeOrigin::user);
    // An embed takes up one position, so the caret is expected at start + 1. It is read back from
    // the controller because the replacement may have left it elsewhere; the computed place serves
    // only when there is no caret.
    qsizetype caret = controller.selection().extent;
    if (caret < 0)
        caret = start + 1;
    // The space gives the caret a place in plain text after the embed, where typing can go on.
    controller.replaceText(caret, 0, QStringLiteral(" "),
                           rich_text::TextSelection::collapsed(caret + 1),
                           rich_text::ChangeOrigin::user);
}

}  // namespace detail

}  // namespace node_content
