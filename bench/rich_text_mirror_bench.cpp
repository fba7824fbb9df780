// The editor mirrors every change of its Delta into a QTextDocument: building a whole document
// once, then a typed character or a line break in a 5,000-character document of 60 lines.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_mirror.h"

#include <QApplication>
#include <QTextEdit>

#include <benchmark/benchmark.h>

namespace {

using delta::Delta;
using delta::Json;

// 60 lines of 87 characters: some bold and linked words, headers and list items.
Delta sampleDocument() {
    Delta document;
    for (int line = 0; line < 60; ++line) {
        document.insert(
            QStringLiteral("Line %1 has some plain words, ").arg(line, 2, 10, QChar(u'0')));
        document.insert(QStringLiteral("a bold part"), Json{{"bold", true}});
        document.insert(QStringLiteral(", a "));
        document.insert(QStringLiteral("link"), Json{{"link", "https://example.com"}});
        document.insert(QStringLiteral(" and more text to the very end of it."));
        Json lineAttributes;
        if (line % 10 == 0)
            lineAttributes = {{"header", 2}};
        else if (line % 10 < 4)
            lineAttributes = {{"list", "bullet"}};
        document.insert(QStringLiteral("\n"), lineAttributes);
    }
    return document;
}

struct Fixture {
    Fixture() {
        edit.resize(640, 480);
        edit.show();
        mirror = new rich_text::DocumentMirror(&edit, &config, &controller);
    }
    rich_text::EditorConfig config;
    rich_text::Controller controller;
    QTextEdit edit;
    rich_text::DocumentMirror *mirror = nullptr;
};

void BM_MirrorReset(benchmark::State &state) {
    Fixture fixture;
    const Delta document = sampleDocument();
    for (auto _ : state)
        fixture.mirror->reset(document);
    state.counters["characters"] = double(document.length());
}
BENCHMARK(BM_MirrorReset)->Unit(benchmark::kMillisecond);

// One character typed in the middle of a line, then deleted again: two changes.
void BM_MirrorTypeAndDelete(benchmark::State &state) {
    Fixture fixture;
    fixture.mirror->reset(sampleDocument());
    const qsizetype at = 2500;
    const Delta type = Delta().retain(at).insert(QStringLiteral("x"));
    const Delta erase = Delta().retain(at).remove(1);
    for (auto _ : state) {
        fixture.mirror->apply(type);
        fixture.mirror->apply(erase);
    }
}
BENCHMARK(BM_MirrorTypeAndDelete)->Unit(benchmark::kMicrosecond);

// A line break inside a list item, then the lines joined again: two changes.
void BM_MirrorSplitAndJoinListItem(benchmark::State &state) {
    Fixture fixture;
    fixture.mirror->reset(sampleDocument());
    const qsizetype at = 2 * 87 + 10;
    const Delta split = Delta().retain(at).insert(QStringLiteral("\n"), Json{{"list", "bullet"}});
    const Delta join = Delta().retain(at).remove(1);
    for (auto _ : state) {
        fixture.mirror->apply(split);
        fixture.mirror->apply(join);
    }
}
BENCHMARK(BM_MirrorSplitAndJoinListItem)->Unit(benchmark::kMicrosecond);

}  // namespace
