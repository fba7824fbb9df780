// Arbitrary bytes as pasted Markdown: the conversion ends (a refusal is fine), yields a document of
// inserts only with no link or image outside the safe schemes, and that document survives its
// JSON text unchanged.

#include "lib/rich_text/markdown_to_delta.h"
#include "pasted_document_check.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
    const QString markdown =
        QString::fromUtf8(reinterpret_cast<const char *>(bytes), qsizetype(size));
    paste_fuzz::checkPastedDocument(rich_text::markdownToDelta(markdown));
    return 0;
}
