/*
 * Provides the widgets that show a node's content: a row of buttons to choose among its problems,
 * a read-only rich text view, and a builder that turns node references embedded in such text into
 * clickable chips. The view parses its content string into a delta, puts a controller over that
 * and an editor over the controller, and shows a label instead when a step fails. The builder
 * reads each reference's payload, looks the node up in the index and hands it to a callback on a
 * click. The view takes its widgets down before the controller they work on.
 */
#include "features/presentation/presentation_content_views.h"

#include "lib/delta/delta.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/badge.h"
#include "lib/ui/buttons.h"
#include "lib/ui/flow_layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/rich_content/media_embed_builders.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "widgets/platform/app_video_player.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <exception>

namespace presentation::detail {

namespace {

// The standard image builder and the video builder: what every read-only view of stored
// content starts with.
rich_text::EmbedBuilders standardMediaBuilders() {
    return rich_content::getEmbedBuilder(std::nullopt, {});
}

// A chip of a node reference: a live widget over the line the layout reserves for it.
class NodeChipView : public rich_text::EmbedView {
public:
    explicit NodeChipView(QWidget *widget)
        : widget_(widget) {}
    // The view owns the widget, but a Qt parent may delete it first; the QPointer is null then and
    // this does nothing.
    ~NodeChipView() override { delete widget_.data(); }
    QSizeF size(qreal lineWidth) override {
        // Claims the whole line, so no text runs beside the chip. The height is 0 once the widget
        // is gone.
        return {lineWidth, qreal(widget_ ? widget_->sizeHint().height() + 4 : 0)};
    }
    QWidget *widget() override { return widget_; }

private:
    QPointer<QWidget> widget_;
};

// A node's chip: its title on one line, cut with "…" where the chip is narrower than the title,
// which the tooltip then shows whole.
class NodeChipButton : public ui::Button {
public:
    static constexpr int maximumWidth = 360;

    explicit NodeChipButton(const QString &title)
        : ui::Button(title, ui::ButtonVariant::secondary)
        , title_(title) {
        setObjectName(QStringLiteral("presentationNodeChip"));
        setMaximumWidth(maximumWidth);
    }

    // As wide as the whole title asks, though it may be given less.
    QSize sizeHint() const override {
        // The button's own hint measures the text now shown, which may be cut, so that text's
        // advance is swapped for the title's. With a hint of 110 for a text 80 wide and a title
        // 200 wide, the answer is 230. Without the swap a cut chip would ask only for its cut
        // width and not grow back.
        const QSize shown = ui::Button::sizeHint();
        return {shown.width() + advance(title_) - advance(text()), shown.height()};
    }
    QSize minimumSizeHint() const override {
        // Room for the ellipsis alone, which lets a layout squeeze the chip below its title's
        // width.
        const QSize shown = ui::Button::sizeHint();
        return {shown.width() + advance(ellipsis()) - advance(text()), shown.height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        ui::Button::resizeEvent(event);
        // The hint less the text's advance is the space around the label. At a width of 150, with
        // a hint of 110 for a text 80 wide, 30 go to the surroundings and 120 are left for the
        // title.
        const int room = width() - (ui::Button::sizeHint().width() - advance(text()));
        const QString shown = ui::elidedLine(labelMetrics(), title_, room);
        // Both hints cancel out the advance of the shown text, so changing it here does not make
        // the chip ask for another size.
        if (shown != text())
            setText(shown);
        const bool cut = shown != title_;
        // The tooltip exists only while the title is cut. Deleting it clears the QPointer, so a
        // later cut attaches a new one.
        if (cut && !tooltip_)
            tooltip_ = ui::Tooltip::attach(this, title_);
        else if (!cut && tooltip_)
            delete tooltip_.data();
    }

private:
    static QString ellipsis() { return QStringLiteral("…"); }
    // The face the button paints its label in.
    QFontMetrics labelMetrics() const {
        // The hints and the cut are all measured with this face; if it differs from the painted
        // one, titles are cut too early or too late.
        QFont face = font();
        face.setPixelSize(14);
        face.setBold(true);
        return QFontMetrics(face);
    }
    int advance(const QString &text) const { return labelMetrics().horizontalAdvance(text); }

    QString title_;
    QPointer<ui::Tooltip> tooltip_;
};

// The stretch keeps the chip at the left at its own width instead of across the line. The layout
// makes the chip a child of the row, so whoever deletes the row, which has no parent yet, deletes
// both.
QWidget *chipRow(QWidget *chip) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(chip);
    layout->addStretch(1);
    return row;
}

}  // namespace

// ---- ProblemTabs

ProblemTabs::ProblemTabs(const protocol::ServerNode &node, int selectedIndex,
                         std::function<void(int)> onSelected, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("presentationProblemTabs"));
    // With one problem or none there is nothing to choose: the widget hides and buttons_ stays
    // empty.
    if (node.problems.size() <= 1) {
        hide();
        return;
    }
    auto *flow = new ui::FlowLayout(this, ui::space::sm);
    flow->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < node.problems.size(); ++i) {
        const auto &problem = node.problems.at(i);
        // A null problem still gets a button, labelled by its position, so button i stands for
        // problem i. The highlight is set here from selectedIndex; a click only reports its index.
        auto *button = new ui::Button(
            problem ? labelFor(*problem, i) : labelFor(protocol::Problem{}, i),
            i == selectedIndex ? ui::ButtonVariant::primary : ui::ButtonVariant::outline, this);
        button->setButtonSize(ui::ButtonSize::small);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &ui::Button::clicked, this, [onSelected, i] {
            if (onSelected)
                onSelected(i);
        });
        flow->addWidget(button);
        buttons_.append(button);
    }
}

// The index counts from zero, so an unnamed first problem reads "题目 1". Trimming serves the test
// for blank names only; a name is returned with its spaces.
QString ProblemTabs::labelFor(const protocol::Problem &problem, int index) {
    if (problem.name && !problem.name->trimmed().isEmpty())
        return *problem.name;
    return QStringLiteral("题目 ") + QString::number(index + 1);
}

// ---- PresentationQuillView

PresentationQuillView::PresentationQuillView(const QString &content,
                                             rich_text::EmbedBuilders extraBuilders,
                                             QWidget *parent)
    : QWidget(parent)
    , content_(content)
    , extraBuilders_(std::move(extraBuilders))
    , layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("presentationQuillView"));
    layout_->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// The widget has to go first: the editor works on the controller through a raw pointer, and
// QWidget would delete its children only after the members, controller included, were destroyed.
PresentationQuillView::~PresentationQuillView() {
    delete shown_.data();
    if (controller_)
        controller_->dispose();
}

void PresentationQuillView::setContent(const QString &content) {
    if (content == content_)
        return;
    content_ = content;
    rebuild();
}

// Tells failure by the type of the widget shown: both failure paths put up a label, success a
// context menu region, for which this is empty.
QString PresentationQuillView::failureText() const {
    const auto *label = qobject_cast<const QLabel *>(shown_.data());
    return label ? label->text() : QString();
}

// Starts from nothing each time, in the destructor's order, and leaves exactly one widget in the
// layout.
void PresentationQuillView::rebuild() {
    delete shown_.data();
    editor_ = nullptr;
    if (controller_)
        controller_->dispose();
    controller_.reset();

    const auto document =
        delta::Delta::tryFromJsonText(content_.toStdString(), delta::Delta::Shapes::listOnly);
    // Text that does not parse gives an empty result, not an exception, so it is handled apart
    // from the catch below. No controller or editor exists after this.
    if (!document) {
        shown_ = new ui::ToneLabel(QStringLiteral("内容解析失败"), ui::LabelTone::muted, this);
        layout_->addWidget(shown_);
        return;
    }
    try {
        controller_ = std::make_unique<rich_text::Controller>(*document);
        controller_->setReadOnly(true);
        rich_text::EditorConfig config;
        rich_content::applyQuillEditorWiring(
            config, rich_content::buildReadonlyCopyFixQuillEditorWiring(),
            rich_content::composeEmbedBuilders(standardMediaBuilders(), extraBuilders_));
        config.embedSearch = false;
        config.namedSizes = {{QStringLiteral("small"), 12},
                             {QStringLiteral("large"), 24},
                             {QStringLiteral("huge"), 36}};
        editor_ = new rich_text::Editor(controller_.get(), std::move(config));
        editor_->setFocusPolicy(Qt::NoFocus);
        // The focus policy is not inherited by child widgets, so the inner text edit needs its
        // own.
        editor_->textEdit()->setFocusPolicy(Qt::NoFocus);
        // In a QTextEdit the pointer is over the viewport, so the cursor is set there.
        editor_->textEdit()->viewport()->setCursor(Qt::IBeamCursor);
        rich_content::fitEditorToDocument(editor_, 24);
        shown_ = new rich_content::QuillContextMenuRegion(editor_, this);
    } catch (const std::exception &error) {
        // The editor was created without a parent and is freed here. If the controller's
        // constructor threw, editor_ is still null from above and the delete does nothing.
        delete editor_;
        editor_ = nullptr;
        shown_ =
            new ui::ToneLabel(QStringLiteral("内容解析失败: ") + QString::fromUtf8(error.what()),
                              ui::LabelTone::muted, this);
    }
    layout_->addWidget(shown_);
}

// ---- PresentationNodesEmbedBuilder

PresentationNodesEmbedBuilder::PresentationNodesEmbedBuilder(presentation_state::IndexPtr index,
                                                             NodeTapped onNodeTapped)
    : index_(std::move(index))
    , onNodeTapped_(std::move(onNodeTapped)) {}

// Yields one of four cases: unreadable, a label without an id, an id whose node the index does not
// have (node stays null), or a full match.
PresentationNodesEmbedBuilder::Chip
PresentationNodesEmbedBuilder::resolve(const rich_text::EmbedValue &value) const {
    Chip chip;
    nlohmann::ordered_json payload;
    if (value.data.is_string()) {
        // The payload may be JSON inside a string. With exceptions off, bad text gives a discarded
        // value, which is not an object and so ends at the return below.
        payload = nlohmann::ordered_json::parse(value.data.get<std::string>(), nullptr, false);
    } else {
        payload = value.data;
    }
    if (!payload.is_object())
        return chip;
    chip.readable = true;
    const auto title = payload.find("title");
    // A title that is absent or not a string, such as a number, falls back to the generic label.
    chip.label = title != payload.end() && title->is_string()
                     ? QString::fromStdString(title->get<std::string>())
                     : QStringLiteral("节点");
    const auto id = payload.find("id");
    if (id != payload.end() && id->is_string())
        chip.id = QString::fromStdString(id->get<std::string>());
    if (!chip.id.isEmpty() && index_) {
        const QUuid key(chip.id.toLower());
        chip.node = index_->nodeMap().value(key);
    }
    return chip;
}

// A payload titled "A" gives "[A]"; an unreadable one gives the same text as one without a title.
QString PresentationNodesEmbedBuilder::toPlainText(const rich_text::EmbedValue &value) const {
    const Chip chip = resolve(value);
    return chip.readable ? QStringLiteral("[") + chip.label + QStringLiteral("]")
                         : QStringLiteral("[节点]");
}

std::unique_ptr<rich_text::EmbedView>
PresentationNodesEmbedBuilder::build(const rich_text::EmbedContext &context) const {
    const Chip chip = resolve(context.node->value());
    QWidget *shown = nullptr;
    if (!chip.readable) {
        shown = new ui::ToneLabel(QStringLiteral("[节点]"), ui::LabelTone::muted);
    } else if (chip.id.isEmpty()) {
        shown = new ui::Badge(chip.label, ui::BadgeVariant::secondary);
    } else {
        auto *button = new NodeChipButton(chip.label);
        button->setFocusPolicy(Qt::NoFocus);
        // A reference to a node the index lacks keeps its title but cannot be clicked.
        button->setEnabled(chip.node != nullptr);
        if (chip.node) {
            // Copies for the handler, which therefore does not reach back into this builder. With
            // the button as context, the connection ends when the button does.
            const auto node = chip.node;
            const auto tapped = onNodeTapped_;
            QObject::connect(button, &ui::Button::clicked, button, [node, tapped] {
                if (tapped)
                    tapped(node);
            });
        }
        shown = button;
    }
    // The row passes to the view, whose destructor deletes it together with the chip inside.
    return std::make_unique<NodeChipView>(chipRow(shown));
}

}  // namespace presentation::detail
