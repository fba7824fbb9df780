/*
 * Checks how a live node and an editor's node are compared: both are normalised, the first
 * remaining difference is named as a path such as root.tags.length, and two rules decide whether a
 * difference at that path may be ignored. The tables build a fresh pair of nodes for each row,
 * apply the row's change and compare the outcome with the expected one. The normaliser and the
 * path search are also tested alone, so a failing node comparison can be traced to the step that
 * caused it.
 */
#include "app_fakes.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/storage/storage.h"
#include "protocol/values/json.h"
#include "services/node_editing/content_state.h"
#include "shared/authoring/versions/snapshot_comparison_service.h"

#include <gtest/gtest.h>

#include <functional>

using authoring::SnapshotComparisonService;
using authoring::SnapshotDeltaNormalizer;
using protocol::Json;

namespace {

// One formula in two spellings: as a math embed, and as the same JSON packed as a string under
// custom. Both are JSON objects, to be put unquoted where a delta has its insert value.
const QString bareFormula = QStringLiteral(R"({"math":"x^2"})");
const QString customFormula = QStringLiteral(R"({"custom":"{\"math\":\"x^2\"}"})");

// The content id is random on each call, so two problems made from the same name and stem differ
// in their ids alone. The answer is plain text on purpose: the tables set it against its delta
// form.
std::shared_ptr<protocol::Problem> makeProblem(const QString &name, const QString &stem,
                                               bool withContent = true) {
    auto problem = std::make_shared<protocol::Problem>();
    problem->name = name;
    problem->contentId = QUuid::createUuid();
    if (withContent) {
        problem->content = std::make_shared<protocol::ProblemContent>();
        problem->content->id = problem->contentId;
        problem->content->content = stem;
        problem->content->answer = QStringLiteral("42");
    }
    return problem;
}

std::shared_ptr<protocol::ServerNode> makeProblemNode() {
    auto node = std::make_shared<protocol::ServerNode>();
    node->title = QStringLiteral(R"([{"insert":"Title\n"}])");
    node->tags = QList<QString>{QStringLiteral("b"), QStringLiteral("a")};
    node->todoCount = 0;
    node->problems = {
        makeProblem(QStringLiteral("P1"), QStringLiteral(R"([{"insert":"stem\n"}])"))};
    auto media = std::make_shared<protocol::CosIndex>();
    media->stringUuidKey = QStringLiteral("key-1");
    media->contentType = QStringLiteral("image/png");
    media->stringUrl = QStringLiteral("https://a.example/1.png");
    media->fileSize = 100;
    node->problems[0]->content->cosIndexes = {media};
    return node;
}

}  // namespace

// ---- Equality of normalised nodes -----------------------------------------------------------

TEST(SnapshotComparison, EquivalentFormsCompareEqualAndRealChangesDoNot) {
    using Change = std::function<void(protocol::ServerNode &)>;
    // Each row changes the editor's node only. Rows marked same cover what normalising must even
    // out; the others make sure it does not even out too much, and name the path where the
    // difference has to appear.
    const struct Row {
        const char *name;
        Change change;
        bool same;
        QString path;  // of the first difference, when not the same
    } rows[] = {
        {"title with line breaks, carriage returns and blanks",
         [](auto &n) { n.title = QStringLiteral(R"([{"insert":"  Title\r\n"}])"); },
         true,
         {}},
        {"plain title equal to the delta's text",
         [](auto &n) { n.title = QStringLiteral(" Title "); },
         true,
         {}},
        {"tags in another order",
         [](auto &n) {
             // The live node has b, a. Normalising sorts both lists to a, b, so only the set of
             // tags counts, not the order in which they were added.
             n.tags = QList<QString>{QStringLiteral("a"), QStringLiteral("b")};
         },
         true,
         {}},
        {"todo count absent against 0", [](auto &n) { n.todoCount = std::nullopt; }, true, {}},
        {"no introduction media against an empty list",
         [](auto &n) { n.introBodyCosIndexes = QList<std::shared_ptr<protocol::CosIndex>>{}; },
         true,
         {}},
        {"introduction media against none",
         [](auto &n) { n.introBodyCosIndexes = n.problems[0]->content->cosIndexes; }, false,
         QStringLiteral("root.introBodyCosIndexes")},
        {"media address and size of the same stored media",
         [](auto &n) {
             // The reference is to the list's entry, so the assignment swaps in a changed copy.
             // Its key stays key-1, and the key is what identifies the stored medium.
             auto &media = n.problems[0]->content->cosIndexes[0];
             media = media->copyWith({.stringUrl = QStringLiteral("https://b.example/x"),
                                      .fileSize = 999,
                                      .uploadFee = 3});
         },
         true,
         {}},
        {"server ids of the problem and its content",
         [](auto &n) {
             // Gives the problem a fresh content id and takes the content's own id away, leaving a
             // temporary one, all without touching what the author wrote. None of it may count as
             // a difference.
             n.problems[0]->contentId = QUuid::createUuid();
             n.problems[0]->needUpdate = true;
             n.problems[0]->content->id = std::nullopt;
             n.problems[0]->content->tempId = QStringLiteral("tmp");
         },
         true,
         {}},
        {"final answer before canonicalisation",
         [](auto &n) { n.problems[0]->content->answer = QStringLiteral(R"([{"insert":"42\n"}])"); },
         true,
         {}},
        {"another title", [](auto &n) { n.title = QStringLiteral("Other"); }, false,
         QStringLiteral("root.title")},
        {"another tag", [](auto &n) { n.tags = QList<QString>{QStringLiteral("a")}; }, false,
         QStringLiteral("root.tags.length")},
        {"another problem name", [](auto &n) { n.problems[0]->name = QStringLiteral("P2"); }, false,
         QStringLiteral("root.problems[0].name")},
        {"another stem",
         [](auto &n) {
             // One character more in the statement. The path ends in content.content because the
             // problem's content object has a text field of the same name.
             n.problems[0]->content->content = QStringLiteral(R"([{"insert":"stem!\n"}])");
         },
         false, QStringLiteral("root.problems[0].content.content")},
        {"another media key",
         [](auto &n) {
             // The counterpart of the address and size row: here the key itself changes, so
             // another medium is meant and the path leads down to the key.
             auto &media = n.problems[0]->content->cosIndexes[0];
             media = media->copyWith({.stringUuidKey = QStringLiteral("key-2")});
         },
         false, QStringLiteral("root.problems[0].content.cosIndexes[0].stringUuidKey")},
    };
    const SnapshotComparisonService service;
    for (const auto &row : rows) {
        const auto live = makeProblemNode();
        // The rows write through problems[0], so this relies on copyWith giving the editor
        // problems of its own. Were they shared, a change would reach the live node too, and the
        // rows that expect a difference would fail.
        const auto editor = live->copyWith({});
        row.change(*editor);
        EXPECT_EQ(service.isSameNodeSnapshot(*live, *editor), row.same) << row.name;
        // With nothing left to tell apart the path is the word unknown, not an empty string.
        EXPECT_EQ(service.firstNormalizedMismatchPath(*live, *editor),
                  row.same ? QStringLiteral("unknown") : row.path)
            << row.name;
    }
}

// A section's media compare as stored, as a problem's do: the signed address and the size of
// the same stored medium are no difference.
TEST(SnapshotComparison, IntroductionMediaCompareAsStored) {
    const SnapshotComparisonService service;
    auto live = makeProblemNode();
    live->introBodyCosIndexes = live->problems[0]->content->cosIndexes;
    auto editor = live->copyWith({});
    // A new list with a copied medium, so the live node keeps its own address and size. Both still
    // have key-1, and the nodes compare equal until the key becomes key-2 below.
    editor->introBodyCosIndexes =
        QList<std::shared_ptr<protocol::CosIndex>>{(*live->introBodyCosIndexes)[0]->copyWith(
            {.stringUrl = QStringLiteral("https://c.example/y"), .fileSize = 12})};
    EXPECT_TRUE(service.isSameNodeSnapshot(*live, *editor));
    (*editor->introBodyCosIndexes)[0] =
        (*editor->introBodyCosIndexes)[0]->copyWith({.stringUuidKey = QStringLiteral("key-2")});
    EXPECT_EQ(service.firstNormalizedMismatchPath(*live, *editor),
              QStringLiteral("root.introBodyCosIndexes[0].stringUuidKey"));
}

// The caller's node is compared by its JSON text before and after, which would show tags sorted in
// place or media stripped in the source. The checks after that pin what the normalised copy drops
// and what it keeps.
TEST(SnapshotComparison, NormalisingLeavesTheSourceUntouched) {
    const auto node = makeProblemNode();
    const std::string before = protocol::dumpJson(node->toJson());
    const SnapshotComparisonService service;
    const auto normalized = service.normalizedNodeForSnapshotCompare(*node);
    EXPECT_EQ(protocol::dumpJson(node->toJson()), before);
    EXPECT_EQ(normalized->tags, (QList<QString>{"a", "b"}));
    // The content id and the media address are emptied, the storage key and the node's own id
    // stay.
    EXPECT_FALSE(normalized->problems[0]->contentId);
    EXPECT_EQ(normalized->problems[0]->content->cosIndexes[0]->stringUuidKey, "key-1");
    EXPECT_FALSE(normalized->problems[0]->content->cosIndexes[0]->stringUrl);
    EXPECT_EQ(normalized->id, node->id);
}

// The formula sits in both a stem and a title because the two fields are normalised by different
// routes: a stem stays a delta, a title becomes plain text.
TEST(SnapshotComparison, AFormulaInTheBareAndTheCustomFormCompareEqual) {
    const SnapshotComparisonService service;
    auto live = makeProblemNode();
    live->problems[0]->content->content =
        QStringLiteral(R"([{"insert":"a"},{"insert":%1},{"insert":"\n"}])").arg(bareFormula);
    live->title =
        QStringLiteral(R"([{"insert":"T "},{"insert":%1},{"insert":"\n"}])").arg(bareFormula);
    auto editor = live->copyWith({});
    editor->problems[0]->content->content =
        QStringLiteral(R"([{"insert":"a"},{"insert":%1},{"insert":"\n"}])").arg(customFormula);
    editor->title =
        QStringLiteral(R"([{"insert":"T "},{"insert":%1},{"insert":"\n"}])").arg(customFormula);
    EXPECT_TRUE(service.isSameNodeSnapshot(*live, *editor));

    // The stems still match, so the title alone has to tell x^2 from x^3. Reducing formulas to a
    // fixed placeholder, as titles do with other embeds, would make the two equal.
    editor->title =
        QStringLiteral(R"([{"insert":"T "},{"insert":{"math":"x^3"}},{"insert":"\n"}])");
    EXPECT_FALSE(service.isSameNodeSnapshot(*live, *editor)) << "another formula differs";
}

// ---- The normaliser -------------------------------------------------------------------------

TEST(SnapshotDeltaNormalizer, DeltaFields) {
    // Absent and empty texts come back as they are, and an object with ops keeps even its spacing.
    // A list is rewritten: [1, {"insert":"a"}, "x"] loses the number and the string and comes out
    // as [{"insert":"a"}]. The results are compared as text, so the order of keys counts: a
    // formula's payload has its four keys in alphabetical order, with null for those not given,
    // and the attributes stay beside it.
    const struct Row {
        const char *name;
        std::optional<QString> text;
        std::optional<QString> expected;
    } rows[] = {
        {"none", std::nullopt, std::nullopt},
        {"empty", QString(), QString()},
        {"an object with ops stays", QStringLiteral(R"({"ops": [ {"insert":"a"} ]})"),
         QStringLiteral(R"({"ops": [ {"insert":"a"} ]})")},
        {"non-objects dropped, written compact", QStringLiteral(R"([1, {"insert":"a"}, "x"])"),
         QStringLiteral(R"([{"insert":"a"}])")},
        {"other embeds unchanged", QStringLiteral(R"([{"insert":{"image":"k"}}])"),
         QStringLiteral(R"([{"insert":{"image":"k"}}])")},
        {"a formula in its normalised form",
         QStringLiteral(R"([{"insert":%1,"attributes":{"bold":true}}])").arg(bareFormula),
         QStringLiteral(R"([{"insert":{"math":{"fontSize":null,"latex":"x^2","templateId":null,)"
                        R"("visual":null}},"attributes":{"bold":true}}])")},
    };
    const SnapshotDeltaNormalizer normalizer;
    for (const auto &row : rows)
        EXPECT_EQ(normalizer.normalizeDeltaJsonField(row.text), row.expected) << row.name;
}

// An answer goes through canonicalisation, so the tests compare results with each other where the
// full text is not the point, and spell the text out only for the plain answer.
TEST(SnapshotDeltaNormalizer, FinalAnswers) {
    const SnapshotDeltaNormalizer normalizer;
    // A formula without a template id would get a new random one each time it is canonicalised.
    const QString withoutId = QStringLiteral(R"([{"insert":{"math":"x"}},{"insert":"\n"}])");
    // This first result is the reference: the same input again and the envelope form must equal
    // it, another formula must not.
    const QString first = normalizer.normalizeRestrictedFinalAnswerField(withoutId);
    EXPECT_EQ(normalizer.normalizeRestrictedFinalAnswerField(withoutId), first)
        << "one stored answer compares equal to itself";
    EXPECT_EQ(normalizer.normalizeRestrictedFinalAnswerField(
                  QStringLiteral(R"([{"insert":{"custom":"{\"math\":\"x\"}"}},{"insert":"\n"}])")),
              first)
        << "the envelope form of the same formula";
    // Guards the equalities above: they would also hold if the normaliser threw the formula away.
    EXPECT_NE(normalizer.normalizeRestrictedFinalAnswerField(
                  QStringLiteral(R"([{"insert":{"math":"y"}},{"insert":"\n"}])")),
              first);

    // Here math is a string that itself holds JSON, with the template id inside. Only the id is
    // looked for in the result, so the test does not depend on the other fields.
    const QString withId =
        QStringLiteral(R"([{"insert":{"math":"{\"latex\":\"x\",\"templateId\":\"t1\"}"}},)"
                       R"({"insert":"\n"}])");
    EXPECT_TRUE(normalizer.normalizeRestrictedFinalAnswerField(withId).contains(
        QStringLiteral(R"("templateId":"t1")")))
        << "a stored id is kept";
    // The line feed is added by the canonical form. This is why the plain 42 of makeProblem and
    // its delta form compare equal in the first table.
    EXPECT_EQ(normalizer.normalizeRestrictedFinalAnswerField(QStringLiteral("42")),
              QStringLiteral(R"([{"insert":"42\n"}])"))
        << "plain text becomes its canonical answer";
}

// The input comes back unchanged, so two equal broken texts still compare equal and different ones
// still differ. The capture has to exist before the call, or the log line would be missed.
TEST(SnapshotDeltaNormalizer, BrokenJsonIsReportedSilentlyAndKept) {
    app_test::LogCapture log;
    const SnapshotDeltaNormalizer normalizer;
    EXPECT_EQ(normalizer.normalizeDeltaJsonField(QStringLiteral("[{")), QStringLiteral("[{"));
    // Stops the test here when nothing was logged, since the next check reads the first line.
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.lines()[0].startsWith(
        QStringLiteral("[SnapshotDeltaNormalizer.normalizeDeltaJsonField] ")))
        << log.lines()[0].toStdString();
}

// A title ends as one line of text. In the second row the inserts join to a, CR, LF, b, c, LF; the
// carriage return goes, each line feed becomes a blank, and trimming takes the last one, which
// leaves "a bc".
TEST(SnapshotDeltaNormalizer, Titles) {
    const struct Row {
        const char *name;
        QString title;
        QString expected;
    } rows[] = {
        {"plain text trimmed", QStringLiteral("  a b \n"), QStringLiteral("a b")},
        {"line feeds become blanks, carriage returns go",
         QStringLiteral(R"([{"insert":"a\r\nb"},{"insert":"c\n"}])"), QStringLiteral("a bc")},
        {"other embeds", QStringLiteral(R"([{"insert":"a"},{"insert":{"image":"x"}}])"),
         QStringLiteral("a[embed]")},
        {"an element without insert adds nothing",
         QStringLiteral(R"([{"insert":"a"},{"retain":3}])"), QStringLiteral("a")},
        {"formulas as their normalised payload",
         QStringLiteral(R"([{"insert":%1}])").arg(customFormula),
         QStringLiteral(
             R"([math:{"fontSize":null,"latex":"x^2","templateId":null,"visual":null}])")},
    };
    const SnapshotDeltaNormalizer normalizer;
    for (const auto &row : rows)
        EXPECT_EQ(normalizer.normalizeTitle(row.title), row.expected) << row.name;
}

// ---- The first difference -------------------------------------------------------------------

TEST(SnapshotComparison, FindJsonDiffPath) {
    // The search goes down both values together and stops at the first difference. Keys are
    // visited in sorted order over both sides, so with z and b both different the answer is
    // root.b, however the text lists them. A key missing on one side differs from the same key
    // holding null, and values of different kinds end the path where they meet.
    const struct Row {
        const char *name;
        const char *a;
        const char *b;
        std::optional<QString> expected;
    } rows[] = {
        {"a list element", R"({"a":[1,2]})", R"({"a":[1,3]})", QStringLiteral("root.a[1]")},
        {"list lengths", "[1,2]", "[1,2,3]", QStringLiteral("root.length")},
        {"equal", R"({"a":{"b":[true,null]}})", R"({"a":{"b":[true,null]}})", std::nullopt},
        {"key order does not count", R"({"a":1,"b":2})", R"({"b":2,"a":1})", std::nullopt},
        {"keys sorted: the first of the union", R"({"z":1,"b":1})", R"({"z":2,"b":2})",
         QStringLiteral("root.b")},
        {"a key on one side only", R"({"a":1})", R"({"a":1,"c":null})", QStringLiteral("root.c")},
        {"a map against a list", R"({"a":{}})", R"({"a":[]})", QStringLiteral("root.a")},
        {"scalars", R"("x")", R"("y")", QStringLiteral("root")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(SnapshotComparisonService::findJsonDiffPath(protocol::parseJson(row.a),
                                                              protocol::parseJson(row.b),
                                                              QStringLiteral("root")),
                  row.expected)
            << row.name;
}

// ---- The two excuses ------------------------------------------------------------------------

TEST(SnapshotComparison, StaleSessionRule) {
    // A mismatch is ignored when the node is not among the edited ones and the path is exactly a
    // title, the tags or one of their parts, or a problem's name. The near misses check that the
    // whole path is matched: tagsX merely begins like tags, name.x goes on too far, and [a] is no
    // index, while [12] shows that an index may have several digits.
    const QUuid nodeId = QUuid::createUuid();
    const struct Row {
        QString path;
        bool edited;
        bool ignore;
    } rows[] = {
        {"root.title", false, true},
        {"root.title", true, false},
        {"root.tags", false, true},
        {"root.tags.length", false, true},
        {"root.tags[2]", false, true},
        {"root.tagsX", false, false},
        {"root.problems[0].name", false, true},
        {"root.problems[12].name", false, true},
        {"root.problems[0].name.x", false, false},
        {"root.problems[a].name", false, false},
        {"root.problems[0].content.content", false, false},
        {"root.introBody", false, false},
    };
    const SnapshotComparisonService service;
    for (const auto &row : rows) {
        // The same path gets opposite answers for root.title, depending on this set alone.
        const QSet<QUuid> edited = row.edited ? QSet<QUuid>{nodeId} : QSet<QUuid>{};
        EXPECT_EQ(service.shouldIgnoreStaleSessionFieldMismatch(row.path, edited, nodeId),
                  row.ignore)
            << row.path.toStdString() << (row.edited ? " (edited)" : "");
    }
}

// A problem node stored without problems opens with the editor's blank one; that blank alone is
// no draft, anything written in it or beside it is.
TEST(SnapshotComparison, TheEditorsBlankProblemOfAnEmptyProblemNodeIsNoDraft) {
    using Change = std::function<void(protocol::ServerNode & editor, protocol::ServerNode & live)>;
    // The path stays the same in all rows, so whatever refuses the excuse must come from the nodes
    // or from the edited set.
    const QString path = QStringLiteral("root.problems.length");
    const struct Row {
        const char *name;
        Change change;
        bool edited;
        bool ignore;
    } rows[] = {
        {"the blank alone", [](auto &, auto &) {}, false, true},
        {"after the author typed", [](auto &, auto &) {}, true, false},
        {"a statement written",
         [](auto &e, auto &) {
             e.problems[0]->content->content = QStringLiteral(R"([{"insert":"x\n"}])");
         },
         false, false},
        {"a name given", [](auto &e, auto &) { e.problems[0]->name = QStringLiteral("题目"); },
         false, false},
        {"a second blank",
         [](auto &e, auto &) {
             // Takes its user id from the first blank, so the count is what sets this row apart:
             // the excuse covers one blank, not several.
             e.problems.append(
                 node_editing::createEmptyProblem(e.problems[0]->content->authUserId));
         },
         false, false},
        {"a section",
         [](auto &e, auto &l) {
             // Both sides change kind, so the refusal comes from being sections and not from two
             // kinds that disagree.
             e.kind = protocol::ServerNodeKind::section;
             l.kind = protocol::ServerNodeKind::section;
         },
         false, false},
        {"the live node holds a problem",
         [](auto &, auto &l) { l.problems.append(makeProblem("Q", "[]")); }, false, false},
    };
    const SnapshotComparisonService service;
    for (const auto &row : rows) {
        // The live side is emptied before it is copied, then the editor alone gets the blank
        // problem. The copy keeps the node id, which the edited set below relies on.
        auto live = makeProblemNode();
        live->problems.clear();
        auto editor = live->copyWith({});
        editor->problems = {node_editing::createEmptyProblem(QUuid::createUuid())};
        row.change(*editor, *live);
        const QSet<QUuid> edited = row.edited ? QSet<QUuid>{editor->id} : QSet<QUuid>{};
        EXPECT_EQ(
            service.shouldIgnoreHydrationGapMismatch(*editor, *live, path, edited, editor->id),
            row.ignore)
            << row.name;
    }
    // The comparison names that path first.
    auto live = makeProblemNode();
    // Ties the rule to the comparison: one problem against none has to yield the very path the
    // table hands in, or the excuse would not be reached in use.
    live->problems.clear();
    auto editor = live->copyWith({});
    editor->problems = {node_editing::createEmptyProblem(QUuid::createUuid())};
    EXPECT_EQ(service.firstNormalizedMismatchPath(*live, *editor), path);
}

// The gap is a live problem that arrived without its content while the editor has it. It is
// excused only if the author has not typed, the path lies in a problem's content, and everything
// else about the problems agrees: their number, their names and each pair of contents loaded on
// both sides.
TEST(SnapshotComparison, HydrationGapRule) {
    using Change = std::function<void(protocol::ServerNode & editor, protocol::ServerNode & live)>;
    const QString path = QStringLiteral("root.problems[0].content");
    const struct Row {
        const char *name;
        Change change;
        QString path;
        bool edited;
        bool ignore;
    } rows[] = {
        {"the live problem is not loaded", [](auto &, auto &) {}, path, false, true},
        {"after the author typed", [](auto &, auto &) {}, path, true, false},
        {"a path outside the contents", [](auto &, auto &) {}, QStringLiteral("root.title"), false,
         false},
        {"a section", [](auto &e, auto &) { e.kind = protocol::ServerNodeKind::section; }, path,
         false, false},
        {"other problem counts", [](auto &e, auto &) { e.problems.append(makeProblem("Q", "[]")); },
         path, false, false},
        {"another name", [](auto &e, auto &) { e.problems[0]->name = QStringLiteral("X"); }, path,
         false, false},
        {"the editor's is not loaded either",
         [](auto &e, auto &) { e.problems[0]->content = nullptr; }, path, false, false},
        {"both loaded, equal, besides the gap",
         [](auto &e, auto &l) {
             // A second pair with the same text but another content id. Ids are not part of the
             // comparison, so the pair counts as equal and the gap in the first problem is still
             // excused.
             auto second = makeProblem("Q", R"([{"insert":"q\n"}])");
             e.problems.append(second);
             l.problems.append(second->copyWith({.contentId = QUuid::createUuid()}));
         },
         path, false, true},
        {"a problem without content on both sides, besides the gap",
         [](auto &e, auto &l) {
             // Content missing on both sides is no disagreement, but it is no gap either; the
             // excuse still rests on the first problem.
             auto second = makeProblem("Q", "[]");
             second->content = nullptr;
             e.problems.append(second);
             l.problems.append(second->copyWith({}));
         },
         path, false, true},
        {"both loaded, different",
         [](auto &e, auto &l) {
             // The path names the first problem, yet the second one differs for real. The rule
             // must look at all of them, or this change would be hidden behind the gap.
             e.problems.append(makeProblem("Q", R"([{"insert":"q\n"}])"));
             l.problems.append(makeProblem("Q", R"([{"insert":"other\n"}])"));
         },
         path, false, false},
        {"both loaded everywhere: no gap",
         [](auto &e, auto &l) { l.problems[0]->content = e.problems[0]->content; }, path, false,
         false},
    };
    const SnapshotComparisonService service;
    for (const auto &row : rows) {
        auto editor = makeProblemNode();
        auto live = editor->copyWith({});
        // Opens the gap after copying, so the editor keeps its content, and before the row's
        // change, so that a row can close the gap again.
        live->problems[0]->content = nullptr;
        row.change(*editor, *live);
        const QSet<QUuid> edited = row.edited ? QSet<QUuid>{editor->id} : QSet<QUuid>{};
        EXPECT_EQ(
            service.shouldIgnoreHydrationGapMismatch(*editor, *live, row.path, edited, editor->id),
            row.ignore)
            << row.name;
    }
}
