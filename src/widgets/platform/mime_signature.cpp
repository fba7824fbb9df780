#include "widgets/platform/mime_signature.h"

#include <QByteArrayView>

namespace app {

namespace {

// The only signatures content is typed by. Qt's whole database would also type an empty file,
// text that looks like XML or HTML and any other format it knows, and so overrule the name.
struct MimeSignature {
    QByteArrayView bytes;
    const char *mime;
};
constexpr MimeSignature mimeSignatures[] = {
    {"\x89PNG\r\n\x1a\n", "image/png"},
    {"\xff\xd8\xff", "image/jpeg"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
    {QByteArrayView("II*\0", 4), "image/tiff"},
    {QByteArrayView("MM\0*", 4), "image/tiff"},
    {"%PDF", "application/pdf"},
};

}  // namespace

std::optional<QString> mimeTypeBySignature(const QByteArray &bytes) {
    const QByteArray header = bytes.left(12);
    for (const MimeSignature &signature : mimeSignatures)
        if (header.startsWith(signature.bytes))
            return QString::fromLatin1(signature.mime);
    return std::nullopt;
}

}  // namespace app
