// Arbitrary bytes as pasted Markdown: the conversion ends (a refusal is fine), yields a document of
// inserts only, and that document survives its JSON text unchanged.

#include "lib/rich_text/markdown_to_delta.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
    const QString markdown =
        QString::fromUtf8(reinterpret_cast<const char *>(bytes), qsizetype(size));
    const std::optional<delta::Delta> document = rich_text::markdownToDelta(markdown);
    if (!document)
        return 0;
    if (!document->isDocument())
        std::abort();
    if (delta::Delta::fromJsonText(document->toJsonText()) != *document)
        std::abort();
    return 0;
}
