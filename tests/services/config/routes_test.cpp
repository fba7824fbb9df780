// The pure parts of routing: the sign-in redirect, the path builders, the route providers'
// helpers and the split-layout width.

#include "services/config/app_routes.h"
#include "services/config/auth_route_guard.h"
#include "services/config/route_providers.h"
#include "services/workspace/platform_utils.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using app::AppRoutes;

// phoneBound has three states: true, false, and empty for not known yet. An empty `expected` means
// the location stays, which differs from a redirect to the same page.
struct RedirectCase {
    bool signedIn;
    std::optional<bool> phoneBound;
    const char *location;
    std::optional<const char *> expected;
};

// Order decides where rules overlap. {signed out, unbound, "/auth"} stays on the sign-in page, so
// the signed-in check comes before the phone check; {signed in, unbound, "/auth"} goes to
// "/bind-phone", so the phone check comes before the way home to "/". An unknown binding must not
// be read as unbound, or signed-in users would be sent to the binding page until the state is
// known.
TEST(AuthRouteRedirect, FollowsTheFirstRuleThatFits) {
    const std::optional<bool> unknown;
    const RedirectCase cases[] = {
        // Signed out: only the sign-in pages stay.
        {false, unknown, "/mindmap/5", "/auth"},
        {false, unknown, "/bind-phone", "/auth"},
        {false, unknown, "/phone-login", std::nullopt},
        {false, unknown, "/auth", std::nullopt},
        {false, unknown, "/phone-password-login", std::nullopt},
        {false, unknown, "/phone-password-setup", std::nullopt},
        {false, unknown, "/", "/auth"},
        {false, true, "/settings", "/auth"},
        {false, false, "/auth", std::nullopt},
        // Signed in with a known unbound phone: the binding page comes first.
        {true, false, "/auth", "/bind-phone"},
        {true, false, "/settings", "/bind-phone"},
        {true, false, "/bind-phone", std::nullopt},
        // Binding state not known: only the signed-in state counts.
        {true, unknown, "/bind-phone", std::nullopt},
        {true, unknown, "/auth", "/"},
        {true, unknown, "/phone-login", "/"},
        {true, unknown, "/settings", std::nullopt},
        // Bound.
        {true, true, "/bind-phone", "/"},
        {true, true, "/phone-password-setup", "/"},
        {true, true, "/", std::nullopt},
        // Locations compare exactly.
        {true, true, "/auth/", std::nullopt},
        {false, unknown, "/auth/", "/auth"},
    };
    for (const RedirectCase &c : cases) {
        const auto got = app::resolveAuthRouteRedirect(c.signedIn, c.phoneBound, c.location);
        // Both sides need the same optional type: comparing text with a `const char *` inside an
        // optional would not tell "no redirect" from a path.
        const std::optional<QString> expected =
            c.expected ? std::optional<QString>(QString::fromUtf8(*c.expected)) : std::nullopt;
        EXPECT_EQ(got, expected) << "signedIn=" << c.signedIn << " bound="
                                 << (c.phoneBound ? (*c.phoneBound ? "yes" : "no") : "unknown")
                                 << " at " << c.location;
    }
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold, so an id that passed through floating
// point would end in 2. Names are trimmed first, and a blank one drops its parameter, along with
// the question mark if none is left. Query values and path segments are encoded differently: a
// space becomes + in a query, where a real + turns into %2B, but %20 in the feedback segment.
TEST(AppRoutes, BuildsEveryPath) {
    const std::pair<QString, const char *> cases[] = {
        {AppRoutes::mindmapEditPath(12), "/mindmap/12"},
        {AppRoutes::mindmapErrataPath(3), "/errata/3"},
        {AppRoutes::presentationPath(-4), "/presentation/-4"},
        {AppRoutes::previewMindmapPath(9007199254740993), "/preview/9007199254740993"},
        {AppRoutes::learningPath(0), "/learning/0"},
        {AppRoutes::authorDataDetailPath(21), "/data/author/21"},
        {AppRoutes::authorSpectrumStudentsPath(7, QStringLiteral("  ")), "/data/author/7/students"},
        {AppRoutes::authorSpectrumStudentsPath(7, QStringLiteral(" 高一 (1) 班 ")),
         "/data/author/7/students?name=%E9%AB%98%E4%B8%80+%281%29+%E7%8F%AD"},
        {AppRoutes::authorSpectrumStudentDetailPath(7, 9, QStringLiteral(u" 张 三 "), QString()),
         "/data/author/7/students/9?displayName=%E5%BC%A0+%E4%B8%89"},
        {AppRoutes::authorSpectrumStudentDetailPath(7, 9, QString(), QStringLiteral("a+b&c=d")),
         "/data/author/7/students/9?spectrumName=a%2Bb%26c%3Dd"},
        {AppRoutes::authorSpectrumStudentDetailPath(7, 9, QStringLiteral("x"), QStringLiteral("y")),
         "/data/author/7/students/9?displayName=x&spectrumName=y"},
        {AppRoutes::authorSpectrumStudentDetailPath(7, 9, QStringLiteral(" "),
                                                    QStringLiteral("\t")),
         "/data/author/7/students/9"},
        {AppRoutes::studentDataDetailPath(24), "/data/student/24"},
        {AppRoutes::feedbackDetailPath(QStringLiteral("case-1")), "/feedback/case-1"},
        // One path segment, whatever the case id holds.
        {AppRoutes::feedbackDetailPath(QStringLiteral("a/b?c#d")), "/feedback/a%2Fb%3Fc%23d"},
        {AppRoutes::feedbackDetailPath(QStringLiteral(u"反馈 1")),
         "/feedback/%E5%8F%8D%E9%A6%88%201"},
    };
    for (const auto &[got, expected] : cases)
        EXPECT_EQ(got, QString::fromUtf8(expected));
}

// Absent, empty and blank ids all come back as nullopt, so callers have a single form of "no
// session" to test for. Blanks inside an id are not covered here; only those around it go.
TEST(RouteProviders, NormalizesEditorSessionIds) {
    EXPECT_EQ(app::normalizeEditorSessionId(std::nullopt), std::nullopt);
    EXPECT_EQ(app::normalizeEditorSessionId(QString()), std::nullopt);
    EXPECT_EQ(app::normalizeEditorSessionId(QStringLiteral(" \t\n")), std::nullopt);
    EXPECT_EQ(app::normalizeEditorSessionId(QStringLiteral("  ab-1 ")), QStringLiteral("ab-1"));
}

TEST(RouteProviders, ExtrasAreEqualWhenEveryFieldIsAndHashAlike) {
    using app::MindmapEditorMode;
    using app::MindmapEditRouteExtra;
    // Each variant changes one field of this base. The third field is varied twice, to empty and
    // to 0, because an absent number and a zero must stay different.
    const MindmapEditRouteExtra base{QStringLiteral("s"), MindmapEditorMode::errata, 3, 4};
    const MindmapEditRouteExtra variants[] = {
        {std::nullopt, MindmapEditorMode::errata, 3, 4},
        {QStringLiteral("t"), MindmapEditorMode::errata, 3, 4},
        {QStringLiteral("s"), MindmapEditorMode::editable, 3, 4},
        {QStringLiteral("s"), MindmapEditorMode::errata, std::nullopt, 4},
        {QStringLiteral("s"), MindmapEditorMode::errata, 0, 4},
        {QStringLiteral("s"), MindmapEditorMode::errata, 3, std::nullopt},
    };
    const MindmapEditRouteExtra copy = base;
    EXPECT_EQ(copy, base);
    EXPECT_EQ(qHash(copy), qHash(base));
    // Starts with the hash of the base and gains one per variant, so 1 + 6 = 7 entries remain when
    // no two hashes collide.
    QSet<std::size_t> hashes{qHash(base)};
    for (const MindmapEditRouteExtra &variant : variants) {
        EXPECT_NE(variant, base);
        hashes.insert(qHash(variant));
    }
    // Not required, but a hash that ignored a field would collapse these.
    EXPECT_EQ(hashes.size(), 7);
    // QSet needs equality and qHash to agree: if equal extras hashed differently, the copy could
    // land beside the base as a second entry.
    QSet<MindmapEditRouteExtra> set{base, copy};
    EXPECT_EQ(set.size(), 1);
}

// The limit itself belongs to the split side: 1100 splits and 1099.99 does not. Infinity has to
// give false although it is greater than 1100, so a plain `width >= 1100` is not enough; NaN would
// already fail that comparison.
TEST(PlatformUtils, SplitsFromAWidthOf1100) {
    const std::pair<double, bool> cases[] = {
        {1099, false},
        {1099.99, false},
        {1100, true},
        {1920, true},
        {0, false},
        {std::numeric_limits<double>::infinity(), false},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const auto &[width, split] : cases)
        EXPECT_EQ(tools::shouldUseSplitLayoutByInput(width), split) << width;
}

}  // namespace
