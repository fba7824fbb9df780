// Arbitrary text as a stored final answer and as lecture content: the answer's filter never
// throws and always gives a document of text and formulas styled with the four inline styles,
// ending in a line break; its visibility agrees with what it kept; and reading the operation
// list either gives the list (or the object's "ops" list) or fails with the format error.
// Aborts otherwise.

#include "lib/rich_text/json_text.h"
#include "lib/rich_text/math_payload.h"
#include "protocol/values/errors.h"
#include "shared/node_content/viewer/quill_content_view.h"
#include "shared/node_content/viewer/restricted_final_answer_view.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using delta::Json;

void require(bool holds, const char *what) {
    if (holds)
        return;
    std::fprintf(stderr, "viewer_content_fuzz: %s\n", what);
    std::abort();
}

void checkAnswer(const std::optional<QString> &text) {
    const std::vector<Json> ops = node_content::detail::buildRestrictedFinalAnswerViewerOps(text);
    require(!ops.empty(), "no operation");
    bool visible = false;
    Json list = Json::array();
    for (const Json &op : ops) {
        require(op.is_object() && op.contains("insert"), "an operation without an insert");
        require(op.size() <= 2, "an operation with more than insert and attributes");
        const Json &insert = op["insert"];
        if (insert.is_string()) {
            require(!insert.get_ref<const std::string &>().empty(), "an empty text");
            QString content = rich_text::jsonText(insert.get_ref<const std::string &>());
            content.remove(QLatin1Char('\n'));
            visible = visible || !content.trimmed().isEmpty();
        } else {
            require(rich_text::extractMathRawFromInsert(insert).has_value(), "a kept embed");
            visible = true;
        }
        if (const auto attributes = op.find("attributes"); attributes != op.end()) {
            require(attributes->is_object() && !attributes->empty(), "empty attributes kept");
            for (const auto &[key, value] : attributes->items())
                require(
                    node_content::detail::allowedRestrictedFinalAnswerAttributeKeys().count(key) &&
                        value == Json(true),
                    "an attribute beyond the four styles");
        }
        list.push_back(op);
    }
    const Json &last = ops.back()["insert"];
    require(last.is_string() && last.get_ref<const std::string &>().ends_with('\n'),
            "no final line break");
    require(node_content::hasVisibleRestrictedFinalAnswer(text) == visible,
            "visibility disagrees with the operations");
    try {
        require(delta::Delta::fromJson(list, delta::Delta::Shapes::listOnly).isDocument(),
                "not a document");
    } catch (const std::exception &) {
        require(false, "the filtered operations do not make a document");
    }
    require(node_content::detail::buildRestrictedFinalAnswerViewerOps(text) == ops,
            "the filter is not stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    checkAnswer(text);

    if (const std::optional<Json> decoded = rich_text::parseJson(text)) {
        try {
            const Json ops = node_content::detail::extractQuillOpsJson(*decoded);
            require(ops.is_array(), "operations that are no list");
            require(ops == *decoded || (decoded->is_object() && ops == decoded->at("ops")),
                    "operations from elsewhere");
        } catch (const protocol::FormatError &error) {
            require(!decoded->is_array(), "a list refused");
            require(std::string(error.what()) == "Unsupported delta json", "another message");
        }
        // The same text under "ops" reads alike.
        const QString wrappedText = QStringLiteral(R"({"ops":)") + text + QLatin1Char('}');
        // Short of the reader's nesting limit, so that the wrapped text still reads.
        if (decoded->is_array() && rich_text::nestingDepth(*decoded) < 64)
            require(node_content::detail::buildRestrictedFinalAnswerViewerOps(wrappedText) ==
                        node_content::detail::buildRestrictedFinalAnswerViewerOps(text),
                    "a list and the same list under ops differ");
    }
    return 0;
}
