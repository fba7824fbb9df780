/*
 * Builds the dialog in which an author assembles a formula from nested templates or types its
 * LaTeX, and opens it for a new formula or for one already in the text. Mode, font size and slider
 * visibility live in a provider of the state container, the expression tree and the path of open
 * levels in MathInputLogic, and the typed code in a text document. A change reported by any of the
 * three runs refresh(), which brings the widgets in line with them. A confirmed close ends in
 * writeResult(), which passes the formula to the onSubmitted callback or inserts it through the
 * controller.
 */
#include "shared/math_input/math_input_dialog.h"

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "lib/ui/flow_layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "shared/math_input/math_expression_json.h"
#include "shared/math_input/math_expression_latex.h"
#include "shared/math_input/math_formula_preview.h"
#include "shared/math_input/math_input_logic.h"
#include "shared/math_input/math_slot_button.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "shared/rich_content/toolbar/special_character_buttons.h"
#include "widgets/shared/app_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSlider>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace math_input {
namespace {

using K = MathTemplateKind;

QLabel *heading(const QString &text) {
    QLabel *label = ui::plainLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Widgets go through deleteLater() because the click being handled may come from one of them: a
// path button's click can lead through refresh() to this very call. takeAt() hands over the layout
// item, which must be deleted here; a stretch has an item but no widget.
void clearLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
}

constexpr int sliderSteps = 50;  // a keyboard step is 0.02 of the track

// The field's box around an editor or the preview.
QWidget *fieldBox(QLayout *content) {
    auto *box = new ui::FieldBox;
    content->setContentsMargins(ui::space::sm, ui::space::sm, ui::space::sm, ui::space::sm);
    box->setLayout(content);
    return box;
}

// The layout starts without a parent. fieldBox() installs it on the box, which then owns both the
// layout and `inside`.
QWidget *framed(QWidget *inside) {
    auto *line = new QHBoxLayout;
    line->addWidget(inside);
    return fieldBox(line);
}

// As tall as its content, so the dialog fits what the mode shows; the dialog caps it at the
// window, and beyond that it scrolls.
class FittingScrollArea : public QScrollArea {
public:
    QSize sizeHint() const override {
        const QWidget *inner = widget();
        if (!inner)
            return QScrollArea::sizeHint();
        const QSize hint = inner->sizeHint();
        // Before the first layout the viewport may have no width, so the content's own hint stands
        // in. The width matters because the flow layouts wrap: a narrower dialog needs more rows
        // and so more height.
        const int width = viewport()->width() > 0 ? viewport()->width() : hint.width();
        const int height =
            inner->hasHeightForWidth() ? inner->heightForWidth(width) : hint.height();
        return {hint.width(), height + 2 * frameWidth()};
    }
};

}  // namespace

// Built on the first call and kept for the whole run, so the returned reference stays valid. The
// order of groups and kinds is the order of the buttons in the template library.
const std::vector<VisualTemplateGroup> &visualTemplateGroups() {
    static const std::vector<VisualTemplateGroup> groups{
        {QStringLiteral("基础结构"),
         {K::fraction, K::superscript, K::subscript, K::superAndSub, K::sqrt, K::nthRoot}},
        {QStringLiteral("高阶运算"), {K::sum, K::product, K::integral, K::limit}},
        {QStringLiteral("函数与对数"), {K::logarithm, K::naturalLog, K::trigonometry}},
        {QStringLiteral("导数与组合"), {K::derivative, K::partialDerivative, K::binomial}},
        {QStringLiteral("矩阵与分段"), {K::matrix, K::cases, K::align}},
        {QStringLiteral("括号与符号"),
         {K::vector, K::absolute, K::norm, K::floor, K::ceil, K::parentheses}},
    };
    return groups;
}

// Takes 92% of the window, so 920 of 1000, and then holds it between the two bounds. The result
// can exceed a very narrow window; layoutContent() caps it again.
int MathInputDialog::bodyWidth(int windowWidth) {
    return std::max(minBodyWidth, std::min(int(0.92 * windowWidth), maxBodyWidth));
}

// The base class needs its title before any member exists, so a temporary MathInputDialogInit
// answers isEdit() from the parameter. Only then is `options` moved into options_, from which
// init_ and logic_ are built; the class must therefore declare options_ ahead of those two.
MathInputDialog::MathInputDialog(QWidget *window, std::shared_ptr<state::Container> container,
                                 rich_text::Controller *controller, MathInputDialogOptions options)
    : ui::Dialog(
          window,
          MathInputDialogInit{options.initialLatex, options.initialFontSize, options.initialVisual}
                  .isEdit()
              ? QStringLiteral("编辑数学公式")
              : QStringLiteral("插入数学公式"),
          new QWidget)
    , container_(std::move(container))
    , controller_(controller)
    , options_(std::move(options))
    , init_(std::make_shared<const MathInputDialogInit>(MathInputDialogInit{
          options_.initialLatex, options_.initialFontSize, options_.initialVisual}))
    , logic_(std::make_unique<MathInputLogic>(options_.initialVisual)) {
    // Filled before the document's change signal is connected below, and before buildCustomArea()
    // moves the cursor to the end of the text.
    if (options_.initialLatex && !options_.initialLatex->isEmpty())
        controllers_.latex.setPlainText(*options_.initialLatex);

    auto *scroll = new FittingScrollArea;
    scroll_ = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);

    auto *modeRow = new QHBoxLayout;
    visualButton_ = new ui::Button(QStringLiteral("UI 搭建"));
    customButton_ = new ui::Button(QStringLiteral("代码生成"));
    for (ui::Button *button : {visualButton_, customButton_}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        modeRow->addWidget(button, 1);
    }
    connect(visualButton_, &QAbstractButton::clicked, this,
            [this] { stateController().setMode(MathInputMode::visual); });
    connect(customButton_, &QAbstractButton::clicked, this,
            [this] { stateController().setMode(MathInputMode::custom); });
    column->addLayout(modeRow);

    column->addWidget(heading(QStringLiteral("总览")));
    preview_ = new MathFormulaPreview;
    column->addWidget(framed(preview_));

    // Both areas exist for the dialog's whole life and refresh() shows one of them, so switching
    // modes loses neither the typed code nor the tree.
    visualArea_ = buildVisualArea();
    customArea_ = buildCustomArea();
    column->addWidget(visualArea_);
    column->addWidget(customArea_);
    column->addWidget(buildFontSizeRow());
    column->addStretch();
    scroll->setWidget(inner);

    auto *bodyLayout = new QVBoxLayout(body());
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(scroll);

    addAction(QStringLiteral("取消"), ui::ButtonVariant::outline);
    confirm_ = addAction(init_->isEdit() ? QStringLiteral("更新") : QStringLiteral("插入"),
                         ui::ButtonVariant::primary, true);
    // Only the confirm button closes with a result: cancel, Escape and a click outside write
    // nothing.
    connect(this, &ui::Overlay::finished, this, [this](const QVariant &result) {
        // A close without a result carries an invalid QVariant, which converts to false.
        if (result.toBool())
            writeResult();
    });

    // Connected only now because refresh() uses the widgets created above without testing them for
    // null. The direct call at the end sets the first texts and visibilities, as no change has
    // been reported yet.
    subscription_ = container_->listen(mathInputDialogControllerProvider(init_),
                                       [this](const auto *, const auto &) { refresh(); });
    connect(logic_.get(), &MathInputLogic::changed, this, &MathInputDialog::refresh);
    connect(&controllers_.latex, &QTextDocument::contentsChanged, this, &MathInputDialog::refresh);
    refresh();
}

MathInputDialog::~MathInputDialog() = default;

// init_ names the provider here, in uiState() and in the subscription. All three have to pass the
// same one to meet in the same state.
MathInputDialogController &MathInputDialog::stateController() {
    return container_->notifier(mathInputDialogControllerProvider(init_));
}

const MathInputDialogUiState &MathInputDialog::uiState() const {
    return container_->read(mathInputDialogControllerProvider(init_));
}

// Used for the preview as well as for the result, so what is written is derived in the same way as
// what was shown.
QString MathInputDialog::currentLatex() const {
    return generateLatexForMode(uiState().mode, controllers_, logic_->rootExpression(),
                                mathExpressionToLatex);
}

// Keeps 16 pixels free on each side of a card that would otherwise fill the window, and centres
// it. In a window 700 high, a card that asks for 500 gets all of it at y = 100; one that asks for
// 900 gets 668 and scrolls.
void MathInputDialog::layoutContent() {
    QWidget *card = content();
    const int width = std::min(bodyWidth(this->width()), std::max(0, this->width() - 32));
    const int height = std::min(card->sizeHint().height(), this->height() - 32);
    card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

QWidget *MathInputDialog::initialFocus() const {
    // Typing at once goes into the formula, not into the mode switch above it.
    if (uiState().mode == MathInputMode::custom)
        return latexField_;
    // isVisibleTo() ignores that the dialog itself may not be shown yet, when isVisible() would be
    // false for every child. The editor is hidden while a template's slots are listed, and then
    // the base class chooses.
    if (levelEditor_->isVisibleTo(this))
        return slotEditor_;
    return ui::Dialog::initialFocus();
}

QWidget *MathInputDialog::buildCustomArea() {
    auto *area = new QWidget;
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(ui::plainLabel(QStringLiteral("LaTeX 代码")));
    auto *field = new QPlainTextEdit;
    latexField_ = field;
    // The field edits the document held in controllers_, the same one currentLatex() works from,
    // so typed text never has to be copied. QPlainTextEdit accepts only a document with a
    // QPlainTextDocumentLayout.
    field->setDocument(&controllers_.latex);
    // A formula opened for editing is continued, not typed over at its start.
    field->moveCursor(QTextCursor::End);
    field->setPlaceholderText(QStringLiteral("如 \\frac{1}{2}"));
    const int lineHeight = field->fontMetrics().lineSpacing();
    // Room for two lines plus 16 pixels, so 56 at a line spacing of 20; longer code scrolls inside
    // the field.
    field->setFixedHeight(2 * lineHeight + 16);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    field->setFrameShape(QFrame::NoFrame);
    column->addWidget(framed(field));
    column->addWidget(ui::plainLabel(QStringLiteral("提示：代码生成模式需要输入 LaTeX 代码")));
    return area;
}

// Stacks the panels for both sorts of level: slotPanel_ for an open template, levelEditor_ and
// templateLibrary_ for an open expression. refresh() shows the ones that fit the current level,
// and rebuildVisualRows() fills the path and slot rows, which start empty here.
QWidget *MathInputDialog::buildVisualArea() {
    auto *area = new QWidget;
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);

    auto *header = new QHBoxLayout;
    header->addWidget(heading(QStringLiteral("嵌套搭建编辑")));
    backButton_ = new ui::IconButton(ui::IconKind::arrowLeft);
    ui::Tooltip::attach(backButton_, QStringLiteral("返回上一级"));
    connect(backButton_, &QAbstractButton::clicked, this, [this] { logic_->exitLevel(); });
    header->addWidget(backButton_);
    header->addStretch();
    clearButton_ = new ui::IconButton(ui::IconKind::trash);
    connect(clearButton_, &QAbstractButton::clicked, this, [this] {
        // Null while a template is the open level. The tree is emptied before the editor is loaded
        // from it; in the other order the editor would keep showing the old content.
        if (MathExpression *expression = logic_->activeExpression()) {
            expression->elements.clear();
            logic_->loadExpressionToQuill(*expression);
            logic_->updateUI();
        }
    });
    header->addWidget(clearButton_);
    column->addLayout(header);

    auto *pathLine = new QHBoxLayout;
    pathLine->addWidget(ui::plainLabel(QStringLiteral("嵌套路径")));
    auto *pathScroll = new QScrollArea;
    pathScroll->setFrameShape(QFrame::NoFrame);
    pathScroll->setWidgetResizable(true);
    pathScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pathRow_ = new QWidget;
    new QHBoxLayout(pathRow_);
    pathRow_->layout()->setContentsMargins(0, 0, 0, 0);
    pathScroll->setWidget(pathRow_);
    pathScroll->setFixedHeight(44);
    pathLine->addWidget(pathScroll, 1);
    column->addLayout(pathLine);

    slotPanel_ = new QWidget;
    auto *slotColumn = new QVBoxLayout(slotPanel_);
    slotColumn->setContentsMargins(0, 0, 0, 0);
    auto *slotHeader = new QHBoxLayout;
    slotHeader->addWidget(heading(QStringLiteral("选择要编辑的部分")));
    slotHeader->addStretch();
    gridButtons_ = new QWidget;
    auto *gridRow = new QHBoxLayout(gridButtons_);
    gridRow->setContentsMargins(0, 0, 0, 0);
    // `operation` is a MathInputLogic member function taking the grid. The grid is looked up at
    // each click and not captured, because the open level changes during the dialog's life; if it
    // is not a grid, the click does nothing.
    const auto gridAction = [this, gridRow](ui::IconKind icon, const QString &tooltip,
                                            auto operation) {
        auto *button = new ui::IconButton(icon);
        ui::Tooltip::attach(button, tooltip);
        connect(button, &QAbstractButton::clicked, this, [this, operation] {
            if (auto *grid = dynamic_cast<MathGridElement *>(logic_->activeTemplate()))
                (logic_.get()->*operation)(*grid);
        });
        gridRow->addWidget(button);
    };
    gridAction(ui::IconKind::plus, QStringLiteral("添加一行"), &MathInputLogic::addGridRow);
    gridAction(ui::IconKind::minus, QStringLiteral("删除末行"), &MathInputLogic::removeGridRow);
    gridAction(ui::IconKind::plus, QStringLiteral("添加一列"), &MathInputLogic::addGridCol);
    gridAction(ui::IconKind::minus, QStringLiteral("删除末列"), &MathInputLogic::removeGridCol);
    slotHeader->addWidget(gridButtons_);
    slotColumn->addLayout(slotHeader);
    slotRow_ = new QWidget;
    new ui::FlowLayout(slotRow_);
    slotColumn->addWidget(slotRow_);
    column->addWidget(slotPanel_);

    levelEditor_ = new QWidget;
    auto *editorColumn = new QVBoxLayout(levelEditor_);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->addWidget(heading(QStringLiteral("当前层编辑")));
    rich_text::EditorConfig config;
    config.placeholder = QStringLiteral("输入内容或从模板库插入公式");
    // Formulas inside this editor get the logic's own tap handler, whereas
    // editableMathEmbedBuilder() ties them to editMathEmbedDialog, which opens a dialog.
    rich_content::applyQuillEditorWiring(
        config, rich_content::buildEditableQuillEditorWiring(),
        {std::make_shared<formulas::MathEmbedBuilder>(logic_->nestedEmbedTap())});
    // One editor serves every level: it stays bound to the logic's slot controller, and changing
    // level changes that controller's content. The symbol button below works on the same
    // controller.
    auto *editor = new rich_text::Editor(&logic_->slotController(), std::move(config));
    slotEditor_ = editor;
    editor->setMinimumHeight(80);
    editor->textEdit()->setFrameShape(QFrame::NoFrame);
    auto *editorPanel = new QHBoxLayout;
    editorPanel->addWidget(editor, 1);
    editorPanel->addWidget(new rich_content::QuillSymbolPortalButton(&logic_->slotController()), 0,
                           Qt::AlignTop);
    editorColumn->addWidget(fieldBox(editorPanel));
    // A request carrying false is ignored. With the editor as context object, the connection ends
    // when the editor is destroyed.
    connect(logic_.get(), &MathInputLogic::slotFocusRequested, editor, [editor](bool focus) {
        if (focus && !editor->hasFocus())
            editor->setFocus();
    });
    column->addWidget(levelEditor_);

    templateLibrary_ = new QWidget;
    auto *library = new QVBoxLayout(templateLibrary_);
    library->setContentsMargins(0, 0, 0, 0);
    library->addWidget(heading(QStringLiteral("模板库")));
    for (const VisualTemplateGroup &group : visualTemplateGroups()) {
        library->addWidget(ui::plainLabel(group.title));
        auto *row = new ui::FlowLayout;
        for (MathTemplateKind kind : group.kinds) {
            auto *button = new ui::Button(templateDisplayName(kind), ui::ButtonVariant::outline);
            button->setButtonSize(ui::ButtonSize::small);
            connect(button, &QAbstractButton::clicked, this,
                    [this, kind] { logic_->addTemplateToken(kind); });
            row->addWidget(button);
        }
        library->addLayout(row);
    }
    column->addWidget(templateLibrary_);
    return area;
}

QWidget *MathInputDialog::buildFontSizeRow() {
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(ui::plainLabel(QStringLiteral("公式字号")));
    fontSizeButton_ = new ui::Button(QString(), ui::ButtonVariant::outline);
    fontSizeButton_->setButtonSize(ui::ButtonSize::small);
    ui::Tooltip::attach(fontSizeButton_, QStringLiteral("点击展开/收起滑条"));
    connect(fontSizeButton_, &QAbstractButton::clicked, this,
            [this] { stateController().toggleFontSizeSlider(); });
    line->addWidget(fontSizeButton_);
    sliderRow_ = new QWidget;
    auto *sliderLine = new QHBoxLayout(sliderRow_);
    sliderLine->setContentsMargins(0, 0, 0, 0);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setRange(0, sliderSteps);
    slider_->setSingleStep(1);
    // Set before valueChanged is connected. Otherwise placing the handle would write a size back,
    // rounded to one of the slider's steps, although the author had not touched it. Position 0.5
    // is step 25.
    slider_->setValue(
        int(std::lround(sliderPositionForFontSize(uiState().fontSize) * sliderSteps)));
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        const double size = fontSizeForSliderPosition(double(value) / sliderSteps);
        // Applied after the current frame, and only while the dialog still exists.
        QTimer::singleShot(0, this, [this, size] {
            // Read when the timer fires and not when the slider moved, since the state may have
            // changed in between. Reaching the size already in force still counts as a choice if
            // no custom size was set before.
            const MathInputDialogUiState &state = uiState();
            if (size != state.fontSize || !state.hasCustomFontSize)
                stateController().setFontSize(size);
        });
    });
    sliderLine->addWidget(slider_, 1);
    sliderLine->addWidget(ui::plainLabel(QStringLiteral("12-48")));
    line->addWidget(sliderRow_, 1);
    line->addStretch();
    return row;
}

// Recreates the path buttons and slot buttons from the logic's current level. Nothing is updated
// in place, so the rows are only as fresh as the last call; refresh() makes one whenever the
// logic's revision has changed.
void MathInputDialog::rebuildVisualRows() {
    clearLayout(pathRow_->layout());
    const QStringList &labels = logic_->levelLabels();
    for (int index = 0; index < labels.size(); ++index) {
        const bool current = index == labels.size() - 1;
        auto *crumb = new ui::Button(labels[index], current ? ui::ButtonVariant::secondary
                                                            : ui::ButtonVariant::ghost);
        crumb->setButtonSize(ui::ButtonSize::small);
        // The last label is the level already open, so its button gets no action.
        if (!current)
            connect(crumb, &QAbstractButton::clicked, this,
                    [this, index] { logic_->jumpToLevel(index); });
        pathRow_->layout()->addWidget(crumb);
    }
    // The stretch is an item like the buttons and was removed by clearLayout(), so it is added
    // anew each time. The cast relies on buildVisualArea() having given pathRow_ a QHBoxLayout.
    static_cast<QHBoxLayout *>(pathRow_->layout())->addStretch();

    QLayout *slotLine = slotRow_->layout();
    clearLayout(slotLine);
    MathContainerElement *container = logic_->activeTemplate();
    // With an expression open there are no slots to choose from, and the row stays empty.
    if (!container)
        return;
    auto *grid = dynamic_cast<MathGridElement *>(container);
    // A stored template may hold more slots than its kind has labels; value() gives those an empty
    // label where indexing would run past the list.
    const QStringList slotLabels = grid ? QStringList() : templateSlotLabels(container->kind);
    const int count = int(container->slotExpressions.size());
    for (int index = 0; index < count; ++index) {
        // Turns the row-major index into a position counted from 1: with 3 columns, index 4 is (2,
        // 2). The max() keeps a column count of 0 from dividing by zero.
        QString label = grid ? QStringLiteral("(%1, %2)")
                                   .arg(index / std::max(1, grid->cols) + 1)
                                   .arg(index % std::max(1, grid->cols) + 1)
                             : slotLabels.value(index);
        const MathExpression &slot = *container->slotExpressions[index];
        // The square appears on the button only. In the formula itself an empty slot is still the
        // thin space from mathExpressionToLatex().
        const QString latex =
            slot.elements.empty() ? QStringLiteral("\\square") : mathExpressionToLatex(slot);
        auto *button = new MathSlotButton(label, latex);
        // Captures a plain pointer into the tree, so the button must not outlast its container.
        // Code that removes or replaces containers has to change the logic's revision, which is
        // what gets these buttons replaced.
        connect(button, &QAbstractButton::clicked, this,
                [this, container, index] { logic_->enterSlot(*container, index); });
        slotLine->addWidget(button);
    }
}

// Derives everything shown from the current state, whichever source reported the change, and so
// can be called at any time after construction. New widgets that depend on the state belong here
// and not in the click handlers.
void MathInputDialog::refresh() {
    const MathInputDialogUiState &state = uiState();
    const bool visual = state.mode == MathInputMode::visual;
    visualButton_->setVariant(visual ? ui::ButtonVariant::primary : ui::ButtonVariant::outline);
    customButton_->setVariant(visual ? ui::ButtonVariant::outline : ui::ButtonVariant::primary);
    visualArea_->setVisible(visual);
    customArea_->setVisible(!visual);

    const QString latex = currentLatex();
    preview_->setFormula(latex, state.fontSize);
    // Only empty LaTeX blocks confirming; code the preview reports as a syntax error can still be
    // inserted.
    confirm_->setEnabled(!latex.isEmpty());

    // Font size, slider and mode changes also arrive here. Comparing revisions spares the rows a
    // rebuild when the tree and the path are as they were.
    if (shownRevision_ != logic_->revision()) {
        shownRevision_ = logic_->revision();
        rebuildVisualRows();
    }
    // Null means that a template is open, not an expression. This one pointer decides between the
    // slot panel and the editor with its library, so the two are never shown together.
    MathExpression *expression = logic_->activeExpression();
    backButton_->setVisible(logic_->levels().size() > 1);
    clearButton_->setVisible(expression != nullptr);
    clearButton_->setEnabled(expression && !expression->elements.empty());
    slotPanel_->setVisible(expression == nullptr);
    gridButtons_->setVisible(dynamic_cast<MathGridElement *>(logic_->activeTemplate()));
    levelEditor_->setVisible(expression != nullptr);
    templateLibrary_->setVisible(expression != nullptr);

    // Rounded for display only: a size of 17.6 reads 18 while the state and the preview keep 17.6.
    fontSizeButton_->setText(QString::number(std::lround(state.fontSize)));
    fontSizeButton_->setIconKind(state.showFontSizeSlider ? ui::IconKind::arrowLeft
                                                          : ui::IconKind::arrowRight);
    sliderRow_->setVisible(state.showFontSizeSlider);

    // The card follows the height of what is shown now (ui::Dialog relayouts on the request).
    scroll_->updateGeometry();
}

// The value true is what the finished handler in the constructor looks for before it calls
// writeResult().
void MathInputDialog::confirm() {
    done(true);
}

void MathInputDialog::writeResult() {
    // A copy and not a reference, so the mode and size used below stay fixed even if a call in
    // between changes the provider's state.
    const MathInputDialogUiState state = uiState();
    // Has to precede currentLatex() and rootExpression(), so that both see the tree after the
    // sync. Custom mode takes its LaTeX from the text document and needs no sync.
    if (state.mode == MathInputMode::visual)
        logic_->syncCurrentLevelBeforeLeave();
    const QString latex = currentLatex();
    const rich_text::MathEmbedData result =
        confirmedMathData(state, latex, logic_->rootExpression());
    // The callback takes precedence, which is how editMathEmbedDialog() replaces a formula where
    // the default inserts a new one. With neither a callback nor a controller the result goes
    // nowhere.
    if (options_.onSubmitted)
        options_.onSubmitted(result);
    else if (controller_)
        formulas::insertMathToEditor(*controller_, result.latex, result.visual, result.fontSize);
    // The dialog gave the focus back to what opened it (a toolbar button): the author goes on
    // typing after the formula.
    rich_text::focusEditorOf(controller_);
}

QCoro::Task<void> showMathInputDialog(QWidget *context, rich_text::Controller *controller,
                                      MathInputDialogOptions options) {
    std::shared_ptr<state::Container> container = state::Container::of(context);
    // The lambda owns its copies of the container and the options, so it does not depend on this
    // function's locals. Its options are const, so each dialog it builds receives a fresh copy.
    const auto build = [container, controller,
                        options = std::move(options)](QWidget *window) -> ui::Overlay * {
        return new MathInputDialog(window, container, controller, options);
    };
    // Called outside the co_await expression: GCC 12 destroys temporaries made inside one twice.
    auto shown = app::showAppDialog(context, build);
    co_await std::move(shown);
}

// The selection is taken by value because a coroutine keeps its parameters in its own frame; a
// reference could dangle once the caller has returned and the dialog is still open.
QCoro::Task<void> editMathEmbedDialog(QWidget *context, rich_text::Controller *controller,
                                      formulas::MathEmbedSelection selection) {
    // Turns null when the controller is destroyed. The callback runs only when the dialog closes,
    // so it tests this before using the plain pointer.
    QPointer<QObject> guard = controller;
    MathInputDialogOptions options;
    options.initialLatex = selection.latex;
    options.initialFontSize = selection.fontSize;
    options.initialVisual = selection.visual;
    options.onSubmitted = [controller, guard, selection](const rich_text::MathEmbedData &data) {
        // Replaces at the offset found when the dialog was opened. The templateId comes from the
        // selection, as the dialog is never given it. Size and visual tree are passed in the
        // opposite order to insertMathToEditor().
        if (guard)
            formulas::replaceMathInEditor(*controller, selection.offset, data.latex, data.fontSize,
                                          data.visual, selection.templateId);
    };
    auto shown = showMathInputDialog(context, controller, std::move(options));
    co_await std::move(shown);
}

// Ties the formulas of an editor to editMathEmbedDialog(), so that working on one there goes
// through the same dialog as the toolbar button.
std::shared_ptr<const formulas::MathEmbedBuilder> editableMathEmbedBuilder() {
    return std::make_shared<const formulas::MathEmbedBuilder>(&editMathEmbedDialog);
}

MathToolbarButton::MathToolbarButton(rich_text::Controller *controller, QWidget *parent)
    : QWidget(parent)
    , controller_(controller)
    , button_(new ui::Button(QStringLiteral("插入公式"), ui::ButtonVariant::ghost, this)) {
    button_->setIconKind(ui::IconKind::functions);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(button_);
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (!controller_)
            return;
        // A formula selected in the text is opened for editing; with none selected, the same
        // button starts a new one.
        std::optional<formulas::MathEmbedSelection> found =
            formulas::findSelectedMathEmbed(*controller_);
        // Both calls return a QCoro task that is dropped here. Such a task starts running at once
        // and does not need its handle kept, so the dialog goes on after the click handler
        // returns.
        if (found)
            editMathEmbedDialog(this, controller_, *found);
        else
            showMathInputDialog(this, controller_);
    });
}

}  // namespace math_input
