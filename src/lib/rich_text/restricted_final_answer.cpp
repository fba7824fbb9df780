/*
 * Reduces any stored answer to one canonical JSON text. A text that reads as a strict operation
 * list keeps its operations, anything else becomes the wording itself, and both paths meet in the
 * sanitiser, which filters, merges and ends the list before it is written compactly. The last
 * result is remembered per thread, so reading it again skips the parsing. Edits that
 * keepsRestrictedFinalAnswerForm accepts can be written directly by
 * restrictedFinalAnswerTextOfKeptForm, which refreshes the same memory.
 */
#include "lib/rich_text/restricted_final_answer.h"

#include "lib/rich_text/json_text.h"
#include "lib/rich_text/math_payload.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

namespace rich_text {

using delta::Json;

namespace {

// Used by both the sanitiser and keepsRestrictedFinalAnswerForm. The two must agree, or the direct
// path would store styles that the full path drops.
constexpr std::array<std::string_view, 4> allowedAttributeKeys = {"bold", "italic", "underline",
                                                                  "strike"};

// A style survives only as the boolean true: {"bold": true, "italic": false, "color": "red"}
// leaves {"bold": true}. Attributes that are not an object count as none.
Json sanitizeAttributes(const Json &attributes) {
    Json kept = Json::object();
    if (!attributes.is_object())
        return kept;
    for (const auto &[key, value] : attributes.items()) {
        bool allowed = false;
        for (const auto name : allowedAttributeKeys)
            allowed = allowed || key == name;
        if (allowed && value.is_boolean() && value.get<bool>())
            kept[key] = true;
    }
    return kept;
}

// Returns none for an empty text and for an embed that is no formula. The caller must have checked
// that "insert" exists, since at() throws otherwise.
std::optional<Json> sanitizeOperation(const Json &element) {
    const Json &insert = element.at("insert");
    const Json attributes =
        sanitizeAttributes(element.contains("attributes") ? element.at("attributes") : Json());
    Json operation = Json::object();
    if (insert.is_string()) {
        if (insert.get_ref<const std::string &>().empty())
            return std::nullopt;
        operation["insert"] = insert;
    } else {
        const auto math = decodeMathInsert(insert);
        if (!math)
            return std::nullopt;
        // The formula is rebuilt, not copied, so the bare form and both envelope forms end up in
        // the same shape.
        operation["insert"] =
            buildLegacySafeMathInsert(math->latex, math->fontSize, math->templateId, math->visual);
    }
    // Left out when empty, so that an unstyled text has a single spelling.
    if (!attributes.empty())
        operation["attributes"] = attributes;
    return operation;
}

// The shared empty object lets a reference be returned when the key is absent, and makes absent
// and empty attributes compare equal.
const Json &attributesOf(const Json &operation) {
    static const Json empty = Json::object();
    const auto found = operation.find("attributes");
    return found == operation.end() ? empty : *found;
}

// The canonical text made last. The form is its own canonical form, and the text just made is
// often read again at once (the editor stores it, each state that holds it reads it): comparing
// costs less than parsing.
QString &lastCanonicalText() {
    // One string per thread, so no lock is needed. It starts empty, which is no canonical text;
    // the reader deals with empty input before comparing.
    thread_local QString text;
    return text;
}

// Merges only text with text of equal styles; a formula between two texts keeps them apart.
void appendOrMerge(std::vector<Json> &result, Json operation) {
    if (!result.empty()) {
        Json &last = result.back();
        if (last["insert"].is_string() && operation["insert"].is_string() &&
            delta::sameJson(attributesOf(last), attributesOf(operation))) {
            last["insert"] = last["insert"].get<std::string>() +
                             operation["insert"].get_ref<const std::string &>();
            return;
        }
    }
    result.push_back(std::move(operation));
}

}  // namespace

QString canonicalEmptyRestrictedFinalAnswerDeltaJson() {
    return QStringLiteral(R"([{"insert":"\n"}])");
}

std::optional<std::vector<Json>> tryDecodeStrictDeltaOps(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    auto value = parseJson(text);
    // Deeper values than any document holds are not read: writing them would recurse too far.
    if (!value || !value->is_array() || nestingDepth(*value) > delta::maxValueNesting)
        return std::nullopt;
    std::vector<Json> ops;
    ops.reserve(value->size());
    // One unfit element refuses the whole list, whereas sanitizeRestrictedFinalAnswerOps merely
    // skips it. So [{"insert":"a"},5] is later shown literally, as plain text.
    for (auto &element : *value) {
        if (!element.is_object() || !element.contains("insert"))
            return std::nullopt;
        ops.push_back(std::move(element));
    }
    return ops;
}

QString canonicalizeRestrictedFinalAnswerDeltaJson(const QString &text) {
    if (text.isEmpty())
        return canonicalEmptyRestrictedFinalAnswerDeltaJson();
    QString &lastCanonical = lastCanonicalText();
    if (text == lastCanonical)
        return lastCanonical;
    QString canonical;
    // Valid JSON that is no list also counts as plain text: 12 becomes [{"insert":"12\n"}].
    if (const auto ops = tryDecodeStrictDeltaOps(text))
        canonical = canonicalizeRestrictedFinalAnswerDeltaOps(*ops);
    else
        canonical = canonicalizeRestrictedFinalAnswerPlainText(text);
    lastCanonical = canonical;
    return canonical;
}

QString canonicalizeRestrictedFinalAnswerPlainText(const QString &text) {
    if (text.isEmpty())
        return canonicalEmptyRestrictedFinalAnswerDeltaJson();
    // The two unstyled inserts are merged by the sanitiser. The line feed is added even if the
    // text already ends with one: "x\n" gives "x\n\n".
    return canonicalizeRestrictedFinalAnswerDeltaOps(
        {Json{{"insert", text.toStdString()}}, Json{{"insert", "\n"}}});
}

QString canonicalizeRestrictedFinalAnswerDeltaOps(const std::vector<Json> &ops) {
    // An exception while sanitising or writing yields the empty answer, which keeps the promise
    // that these functions never fail.
    try {
        return jsonText(compactJson(Json(sanitizeRestrictedFinalAnswerOps(ops))));
    } catch (const std::exception &) {
        return canonicalEmptyRestrictedFinalAnswerDeltaJson();
    }
}

std::vector<Json> sanitizeRestrictedFinalAnswerOps(const std::vector<Json> &ops) {
    std::vector<Json> result;
    for (const auto &element : ops) {
        if (!element.is_object() || !element.contains("insert"))
            continue;
        std::optional<Json> operation;
        try {
            operation = sanitizeOperation(element);
        } catch (const std::exception &) {
            continue;  // an operation that cannot be read is dropped alone
        }
        // Dropped operations never reach the result, so the texts around them can meet: "a", an
        // image and "b" become "ab".
        if (operation)
            appendOrMerge(result, std::move(*operation));
    }
    if (result.empty())
        return {Json{{"insert", "\n"}}};
    const Json &lastInsert = result.back()["insert"];
    // Needed after a formula or a text without a final line feed. Unstyled "x" becomes "x\n" in
    // place, while bold "x" is followed by a separate unstyled "\n".
    if (!(lastInsert.is_string() && lastInsert.get_ref<const std::string &>().ends_with('\n')))
        appendOrMerge(result, Json{{"insert", "\n"}});
    return result;
}

// Looks at the change alone, so its cost does not grow with the answer. Removals and plain retains
// pass because they add no styles or embeds.
bool keepsRestrictedFinalAnswerForm(const delta::Delta &change) {
    for (const delta::Op &op : change.ops()) {
        if (op.kind == delta::Op::Kind::remove)
            continue;
        if (op.kind == delta::Op::Kind::retain) {
            if (!op.attributes.is_null())
                return false;
            continue;
        }
        if (op.isEmbed())
            return false;
        const Json &attributes = op.attributes.get();
        if (attributes.is_null())
            continue;
        if (!attributes.is_object())
            return false;
        for (const auto &[key, value] : attributes.items()) {
            const bool allowed = std::find(allowedAttributeKeys.begin(), allowedAttributeKeys.end(),
                                           key) != allowedAttributeKeys.end();
            // The same test as in sanitizeAttributes, except that a misfit refuses the change
            // instead of being dropped.
            if (!allowed || !value.is_boolean() || !value.get<bool>())
                return false;
        }
    }
    return true;
}

// Checks nothing itself: the document must have been canonical and each change since accepted by
// keepsRestrictedFinalAnswerForm. Otherwise a text that is not canonical would be remembered, and
// canonicalizeRestrictedFinalAnswerDeltaJson would return it unchanged.
QString restrictedFinalAnswerTextOfKeptForm(const delta::Delta &document) {
    QString text = jsonText(compactJson(document.toJson()));
    lastCanonicalText() = text;
    return text;
}

delta::Delta decodeRestrictedFinalAnswerDocument(const QString &text) {
    // Held in a local because the view passed to the parser points into its bytes.
    const QByteArray canonical = canonicalizeRestrictedFinalAnswerDeltaJson(text).toUtf8();
    const std::optional<delta::Delta> document = delta::Delta::tryFromJsonText(
        std::string_view(canonical.constData(), std::size_t(canonical.size())),
        delta::Delta::Shapes::listOnly);
    if (!document || document->empty() || !document->isDocument())
        return delta::Delta::emptyDocument();
    return *document;
}

}  // namespace rich_text
