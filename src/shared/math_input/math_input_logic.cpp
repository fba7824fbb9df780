/*
 * Edits a formula tree one level at a time through a single rich-text slot editor. levels_ is the
 * path from the root to the open level, made of raw pointers into the tree that root_ owns, and
 * labels_ runs parallel to it. Typing reaches the tree after a delay: onSlotControllerChanged
 * schedules syncQuillToExpression, which merges the document into the expression on top. In the
 * other direction, loadExpressionToQuill shows an expression in the editor. Each move between
 * levels therefore writes the old level back first, then changes the stack, then loads or
 * refocuses.
 */
#include "shared/math_input/math_input_logic.h"

#include "shared/math_input/math_expression_json.h"
#include "shared/math_input/math_expression_latex.h"
#include "shared/rich_content/clipboard_paste.h"

#include <QMetaObject>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace math_input {
namespace {

const QString rootLabel = QStringLiteral("主公式");

// Wraps the element as a tree of one, the shape from which elementFromMathData takes its first
// element back.
Json singleElementTree(const MathElement &element) {
    Json tree = Json::object();
    tree["elements"] = Json::array({serializeElement(element)});
    return tree;
}

// Cells are stored row by row and labelled from 1: index 4 in a grid of 3 columns is "(2, 2)".
// cols must not be 0.
QString gridCellLabel(int index, int cols) {
    return QStringLiteral("(%1, %2)").arg(index / cols + 1).arg(index % cols + 1);
}

// A new cell holds an empty expression, not null, because enterSlot dereferences the slot it
// opens.
std::unique_ptr<MathExpression> emptySlot() {
    return std::make_unique<MathExpression>();
}

}  // namespace

// Text becomes plain inserts and a container becomes one embed. The closing line feed is added
// even for an empty expression, so that one yields a document of length 1.
delta::Delta expressionToDocument(const MathExpression &expression) {
    delta::Delta document;
    for (const auto &element : expression.elements) {
        if (const auto *text = dynamic_cast<const MathTextElement *>(element.get())) {
            if (!text->text.isEmpty())
                document.insert(text->text);
        } else if (const auto *container =
                       dynamic_cast<const MathContainerElement *>(element.get())) {
            // The embed carries the container's id and its whole subtree: the id lets a later sync
            // find the container again, and the subtree lets a pasted embed be rebuilt where no
            // such container exists.
            document.insertEmbed(
                rich_text::buildLegacySafeMathInsert(elementToLatex(*container), std::nullopt,
                                                     container->id, singleElementTree(*container)));
        }
    }
    document.insert(QStringLiteral("\n"));
    return document;
}

// Reverses expressionToDocument with newly built elements, so pointers into an older tree do not
// refer to the result. Embeds that cannot be decoded, or that give no element, are left out.
MathExpression documentToExpression(const delta::Delta &document) {
    MathExpression expression;
    const auto ops = document.ops();
    const std::size_t count = ops.size();
    std::size_t index = 0;
    for (const delta::Op &op : ops) {
        const bool last = ++index == count;
        if (!op.isInsert())
            continue;
        if (!op.isEmbed()) {
            QString text = op.text;
            // Typed text and the document's closing line feed arrive as one insert ("1\n"):
            // reading it whole would add a line feed to the slot on every visit.
            if (last && text.endsWith(u'\n'))
                text.chop(1);
            if (text.isEmpty() || text == QStringLiteral("\n"))
                continue;
            expression.elements.push_back(std::make_unique<MathTextElement>(text));
            continue;
        }
        if (const auto data = rich_text::decodeMathInsert(op.embed.get())) {
            if (auto element = elementFromMathData(*data))
                expression.elements.push_back(std::move(element));
        }
    }
    return expression;
}

// The tree is used only when its first element is a container; elements after the first are
// ignored. Otherwise the LaTeX becomes a text element, and with empty LaTeX the result is null,
// which callers must check.
std::unique_ptr<MathElement> elementFromMathData(const rich_text::MathEmbedData &data) {
    if (data.visual) {
        auto tree = deserializeExpression(*data.visual);
        if (tree && !tree->elements.empty()) {
            auto &first = tree->elements.front();
            if (auto *container = dynamic_cast<MathContainerElement *>(first.get())) {
                if (!data.templateId || *data.templateId == container->id)
                    return std::move(first);
                // The payload's template id is what editors find the formula by: the element
                // takes it, with everything else of the tree's element.
                if (auto *grid = dynamic_cast<MathGridElement *>(container))
                    return std::make_unique<MathGridElement>(grid->kind, grid->rows, grid->cols,
                                                             std::move(grid->slotExpressions),
                                                             *data.templateId);
                // Grids have returned by now: rebuilt as a plain template, one would lose its row
                // and column counts.
                return std::make_unique<MathTemplateElement>(
                    container->kind, std::move(container->slotExpressions), *data.templateId);
            }
        }
    }
    if (data.latex.isEmpty())
        return nullptr;
    return std::make_unique<MathTextElement>(data.latex);
}

MathInputLogic::MathInputLogic(const std::optional<Json> &initialVisual, async::Clock &clock,
                               QObject *parent)
    : QObject(parent)
    , clock_(clock)
    , root_(std::make_unique<MathExpression>()) {
    levels_ = {root_.get()};
    labels_ = {rootLabel};
    // Pasting into the slot editor runs the system's paste pipeline, formula markers included.
    delta::Delta document = expressionToDocument(*root_);
    // The empty root gives just the closing line feed, so the caret lands at 1 - 1 = 0, in front
    // of it.
    const qsizetype caret = document.length() - 1;
    slotController_ = rich_content::createClipboardAwareController(
        std::move(document), rich_text::TextSelection::collapsed(caret));

    // The elements move into the existing root_ object, since levels_ already points to it. A tree
    // that cannot be read leaves the root empty.
    if (initialVisual) {
        if (auto tree = deserializeExpression(*initialVisual))
            root_->elements = std::move(tree->elements);
    }

    connect(slotController_.get(), &rich_text::Controller::changed, this,
            &MathInputLogic::onSlotControllerChanged);
    // Loading and syncing do nothing until this is set, so it has to come before the first load.
    ready_ = true;
    if (initialVisual)
        loadExpressionToQuill(*root_);
    else
        lastDocument_ = slotController_->document();
}

MathInputLogic::~MathInputLogic() {
    // A pending synchronisation dies with the dialog.
    pendingSync_.reset();
    disconnect(slotController_.get(), nullptr, this, nullptr);
}

// Null means a template is on top and the slot editor edits nothing. back() is valid because the
// root entry is never removed from the stack.
MathExpression *MathInputLogic::activeExpression() const {
    const auto *expression = std::get_if<MathExpression *>(&levels_.back());
    return expression ? *expression : nullptr;
}

MathContainerElement *MathInputLogic::activeTemplate() const {
    const auto *container = std::get_if<MathContainerElement *>(&levels_.back());
    return container ? *container : nullptr;
}

void MathInputLogic::updateUI() {
    ++revision_;
    emit changed();
}

void MathInputLogic::onSlotControllerChanged() {
    if (loading_ || !activeExpression())
        return;
    const delta::Delta &document = slotController_->document();
    // A signal that leaves the document as it was starts no sync.
    if (document == lastDocument_)
        return;
    lastDocument_ = document;
    pendingSync_ = clock_.schedule(syncDelay, [this] {
        pendingSync_.reset();
        syncQuillToExpression();
        updateUI();
    });
}

// Merges the editor's content into the open expression, taking text from the editor but known
// containers from the tree. With A, "x", B in the tree and A, "y", B in the editor, the result is
// the old A, the new "y" and the old B.
void MathInputLogic::syncQuillToExpression() {
    MathExpression *active = activeExpression();
    if (!active || !ready_)
        return;
    MathExpression fresh = documentToExpression(slotController_->document());
    // Containers whose embeds were deleted stay behind in this local list and are destroyed on
    // return.
    std::vector<std::unique_ptr<MathElement>> current = std::move(active->elements);
    std::vector<std::unique_ptr<MathElement>> merged;
    merged.reserve(fresh.elements.size());
    std::size_t searchFrom = 0;
    for (auto &element : fresh.elements) {
        auto *freshContainer = dynamic_cast<MathContainerElement *>(element.get());
        if (!freshContainer) {
            merged.push_back(std::move(element));
            continue;
        }
        // The existing container keeps its slots and what deeper levels changed in them; a
        // second embed of one id finds nothing past the first and comes in as its own copy.
        const auto found =
            std::find_if(current.begin() + static_cast<std::ptrdiff_t>(searchFrom), current.end(),
                         [&](const std::unique_ptr<MathElement> &candidate) {
                             const auto *existing =
                                 dynamic_cast<MathContainerElement *>(candidate.get());
                             return existing && existing->id == freshContainer->id;
                         });
        if (found == current.end()) {
            merged.push_back(std::move(element));
            continue;
        }
        merged.push_back(std::move(*found));
        searchFrom = static_cast<std::size_t>(found - current.begin()) + 1;
    }
    // The same expression object: the parent's slot and the level stack still point to it.
    active->elements = std::move(merged);
}

// Leaving cannot wait for the delay: the scheduled sync works on whichever level is on top when it
// fires, and by then the editor may show another slot. So the timer is dropped and the text
// written now.
void MathInputLogic::syncCurrentLevelBeforeLeave() {
    pendingSync_.reset();
    if (activeExpression() && ready_)
        syncQuillToExpression();
}

void MathInputLogic::loadExpressionToQuill(const MathExpression &expression) {
    if (!ready_)
        return;
    // Signals that setDocument raises while this is set are not taken for typing, which would
    // schedule a needless sync.
    loading_ = true;
    const delta::Delta built = expressionToDocument(expression);
    delta::Delta document;
    for (const delta::Op &op : built.ops()) {
        if (!op.isInsert())
            continue;
        if (!op.isEmbed()) {
            if (!op.text.isEmpty() && op.text != QStringLiteral("\n"))
                document.insert(op.text);
            continue;
        }
        if (const auto raw = rich_text::extractMathRawFromInsert(op.embed.get())) {
            Json envelope = Json::object();
            envelope["math"] = raw->toStdString();
            Json embed = Json::object();
            // The value of "custom" is JSON text, not a nested object: the envelope is dumped to a
            // string first.
            embed["custom"] = envelope.dump();
            document.insertEmbed(std::move(embed));
        }
    }
    const qsizetype caret = document.length();
    // Another level's edits are not this one's to undo: the history starts again here.
    slotController_->setDocument(std::move(document), rich_text::TextSelection::collapsed(caret));
    loading_ = false;
    lastDocument_ = slotController_->document();
}

// The container must still be in the tree after the sync. No document is loaded, since a template
// has no text of its own; its slots are opened through enterSlot.
void MathInputLogic::enterTemplate(MathContainerElement &container) {
    syncCurrentLevelBeforeLeave();
    levels_.push_back(&container);
    labels_.push_back(templateDisplayName(container.kind));
    requestFocusLater(false);
    updateUI();
}

void MathInputLogic::enterSlot(MathContainerElement &container, int index) {
    if (index < 0 || index >= static_cast<int>(container.slotExpressions.size()))
        return;
    // Must run before the push: afterwards the slot would be on top, and the old level's text
    // would be written into it.
    syncCurrentLevelBeforeLeave();
    MathExpression *slot = container.slotExpressions[static_cast<std::size_t>(index)].get();
    levels_.push_back(slot);
    // Grid cells are named by position, other slots by their kind. A slot without a label of its
    // own gets an empty one, which keeps labels_ as long as levels_.
    if (const auto *grid = dynamic_cast<const MathGridElement *>(&container))
        labels_.push_back(gridCellLabel(index, std::max(1, grid->cols)));
    else
        labels_.push_back(templateSlotLabels(container.kind).value(index));
    loadExpressionToQuill(*slot);
    requestFocusLater(true);
    updateUI();
}

// Expects the stack to be shortened already. Reloading an expression rebuilds its embeds, so
// changes made in deeper levels show up in their LaTeX.
void MathInputLogic::afterLeaving() {
    if (activeTemplate())
        requestFocusLater(false);
    else if (MathExpression *expression = activeExpression())
        loadExpressionToQuill(*expression);
    updateUI();
}

void MathInputLogic::exitLevel() {
    if (levels_.size() <= 1)
        return;
    syncCurrentLevelBeforeLeave();
    levels_.pop_back();
    labels_.removeLast();
    afterLeaving();
}

// The level at index stays open: with five levels, index 2 keeps 0 to 2. An index out of range,
// such as the -1 of levelIndexOf, changes nothing.
void MathInputLogic::jumpToLevel(int index) {
    if (index < 0 || index >= static_cast<int>(levels_.size()))
        return;
    syncCurrentLevelBeforeLeave();
    levels_.resize(static_cast<std::size_t>(index) + 1);
    labels_ = labels_.mid(0, index + 1);
    afterLeaving();
}

void MathInputLogic::requestFocusLater(bool focus) {
    // After the current event, when the view shows the new level; by then the level may have
    // moved again, and only a request that still fits goes out.
    QMetaObject::invokeMethod(
        this,
        [this, focus] {
            // True asks for focus and fits only an open slot; false fits only an open template.
            if (focus ? activeExpression() != nullptr : activeTemplate() != nullptr)
                emit slotFocusRequested(focus);
        },
        Qt::QueuedConnection);
}

// Inserts into the editor alone. The element made here is discarded on return; the tree gets its
// own, rebuilt from the embed with the same id, at the next sync.
void MathInputLogic::addTemplateToken(MathTemplateKind kind) {
    if (!activeExpression())
        return;
    const auto element = createTemplateElement(kind);
    formulas::insertMathToEditor(*slotController_, elementToLatex(*element),
                                 singleElementTree(*element), std::nullopt, element->id);
}

void MathInputLogic::handleNestedEmbedTap(const formulas::MathEmbedSelection &selection) {
    if (!activeExpression())
        return;
    // A template inserted a moment ago may still be waiting for its sync and would not be found.
    // enterTemplate syncs again, but with an unchanged document the containers matched by id stay
    // the same objects, so match remains valid.
    syncQuillToExpression();
    MathExpression &expression = *activeExpression();
    MathContainerElement *match = nullptr;
    if (selection.templateId) {
        for (const auto &element : expression.elements) {
            auto *container = dynamic_cast<MathContainerElement *>(element.get());
            if (container && container->id == *selection.templateId) {
                match = container;
                break;
            }
        }
    }
    // Without a matching id the LaTeX decides, and the first equal one wins: of two identical
    // fractions, the left one opens.
    if (!match) {
        for (const auto &element : expression.elements) {
            auto *container = dynamic_cast<MathContainerElement *>(element.get());
            if (container && elementToLatex(*container) == selection.latex) {
                match = container;
                break;
            }
        }
    }
    if (match)
        enterTemplate(*match);
}

formulas::MathTap MathInputLogic::nestedEmbedTap() {
    // The handler may outlive the logic; the guarded pointer then turns a tap into nothing.
    return [logic = QPointer<MathInputLogic>(this)](
               QWidget *, rich_text::Controller *,
               formulas::MathEmbedSelection selection) -> QCoro::Task<void> {
        if (logic)
            logic->handleNestedEmbedTap(selection);
        co_return;
    };
}

// Compares addresses, not ids, because copies of an embed can share an id.
int MathInputLogic::levelIndexOf(const MathContainerElement &container) const {
    for (std::size_t index = 0; index < levels_.size(); ++index) {
        const auto *level = std::get_if<MathContainerElement *>(&levels_[index]);
        if (level && *level == &container)
            return static_cast<int>(index);
    }
    return -1;
}

// Rows lie one after another, so a new one goes at the end: 2 by 3 grows from 6 cells to 9. Slots
// are held by pointer, so expressions open on the stack keep their addresses when the vector
// grows.
void MathInputLogic::addGridRow(MathGridElement &grid) {
    syncCurrentLevelBeforeLeave();
    grid.rows += 1;
    for (int column = 0; column < grid.cols; ++column)
        grid.slotExpressions.push_back(emptySlot());
    updateUI();
}

void MathInputLogic::removeGridRow(MathGridElement &grid) {
    if (grid.rows <= 1)
        return;
    syncCurrentLevelBeforeLeave();
    // Index of the last row's first cell: with 3 rows of 2 it is (3 - 1) * 2 = 4, and cells 4 and
    // 5 go. The bound covers a grid that holds fewer slots than rows * cols.
    const auto firstRemoved = std::min(static_cast<std::size_t>((grid.rows - 1) * grid.cols),
                                       grid.slotExpressions.size());
    // Looks through the whole stack, not just its top, since the open level may lie deep inside
    // one of these cells.
    const auto opened = [&](std::size_t from, std::size_t to) {
        for (std::size_t cell = from; cell < to; ++cell) {
            MathExpression *expression = grid.slotExpressions[cell].get();
            for (const MathLevel &level : levels_) {
                const auto *open = std::get_if<MathExpression *>(&level);
                if (open && *open == expression)
                    return true;
            }
        }
        return false;
    };
    // A removed cell must not stay on the stack: it is about to be destroyed.
    if (opened(firstRemoved, grid.slotExpressions.size()))
        jumpToLevel(levelIndexOf(grid));
    grid.rows -= 1;
    const auto end =
        std::min(firstRemoved + static_cast<std::size_t>(grid.cols), grid.slotExpressions.size());
    grid.slotExpressions.erase(grid.slotExpressions.begin() +
                                   static_cast<std::ptrdiff_t>(firstRemoved),
                               grid.slotExpressions.begin() + static_cast<std::ptrdiff_t>(end));
    updateUI();
}

void MathInputLogic::addGridCol(MathGridElement &grid) {
    syncCurrentLevelBeforeLeave();
    // Walking from the last row up, the rows above the insertion point still have their old
    // width, so the end of row r is at (r + 1) * old cols.
    const int oldCols = grid.cols;
    // For a 2 by 2 grid a b c d, the new cells go in at 4 and then at 2, giving a b _ c d _.
    for (int row = grid.rows - 1; row >= 0; --row) {
        const auto at =
            std::min(static_cast<std::size_t>((row + 1) * oldCols), grid.slotExpressions.size());
        grid.slotExpressions.insert(grid.slotExpressions.begin() + static_cast<std::ptrdiff_t>(at),
                                    emptySlot());
    }
    grid.cols = oldCols + 1;
    updateUI();
}

void MathInputLogic::removeGridCol(MathGridElement &grid) {
    if (grid.cols <= 1)
        return;
    syncCurrentLevelBeforeLeave();
    // Reads grid.cols at each call, so the count may drop only after the last cell is erased.
    const auto lastCellOfRow = [&](int row) {
        return static_cast<std::size_t>(row * grid.cols + grid.cols - 1);
    };
    bool opened = false;
    for (int row = 0; row < grid.rows && !opened; ++row) {
        // Later rows end at higher indexes still, so they have no last cell either.
        if (lastCellOfRow(row) >= grid.slotExpressions.size())
            break;
        MathExpression *expression = grid.slotExpressions[lastCellOfRow(row)].get();
        for (const MathLevel &level : levels_) {
            const auto *open = std::get_if<MathExpression *>(&level);
            opened = opened || (open && *open == expression);
        }
    }
    // A removed cell must not stay on the stack: it is about to be destroyed.
    if (opened)
        jumpToLevel(levelIndexOf(grid));
    // From the bottom up, an erased cell does not shift those still to go: in a 2 by 3 grid, 5
    // goes first and then 2.
    for (int row = grid.rows - 1; row >= 0; --row) {
        if (lastCellOfRow(row) < grid.slotExpressions.size())
            grid.slotExpressions.erase(grid.slotExpressions.begin() +
                                       static_cast<std::ptrdiff_t>(lastCellOfRow(row)));
    }
    grid.cols -= 1;
    updateUI();
}

}  // namespace math_input
