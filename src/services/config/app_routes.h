#pragma once

// The paths of the parameterised routes, for everything that navigates to them.

#include <QString>

#include <cstdint>

namespace app {

struct AppRoutes {
    AppRoutes() = delete;

    static QString mindmapEditPath(std::int64_t spectrumId);
    static QString mindmapErrataPath(std::int64_t spectrumProductId);
    static QString presentationPath(std::int64_t spectrumId);
    static QString previewMindmapPath(std::int64_t spectrumProductId);
    static QString learningPath(std::int64_t accessId);
    static QString authorDataDetailPath(std::int64_t spectrumProductId);
    // With the query member "name" when the trimmed name is not empty.
    static QString authorSpectrumStudentsPath(std::int64_t spectrumProductId, const QString &name);
    // With "displayName" then "spectrumName", each only when its trimmed value is not empty.
    static QString authorSpectrumStudentDetailPath(std::int64_t spectrumProductId,
                                                   std::int64_t learningSpectrumId,
                                                   const QString &displayName,
                                                   const QString &spectrumName);
    static QString studentDataDetailPath(std::int64_t accessId);
    // The case id is one path segment: percent-encoded, so that "/", "?" or "#" in it stay in it.
    static QString feedbackDetailPath(const QString &caseId);

    // A URL query component: UTF-8, percent-encoded, a blank as "+".
    static QString encodeQueryComponent(const QString &value);
};

}  // namespace app
