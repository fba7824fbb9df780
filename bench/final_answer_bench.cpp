// A key press in a problem's final answer as long as its editor allows, from the key event to the
// repainted frame: the answer is brought back to its canonical form once the change is done
// and the canonical text is stored in the node's content state and the problem editor state,
// with the recorded edit and the dirty mark. The editor sits in a scrolling page, as on the
// editing page, and the frame is Qt's own repaint of what the key changed (offscreen).

#include "features/node_editor/editor/problem/final_answer_editor.h"
#include "features/node_editor/editor/problem/problem_editor_tabs_view.h"
#include "features/node_editor/editor/problem/problem_quill_editor.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "problem_session.h"
#include "problem_tabs_page.h"
#include "shared/node_content/edit_content.h"

#include <QApplication>
#include <QByteArray>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// `characters` on one line: plain, bold and italic runs, a formula in every fourth sentence.
QString longAnswer(qsizetype characters) {
    delta::Delta document;
    for (int sentence = 0; document.length() < characters; ++sentence) {
        document.insert(QStringLiteral("第%1步：由已知条件可得 ").arg(sentence));
        document.insert(QStringLiteral("最大值为"), {{"bold", true}});
        document.insert(QStringLiteral(" the answer is "), {{"italic", true}});
        if (sentence % 4 == 0)
            document.insertEmbed({{"custom", R"({"math":"\\frac{\\sqrt{3}}{4}a^2"})"}});
        document.insert(QStringLiteral("，"));
    }
    delta::Delta answer = document.slice(0, characters);
    answer.insert(QStringLiteral("\n"));
    return rich_text::canonicalizeRestrictedFinalAnswerDeltaJson(
        QString::fromStdString(answer.toJsonText()));
}

// Lengths other than the bound's, to choose it: a comma-separated list.
QByteArray answerLengthsScanned() {
    return qgetenv("SPECTRUM_BENCH_ANSWER_CHARACTERS");
}

void BM_FinalAnswerKeyPressCanonicalisedToRepaintedImage(benchmark::State &state) {
    bench::ProblemSession session = bench::openProblemSession(longAnswer(state.range(0)));
    const std::shared_ptr<state::Container> &root = session.root;
    const std::shared_ptr<node_editing::ContentInitArgs> &args = session.args;

    bench::ProblemTabsPage shown(root, args);
    node_editor::ProblemEditorTabsView *tabs = shown.tabs;
    for (int turn = 0; turn < 100000 && !(tabs->editor() && tabs->editor()->finalAnswer()); ++turn)
        QApplication::processEvents();
    if (!tabs->editor() || !tabs->editor()->finalAnswer()) {
        state.SkipWithError("the problem editor did not open");
        return;
    }
    rich_text::Controller *controller = tabs->editor()->finalAnswerKeeper()->controller().get();
    // Lengths of a scan may lie past the bound: it must not refuse the typed key there.
    if (!answerLengthsScanned().isEmpty())
        controller->setMaximumLength(std::nullopt);
    QTextEdit *answer = tabs->editor()->finalAnswer()->editor()->textEdit();
    shown.focusMiddle(answer, controller);
    const qsizetype characters = controller->length();

    // The answer is canonicalised and stored in the event turn after the change.
    bench::typeKeysToRepaintedFrames(state, answer, "answer_paints");
    const auto &content = root->read(node_content::editContentProvider(args));
    state.counters["characters"] = double(characters);
    state.counters["stored_current"] =
        content.hasValue() && content.value()->problems[0]->content->answer ==
                                  rich_text::canonicalizeRestrictedFinalAnswerDeltaJson(
                                      QString::fromStdString(controller->document().toJsonText()))
            ? 1
            : 0;
    state.counters["dirty_marked"] = tabs->editor()->dirtyMarked() ? 1 : 0;
    delete tabs;
    QApplication::processEvents();
    session.close();
}
// One character short of the bound the editor keeps: the typed character takes the answer to
// it. SPECTRUM_BENCH_ANSWER_CHARACTERS times the lengths it lists instead, with no bound.
const bool answerLengthsRegistered = [] {
    std::vector<std::int64_t> lengths{rich_text::restrictedFinalAnswerMaxCharacters - 1};
    if (const QByteArray chosen = answerLengthsScanned(); !chosen.isEmpty()) {
        lengths.clear();
        for (const QByteArray &length : chosen.split(','))
            lengths.push_back(length.trimmed().toLongLong());
    }
    auto *registered =
        benchmark::RegisterBenchmark("BM_FinalAnswerKeyPressCanonicalisedToRepaintedImage",
                                     BM_FinalAnswerKeyPressCanonicalisedToRepaintedImage);
    for (const std::int64_t length : lengths)
        registered->Arg(length);
    registered->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
