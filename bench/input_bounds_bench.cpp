// Bounds told before the work: a paste far past a final answer's bound refused (plain text or
// HTML copied from a page; the default clipboard hooks of the program, a widget application
// offscreen), a QR text past the largest code refused before the encoder, and a flood of contact
// events merged into the friend requests held, then one further event.

#include "copied_pages.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/clipboard.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "process_memory.h"
#include "protocol/features/socializes/socializes.h"
#include "services/contacts/request.h"
#include "shared/payment/qr_code.h"
#include "shared/rich_content/clipboard_paste.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QMimeData>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// A clipboard holding one text, and HTML beside it when given.
class TextClipboard : public rich_text::Clipboard {
public:
    explicit TextClipboard(const QString &text, const QString &html = {}) {
        if (!text.isEmpty())
            mime_.setText(text);
        if (!html.isEmpty())
            mime_.setHtml(html);
    }
    const QMimeData *mimeData() const override { return &mime_; }
    void setMimeData(QMimeData *data) override { delete data; }

private:
    QMimeData mime_;
};

// About `bytes` of UTF-8 in lines of Chinese and Latin text, as a long document copied whole;
// with `formulas`, each line holds a formula marker, as text copied from formula-rich notes.
QString pastedText(qsizetype bytes, bool formulas) {
    const QString line =
        formulas ? QStringLiteral("第%1步：面积为 [[math:\\frac{\\sqrt{3}}{4}a^2]]，证毕。\r\n")
                 : QStringLiteral("第%1步：由已知条件可得 the area is 3√3/4 a^2，证毕。\r\n");
    QString text;
    qsizetype utf8 = 0;
    for (int number = 0; utf8 < bytes; ++number) {
        const QString next = line.arg(number);
        utf8 += next.toUtf8().size();
        text += next;
    }
    return text;
}

// A hook whose insert the controller refuses ends the paste with a failure, which the editor's
// key handling logs; caught here, since waiting for a task that throws after suspending never
// returns.
QCoro::Task<bool> pasteCatching(rich_text::Editor *editor) {
    try {
        co_await editor->paste();
        co_return true;
    } catch (const std::exception &) {
        co_return false;
    }
}

// A final answer (its bound, its default hooks) holding a short answer, the caret at its end,
// in an editor, counting the refusals the controller reports.
struct ShortFinalAnswer {
    static std::shared_ptr<rich_text::Controller> made() {
        std::shared_ptr<rich_text::Controller> controller =
            rich_content::createClipboardAwareController(
                rich_text::decodeRestrictedFinalAnswerDocument(
                    QStringLiteral(R"([{"insert":"答案是 x\n"}])")));
        controller->setMaximumLength(rich_text::restrictedFinalAnswerMaxCharacters + 1);
        controller->updateSelection(rich_text::TextSelection::collapsed(controller->length() - 1));
        return controller;
    }

    ShortFinalAnswer() {
        QObject::connect(controller.get(), &rich_text::Controller::lengthRefused,
                         [this](qsizetype) { ++refusals; });
    }

    // An error when a paste was taken; `refused_each`, whether every paste was refused.
    void report(benchmark::State &state) const {
        if (controller->length() != lengthBefore)
            state.SkipWithError("the paste was taken");
        state.counters["refused_each"] = refusals == state.iterations() ? 1 : 0;
    }

    std::shared_ptr<rich_text::Controller> controller = made();
    rich_text::Editor editor{controller.get(), rich_text::EditorConfig{}};
    const qsizetype lengthBefore = controller->length();
    std::int64_t refusals = 0;
};

// A paste of `range(0)` bytes of text (`range(1)`: with formula markers) into a final answer
// (its bound, its default hooks) that already holds a short answer: refused whole, the answer
// unchanged.
void BM_OversizedPasteIntoFinalAnswerRefused(benchmark::State &state) {
    const QString text = pastedText(state.range(0), state.range(1) != 0);
    rich_text::ScopedClipboard installed(std::make_shared<TextClipboard>(text));
    ShortFinalAnswer answer;
    for (auto _ : state) {
        QCoro::waitFor(pasteCatching(&answer.editor));
        QApplication::processEvents();
    }
    answer.report(state);
    state.counters["characters"] = double(text.size());
}
BENCHMARK(BM_OversizedPasteIntoFinalAnswerRefused)
    ->ArgsProduct({{1'000'000, 5'000'000, 20'000'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A paste of `range(0)` bytes of HTML copied from a page (`range(1)`: with its plain text
// beside it, as browsers copy; 0: the HTML alone) into a final answer as above: refused whole.
// Counters: `added_MB`, the most the resident set's high-water mark rose above the resident
// set before a paste (freed memory handed back and the mark reset first), over every paste.
void BM_OversizedHtmlPasteIntoFinalAnswerRefused(benchmark::State &state) {
    const bench::CopiedPage page = bench::copiedPage(state.range(0));
    rich_text::ScopedClipboard installed(
        std::make_shared<TextClipboard>(state.range(1) != 0 ? page.text : QString(), page.html));
    ShortFinalAnswer answer;
    double added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::optional<double> before = residentBeforeAStep();
        if (!before) {
            state.SkipWithError("the high-water mark cannot be reset");
            return;
        }
        state.ResumeTiming();
        QCoro::waitFor(pasteCatching(&answer.editor));
        QApplication::processEvents();
        state.PauseTiming();
        added = std::max(added, statusMegabytes("VmHWM") - *before);
        state.ResumeTiming();
    }
    answer.report(state);
    state.counters["html_bytes"] = double(page.html.toUtf8().size());
    state.counters["added_MB"] = added;
}
BENCHMARK(BM_OversizedHtmlPasteIntoFinalAnswerRefused)
    ->ArgsProduct({{5'000'000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// A QR text of `range(0)` bytes, past the largest code: refused with its reason.
void BM_OversizedQrTextRefused(benchmark::State &state) {
    const QString text(state.range(0), u'x');
    bool refused = true;
    for (auto _ : state) {
        const payment::QrEncoding encoding = payment::encodeQr(text);
        refused = refused && encoding.failure == payment::QrFailure::tooLong;
        benchmark::DoNotOptimize(encoding);
    }
    if (!refused)
        state.SkipWithError("the text was not refused as too long");
}
BENCHMARK(BM_OversizedQrTextRefused)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kNanosecond);

// The largest text that fits, encoded: what a refusal saves beside what a real code costs.
void BM_LargestQrTextEncoded(benchmark::State &state) {
    const QString text(payment::maxQrTextBytes, u'x');
    for (auto _ : state) {
        const payment::QrEncoding encoding = payment::encodeQr(text);
        if (!encoding.matrix)
            state.SkipWithError("the largest text did not encode");
        benchmark::DoNotOptimize(encoding);
    }
}
BENCHMARK(BM_LargestQrTextEncoded)->Unit(benchmark::kMillisecond);

// The friend requests loaded empty, as a user with none pending.
class LoadedRequests : public contacts::Request {
protected:
    QCoro::Task<contacts::RequestState> buildAsync(state::Ref &) override {
        co_return contacts::RequestState();
    }
};

contacts::FriendRequestPtr friendRequest(std::int64_t id) {
    auto request = std::make_shared<protocol::FriendRequest>();
    request->id = id;
    request->sendById = QUuid::createUuid();
    request->sendToId = QUuid(QStringLiteral("{00000000-0000-4000-8000-0000000000a1}"));
    request->message = QStringLiteral("你好，我是第 %1 位同学").arg(id);
    request->foundTime = protocol::Timestamp::fromMillisecondsSinceEpoch(1'700'000'000'000 + id);
    return request;
}

protocol::ContactEvent friendEvent(std::int64_t id) {
    protocol::ContactEvent event;
    event.userId = QUuid::createUuid();
    event.friendRequest = friendRequest(id);
    return event;
}

// A container whose friend requests are loaded and watched, as the social page watches them.
struct LoadedContacts {
    LoadedContacts() {
        watching = root->listen(contacts::requestProvider, [](auto *, auto &) {});
        for (int turn = 0; turn < 1000 && !root->read(contacts::requestProvider).hasData(); ++turn)
            QApplication::processEvents();
        if (!root->read(contacts::requestProvider).hasData())
            throw std::runtime_error("the requests did not load");
    }
    ~LoadedContacts() {
        watching.close();
        root->dispose();
    }
    contacts::Request &requests() { return root->notifier(contacts::requestProvider); }
    qsizetype held() {
        return root->read(contacts::requestProvider).value()->friendRequests().size();
    }

    std::shared_ptr<state::Container> root =
        state::Container::root({contacts::requestProvider.overrideWith(
            [] { return std::make_shared<LoadedRequests>(); })});
    state::Subscription watching;
};

// `range(0)` contact events, each a new friend request, from none held; the time is for all.
void BM_ContactEventsMerged(benchmark::State &state) {
    const std::int64_t count = state.range(0);
    std::vector<protocol::ContactEvent> events;
    events.reserve(std::size_t(count));
    for (std::int64_t id = 1; id <= count; ++id)
        events.push_back(friendEvent(id));
    qsizetype held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto contacts = std::make_unique<LoadedContacts>();
        state.ResumeTiming();
        for (const protocol::ContactEvent &event : events)
            contacts->requests().recievedEvent(event);
        state.PauseTiming();
        held = contacts->held();
        contacts.reset();
        state.ResumeTiming();
    }
    if (held != count)
        state.SkipWithError("not every event was kept");
    state.counters["held"] = double(held);
}
BENCHMARK(BM_ContactEventsMerged)
    ->Arg(2'000)
    ->Arg(4'000)
    ->Arg(10'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One further event with `range(0)` requests held: a new request, or a copy of a listed one
// (taking its place at the front), in turn.
void BM_OneFurtherContactEvent(benchmark::State &state) {
    LoadedContacts contacts;
    const std::int64_t count = state.range(0);
    for (std::int64_t id = 1; id <= count; ++id)
        contacts.requests().recievedEvent(friendEvent(id));
    std::int64_t next = count + 1;
    std::int64_t turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const protocol::ContactEvent event = friendEvent(turn % 2 == 0 ? next++ : count / 2);
        ++turn;
        state.ResumeTiming();
        contacts.requests().recievedEvent(event);
    }
    state.counters["held"] = double(contacts.held());
}
BENCHMARK(BM_OneFurtherContactEvent)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace
