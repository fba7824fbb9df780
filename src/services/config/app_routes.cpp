/*
 * Turns ids and free text into the path strings used for navigation. Most paths are a fixed prefix
 * plus a decimal id, which needs no encoding; the longer author paths extend authorDataDetailPath,
 * so a change to that prefix reaches them as well. Free text is encoded on its way in, by one rule
 * for query values and another for a path segment.
 */
#include "services/config/app_routes.h"

#include <QUrl>

#include <utility>
#include <vector>

namespace app {

namespace {

QString withId(const char *prefix, std::int64_t id) {
    return QLatin1String(prefix) + QString::number(id);
}

// Keeps the order of the members and drops blank ones: "/p" with name " A B " and an empty second
// member gives "/p?name=A+B". Only values are encoded, so keys must be plain text that needs no
// escaping.
QString withQuery(QString path, const std::vector<std::pair<const char *, QString>> &members) {
    QString query;
    for (const auto &[key, value] : members) {
        const QString trimmed = value.trimmed();
        if (trimmed.isEmpty())
            continue;
        // The separator depends on what has been written so far, not on the index, so a skipped
        // first member still leaves "?" in front of the next one.
        query += (query.isEmpty() ? QStringLiteral("?") : QStringLiteral("&")) +
                 QLatin1String(key) + u'=' + AppRoutes::encodeQueryComponent(trimmed);
    }
    return path + query;
}

}  // namespace

QString AppRoutes::encodeQueryComponent(const QString &value) {
    // Blanks are encoded first as %20 and then turned into "+", the form of a query component;
    // a literal "+" was already encoded as %2B.
    QByteArray encoded = QUrl::toPercentEncoding(value);
    // The replacement is unambiguous: "a b+c" is "a%20b%2Bc" by now and becomes "a+b%2Bc", while a
    // literal "%20" in the value is already "%2520".
    encoded.replace("%20", "+");
    return QString::fromLatin1(encoded);
}

QString AppRoutes::mindmapEditPath(std::int64_t spectrumId) {
    return withId("/mindmap/", spectrumId);
}
QString AppRoutes::mindmapErrataPath(std::int64_t spectrumProductId) {
    return withId("/errata/", spectrumProductId);
}
QString AppRoutes::presentationPath(std::int64_t spectrumId) {
    return withId("/presentation/", spectrumId);
}
QString AppRoutes::previewMindmapPath(std::int64_t spectrumProductId) {
    return withId("/preview/", spectrumProductId);
}
QString AppRoutes::learningPath(std::int64_t accessId) {
    return withId("/learning/", accessId);
}
QString AppRoutes::authorDataDetailPath(std::int64_t spectrumProductId) {
    return withId("/data/author/", spectrumProductId);
}
QString AppRoutes::authorSpectrumStudentsPath(std::int64_t spectrumProductId, const QString &name) {
    return withQuery(authorDataDetailPath(spectrumProductId) + QStringLiteral("/students"),
                     {{"name", name}});
}
QString AppRoutes::authorSpectrumStudentDetailPath(std::int64_t spectrumProductId,
                                                   std::int64_t learningSpectrumId,
                                                   const QString &displayName,
                                                   const QString &spectrumName) {
    // For the ids 7 and 9 with both names blank this is "/data/author/7/students/9".
    return withQuery(authorDataDetailPath(spectrumProductId) + QStringLiteral("/students/") +
                         QString::number(learningSpectrumId),
                     {{"displayName", displayName}, {"spectrumName", spectrumName}});
}
QString AppRoutes::studentDataDetailPath(std::int64_t accessId) {
    return withId("/data/student/", accessId);
}
QString AppRoutes::feedbackDetailPath(const QString &caseId) {
    // In a path "+" is not a blank, so encodeQueryComponent would not fit: "a/b c" becomes
    // "a%2Fb%20c" here. The id is not trimmed.
    return QStringLiteral("/feedback/") + QString::fromLatin1(QUrl::toPercentEncoding(caseId));
}

}  // namespace app
