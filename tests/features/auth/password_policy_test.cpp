/*
 * Checks password handling at three levels: the evaluation of a string into six flags, the
 * provider state that keeps the latest evaluation, and the formatter that reduces typed text to
 * printable ASCII. The evaluation is called directly, without the formatter in front, so its rows
 * can hold full-width letters, accents and emoji that the formatter would fold or drop. Most cases
 * are table rows compared as whole values, and the printing helpers make a failing row readable.
 */
#include "features/auth/password/auth_password_policy.h"
#include "features/auth/password/password_input_formatter.h"
#include "features/auth/password/password_validation_provider.h"
#include "support/await_task.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <chrono>

using auth::AuthPasswordPolicyEvaluation;
using auth::PasswordInputFormatter;
using auth::PasswordState;
using test_support::waitUntil;
using namespace std::chrono_literals;

namespace auth {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// the type it prints. An evaluation borrows the text of PasswordState, which gives a failure field
// names instead of raw bytes.
void PrintTo(const AuthPasswordPolicyEvaluation &value, std::ostream *out) {
    *out << PasswordState::fromEvaluation(value).toString().toStdString();
}
void PrintTo(const PasswordState &value, std::ostream *out) {
    *out << value.toString().toStdString();
}
}  // namespace auth

namespace ui {
// Prints base before extent without sorting them, so a backwards selection shows as 4..1 and can
// be told from 1..4.
void PrintTo(const TextEditingValue &value, std::ostream *out) {
    *out << '"' << value.text.toStdString() << "\" selection " << value.selection.base << ".."
         << value.selection.extent << " composing " << value.composing.start << ".."
         << value.composing.end;
}
}  // namespace ui

namespace {

// The fields in table order: length, upper, lower, digit, special, all ASCII.
AuthPasswordPolicyEvaluation rules(bool length, bool upper, bool lower, bool digit, bool special,
                                   bool ascii) {
    // The braces fill the fields by position. All six are bool, so a changed field order in the
    // struct would still compile and would silently shift the expectations.
    return {length, upper, lower, digit, special, ascii};
}

// The length counts full-width characters too: seven of them plus xyzXYZ make 13, while the
// letter, digit and special rules accept ASCII only. The empty password fails even the ASCII rule,
// although it holds no foreign character, and a space passes that rule without being special.
TEST(PasswordPolicy, EachRuleOnItsOwn) {
    const struct Row {
        QString password;
        AuthPasswordPolicyEvaluation expected;
    } rows[] = {
        {QString(), rules(false, false, false, false, false, false)},
        {QStringLiteral("Abcdefgh1!x"), rules(false, true, true, true, true, true)},  // 11
        {QStringLiteral("Abcdefgh1!xy"), rules(true, true, true, true, true, true)},  // 12
        {QStringLiteral("abc def"), rules(false, false, true, false, false, true)},   // a space
        {QStringLiteral(" "), rules(false, false, false, false, false, true)},
        {QStringLiteral("Ébc"), rules(false, false, true, false, false, false)},  // an accent
        {QStringLiteral("é"), rules(false, false, false, false, false, false)},
        {QStringLiteral("ＡＢＣ１２３！xyzXYZ"), rules(true, true, true, false, false, false)},
        {QStringLiteral("密码Password123!"), rules(true, true, true, true, true, false)},
        {QStringLiteral("😀aA1!"), rules(false, true, true, true, true, false)},
        {QStringLiteral("tab\there"), rules(false, false, true, false, false, false)},
        {QStringLiteral("~"), rules(false, false, false, false, true, true)},
        {QStringLiteral("/:@[`{"), rules(false, false, false, false, true, true)},
    };
    for (const Row &row : rows)
        EXPECT_EQ(auth::evaluateAuthPasswordPolicy(row.password), row.expected)
            << row.password.toStdString();
}

TEST(PasswordPolicy, EveryAsciiSpecialCharacterCountsAndNothingElse) {
    // Covers printable ASCII, 95 characters. Less the space and the 62 letters and digits, 32 are
    // expected to count as special.
    for (char16_t unit = 32; unit <= 126; ++unit) {
        const QChar character(unit);
        // The space needs its own exclusion because QChar does not class it as a letter or number
        // either.
        const bool special = unit != u' ' && !character.isLetterOrNumber();
        EXPECT_EQ(auth::evaluateAuthPasswordPolicy(QString(character)).hasSpecialChars, special)
            << char(unit);
    }
}

TEST(PasswordPolicy, RuleTextsInTableOrder) {
    // The indexes follow the argument order of rules(): 0 is the length, 4 the special characters,
    // 5 the ASCII rule.
    const auto &texts = auth::authPasswordRuleTexts();
    EXPECT_EQ(texts[0], QStringLiteral("至少 12 个字符"));
    EXPECT_EQ(texts[4], QStringLiteral("包含半角特殊符号 (例如 !@#$)"));
    EXPECT_EQ(texts[5], QStringLiteral("仅使用英文半角字符"));
}

TEST(PasswordState, StartsWithOnlyAsciiTickedComparesByValueAndPrintsItsFields) {
    // A fresh state has the ASCII rule ticked, whereas evaluating an empty password leaves it
    // unticked. The two values therefore differ, and the provider test below relies on that.
    const PasswordState initial;
    EXPECT_EQ(initial.toString(),
              QStringLiteral("PasswordState(hasMinLength: false, hasUppercase: false, "
                             "hasLowercase: false, hasDigits: false, hasSpecialChars: false, "
                             "isAllAscii: true)"));
    EXPECT_FALSE(initial.allRulesMet());
    const PasswordState strong = PasswordState::fromEvaluation(
        auth::evaluateAuthPasswordPolicy(QStringLiteral("Abcdefgh1!xy")));
    EXPECT_TRUE(strong.allRulesMet());
    EXPECT_EQ(strong, PasswordState::fromEvaluation(rules(true, true, true, true, true, true)));
    EXPECT_NE(strong, initial);
    PasswordState noDigit = strong;
    noDigit.hasDigits = false;
    EXPECT_NE(noDigit, strong);
    EXPECT_EQ(noDigit.toString(),
              QStringLiteral("PasswordState(hasMinLength: true, hasUppercase: true, "
                             "hasLowercase: true, hasDigits: false, hasSpecialChars: true, "
                             "isAllAscii: true)"));
}

TEST(PasswordValidationProvider, ValidatesAndGoesBackToTheInitialStateWhenUnwatched) {
    auto root = state::Container::root();
    std::vector<PasswordState> heard;
    {
        // The subscription is what keeps the provider alive. It ends with the inner block, so the
        // block's closing brace is the moment the provider loses its last watcher.
        auto subscription = root->listen(
            auth::passwordValidationProvider,
            [&](const PasswordState *, const PasswordState &next) { heard.push_back(next); });
        EXPECT_EQ(root->read(auth::passwordValidationProvider), PasswordState{});
        // Validating nothing is already a change, since isAllAscii goes from true to false. It is
        // the first of the two values heard.
        root->notifier(auth::passwordValidationProvider).validate(QString());
        root->notifier(auth::passwordValidationProvider).validate(QStringLiteral("Abcdefgh1!xy"));
        // The same evaluation again is no change.
        root->notifier(auth::passwordValidationProvider).validate(QStringLiteral("Xbcdefgh1!xy"));
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_FALSE(heard[0].isAllAscii) << "an empty password ticks nothing";
        EXPECT_TRUE(heard[1].allRulesMet());
    }
    // The release may come after the watcher has gone, so it is awaited. Only then does the next
    // read build a new state instead of finding the old one.
    EXPECT_TRUE(waitUntil([&] { return !root->holds(auth::passwordValidationProvider); }, 1s))
        << "kept after the last watcher went";
    EXPECT_EQ(root->read(auth::passwordValidationProvider), PasswordState{});
    root->dispose();
}

// ---- The input formatter ---------------------------------------------------------------------

TEST(PasswordInputFormatter, FoldsFullWidthFormsAndDropsEverythingOutsidePrintableAscii) {
    // A full-width form lies 0xFEE0 above its ASCII twin: Ａ is U+FF21 and A is U+0041. U+FF00 and
    // U+FF5F border the foldable range on either side and have to vanish like other foreign
    // characters.
    const struct Row {
        QString typed;
        QString normalized;
    } rows[] = {
        {QStringLiteral("ＡＢＣ１２３！"), QStringLiteral("ABC123!")},
        {QStringLiteral("ａ～｛"), QStringLiteral("a~{")},
        {QStringLiteral("ab中c"), QStringLiteral("abc")},
        {QStringLiteral("a\u3000b"), QStringLiteral("ab")},  // the ideographic space
        {QStringLiteral("a b"), QStringLiteral("a b")},
        {QStringLiteral("line\nbreak\ttab"), QStringLiteral("linebreaktab")},
        {QStringLiteral("é😀x"), QStringLiteral("x")},
        {QStringLiteral("\uFF00\uFF5F"), QString()},  // just outside the full-width forms
        {QString(), QString()},
    };
    for (const Row &row : rows)
        EXPECT_EQ(PasswordInputFormatter::normalizeToHalfWidth(row.typed), row.normalized)
            << row.typed.toStdString();
}

TEST(PasswordInputFormatter, KeepsTheCaretBehindTheSameCharacter) {
    // One old value serves all rows, so each expected result has to follow from the typed value
    // alone.
    const ui::TextEditingValue before{QStringLiteral("ab"), {2, 2}, {}};
    const struct Row {
        ui::TextEditingValue typed;
        ui::TextEditingValue expected;
    } rows[] = {
        // Pasting a Chinese character in the middle.
        {{QStringLiteral("ab中c"), {4, 4}, {}}, {QStringLiteral("abc"), {3, 3}, {}}},
        {{QStringLiteral("ab中c"), {3, 3}, {}}, {QStringLiteral("abc"), {2, 2}, {}}},
        // A selection keeps its direction; full-width letters keep their length.
        {{QStringLiteral("ＡＢ中cd"), {5, 1}, {1, 3}}, {QStringLiteral("ABcd"), {4, 1}, {}}},
        // A surrogate pair is one character; offsets past the end are clamped.
        {{QStringLiteral("a😀b"), {4, 9}, {}}, {QStringLiteral("ab"), {2, 2}, {}}},
        // Already normalised: passes as it is, composing range included.
        {{QStringLiteral("abc"), {1, 2}, {0, 3}}, {QStringLiteral("abc"), {1, 2}, {0, 3}}},
    };
    // Offsets are UTF-16 units and shrink by what was dropped before them. In "ab中c" a caret at 4
    // has one dropped unit before it and lands at 3. In "a😀b" base 4 loses the two halves of the
    // pair and becomes 2, and extent 9 is first cut to the length 4. A changed text also loses its
    // composing range.
    for (const Row &row : rows)
        EXPECT_EQ(auth::passwordInputFormatter.formatEditUpdate(before, row.typed), row.expected)
            << row.typed.text.toStdString();
}

}  // namespace
