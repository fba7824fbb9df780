/*
 * Filters a stored final answer down to text and formulas and shows it read-only. Each stored
 * operation goes through the operation filter, which calls the attribute filter; the survivors,
 * closed by a line break, become the document of the controller and its editor. Empty or
 * unreadable text turns into a lone line break instead of an error. The visibility check runs the
 * same filter without building a controller, so it judges the operations the view would show. As
 * the editor uses the controller, the region is deleted first on reload and teardown.
 */
#include "shared/node_content/viewer/restricted_final_answer_view.h"

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/json_text.h"
#include "lib/rich_text/math_payload.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "shared/formulas/math_embed.h"
#include "shared/node_content/viewer/quill_content_view.h"

#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace node_content {

namespace {

// Embeds no builder claims in an answer (a formula the formula builder refuses) take no room.
class HiddenEmbedView : public rich_text::EmbedView {
public:
    QSizeF size(qreal) override { return {0, 0}; }
};

class HiddenUnknownEmbedBuilder : public rich_text::EmbedBuilder {
public:
    std::string key() const override { return "_restricted_final_answer_unknown_embed"; }
    // A refused formula is left out of the plain text just as it is left out of the display.
    QString toPlainText(const rich_text::EmbedValue &) const override { return {}; }
    std::unique_ptr<rich_text::EmbedView> build(const rich_text::EmbedContext &) const override {
        return std::make_unique<HiddenEmbedView>();
    }
};

// A Delta document closes with a line break, so the empty answer is a single "\n" insert and not
// an empty list.
std::vector<delta::Json> fallbackOps() {
    return {delta::Json{{"insert", "\n"}}};
}

}  // namespace

namespace detail {

const std::set<std::string> &allowedRestrictedFinalAnswerAttributeKeys() {
    static const std::set<std::string> keys{"bold", "italic", "underline", "strike"};
    return keys;
}

delta::Json sanitizeRestrictedFinalAnswerViewerAttributes(const delta::Json &attributes) {
    delta::Json kept = delta::Json::object();
    if (!attributes.is_object())
        return kept;
    // Only a JSON true counts: {"bold": true, "italic": "true", "strike": false, "link": "x"}
    // comes out as {"bold": true}.
    for (const auto &[key, value] : attributes.items())
        if (allowedRestrictedFinalAnswerAttributeKeys().count(key) && value.is_boolean() &&
            value.get<bool>())
            kept[key] = true;
    return kept;
}

std::optional<delta::Json> tryBuildRestrictedFinalAnswerViewerOp(const delta::Json &op) {
    if (!op.is_object())
        return std::nullopt;
    const auto insert = op.find("insert");
    if (insert == op.end())
        return std::nullopt;
    const auto attributesFound = op.find("attributes");
    // Missing attributes are passed as JSON null, which the filter answers with an empty object
    // like any other non-object.
    const delta::Json attributes = sanitizeRestrictedFinalAnswerViewerAttributes(
        attributesFound == op.end() ? delta::Json() : *attributesFound);
    delta::Json kept = delta::Json::object();
    if (insert->is_string()) {
        if (insert->get_ref<const std::string &>().empty())
            return std::nullopt;
        kept["insert"] = *insert;
    } else if (insert->is_object() && rich_text::decodeMathInsert(*insert)) {
        // Decoding serves only as the test here; the stored formula is kept as it was written.
        kept["insert"] = *insert;
    } else {
        // Other embeds, such as pictures, and inserts that are neither text nor object are dropped
        // here.
        return std::nullopt;
    }
    // An operation left without styles carries no "attributes" member at all.
    if (!attributes.empty())
        kept["attributes"] = attributes;
    return kept;
}

std::vector<delta::Json> buildRestrictedFinalAnswerViewerOps(const std::optional<QString> &text) {
    if (!text || text->isEmpty() ||
        *text == rich_text::canonicalEmptyRestrictedFinalAnswerDeltaJson())
        return fallbackOps();
    const std::optional<delta::Json> decoded = rich_text::parseJson(*text);
    if (!decoded)
        return fallbackOps();
    delta::Json ops;
    // The exception for an unsupported shape has to stop here, because
    // hasVisibleRestrictedFinalAnswer calls this function without a catch of its own.
    try {
        ops = extractQuillOpsJson(*decoded);
    } catch (const std::exception &) {
        return fallbackOps();
    }
    std::vector<delta::Json> result;
    for (const delta::Json &op : ops) {
        // One hole makes the whole answer suspect.
        if (op.is_null())
            return fallbackOps();
        // Unlike a null entry, a refused operation is merely skipped: text "x" followed by a
        // picture still shows "x".
        if (std::optional<delta::Json> kept = tryBuildRestrictedFinalAnswerViewerOp(op))
            result.push_back(std::move(*kept));
    }
    if (result.empty())
        return fallbackOps();
    // An answer ending in "x=2" or in a formula gets an extra "\n" operation, while one ending in
    // "x=2\n" stays as it is. The reference points into result and is read only before push_back,
    // which may move the elements.
    const delta::Json &last = result.back()["insert"];
    if (!last.is_string() || !last.get_ref<const std::string &>().ends_with('\n'))
        result.push_back(delta::Json{{"insert", "\n"}});
    return result;
}

std::unique_ptr<rich_text::Controller>
buildRestrictedFinalAnswerController(const std::optional<QString> &text) {
    try {
        const std::vector<delta::Json> ops = buildRestrictedFinalAnswerViewerOps(text);
        // fromJson reads a single JSON array, so the operations are repacked from the vector.
        delta::Json list = delta::Json::array();
        for (const delta::Json &op : ops)
            list.push_back(op);
        const delta::Delta document = delta::Delta::fromJson(list, delta::Delta::Shapes::listOnly);
        auto controller = std::make_unique<rich_text::Controller>(document);
        controller->setReadOnly(true);
        return controller;
    } catch (const std::exception &) {
        // Bad text has already become the fallback document, so null is left for a failure while
        // building the document or controller.
        return nullptr;
    }
}

}  // namespace detail

bool hasVisibleRestrictedFinalAnswer(const std::optional<QString> &text) {
    for (const delta::Json &op : detail::buildRestrictedFinalAnswerViewerOps(text)) {
        // The filter puts "insert" into each operation it returns, which this const lookup relies
        // on, since it cannot add a missing key.
        const delta::Json &insert = op["insert"];
        if (insert.is_string()) {
            // The fallback "\n" and a text like "  \n " come out empty and do not count; "a\n"
            // does.
            QString content = rich_text::jsonText(insert.get_ref<const std::string &>());
            content.remove(QLatin1Char('\n'));
            if (!content.trimmed().isEmpty())
                return true;
        } else if (rich_text::extractMathRawFromInsert(insert)) {
            return true;
        }
    }
    return false;
}

RestrictedFinalAnswerView::RestrictedFinalAnswerView(std::optional<QString> finalAnswerDeltaJson,
                                                     QWidget *parent)
    : QWidget(parent)
    , text_(std::move(finalAnswerDeltaJson)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    load();
}

RestrictedFinalAnswerView::~RestrictedFinalAnswerView() {
    // The editor inside the region still uses the controller, so it goes first.
    delete region_.data();
    dropController();
}

void RestrictedFinalAnswerView::setFinalAnswerDeltaJson(std::optional<QString> text) {
    // No text and an empty text compare as different, so switching between them reloads although
    // both show the fallback line.
    if (text == text_)
        return;
    text_ = std::move(text);
    load();
}

void RestrictedFinalAnswerView::load() {
    delete region_.data();
    dropController();
    controller_ = detail::buildRestrictedFinalAnswerController(text_);
    // Unreadable text does not lead here, since it shows as an empty line; only a failed build
    // takes no room.
    if (!controller_) {
        setFixedSize(0, 0);
        return;
    }
    // Lifts the zero size a failed load may have fixed earlier.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    rich_text::Editor *editor = nullptr;
    // Formulas are the only embeds with a builder of their own; whatever that builder refuses
    // falls to the hidden one.
    region_ = detail::buildReadonlyRegion(
        controller_.get(), {std::make_shared<formulas::MathEmbedBuilder>()},
        std::make_shared<HiddenUnknownEmbedBuilder>(), editor, this);
    editor_ = editor;
    layout()->addWidget(region_);
}

rich_text::Editor *RestrictedFinalAnswerView::editor() const {
    return editor_.data();
}

void RestrictedFinalAnswerView::dropController() {
    if (controller_)
        controller_->dispose();
    controller_.reset();
}

}  // namespace node_content
