#pragma once

// The publish dialog of one of the author's spectrums: what will be published (card,
// description, counts, the seat fee estimated then quoted), advice on incomplete nodes that
// never blocks, a refusal while the server still holds violation markers, and the server's
// answer: a success closes it, a moderation refusal lists the findings with a jump into the
// editor at the first one that can be located.

#include "lib/state/state.h"
#include "lib/ui/overlays.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace protocol {
class Client;
struct PublishResult;
struct SeatFeeQuoteResult;
struct Spectrum;
}  // namespace protocol

namespace rich_text {
class Controller;
}

namespace router {
class Router;
}

namespace state {
class Consumer;
}

namespace authoring {
class MindmapOpenLockGuard;
}

namespace ui {
class Alert;
class Button;
}  // namespace ui

namespace cards {
class SpectrumCard;
}

namespace spectrum_management {

// True while a publish call is in flight; false on every new dialog.
class PublishDialogLoading : public state::Notifier<bool> {
public:
    void set(bool loading) { setState(loading); }

protected:
    bool build(state::Ref &) override { return false; }
};

inline const state::NotifierProvider<PublishDialogLoading>
    publishDialogLoadingProvider("publishDialogLoadingProvider", state::Lifetime::autoDispose);

// The seat-fee row: the estimate with "（精算中...）" while the quote runs, the quote with its
// media surcharge once it came, the estimate with "（精算暂不可用，不含媒体加价）" when it failed
// or gave nothing. Without counts to estimate from (none yet, or none to be had), only what the
// quote's state says.
enum class SeatFeeQuoteStatus { quoting, quoted, unavailable };
QString publishSeatFeeText(std::optional<int> estimatePoints, SeatFeeQuoteStatus status,
                           const protocol::SeatFeeQuoteResult *quote = nullptr);

class PublishSpectrumDialog : public ui::Dialog {
    Q_OBJECT

public:
    static constexpr int bodyMaxHeight = 520;
    static constexpr int adviceListHeight = 120;
    static constexpr int rejectedMaxWidth = 560;
    static constexpr int rejectedShownCount = 6;
    // What "节点数量" and "题目数量" say while the spectrum is fetched, and when it could not be.
    static inline const QString countsLoadingText = QStringLiteral("加载中...");
    static inline const QString countsFailedText = QStringLiteral("获取失败");

    struct Counts {
        int nodes = 0;
        int problems = 0;
    };

    // `window`: any widget of the window to cover, inside the provider scope the dialog uses.
    PublishSpectrumDialog(QWidget *window, std::shared_ptr<const protocol::Spectrum> spectrum,
                          std::function<void()> onPublished = {});
    ~PublishSpectrumDialog() override;

    const std::shared_ptr<const protocol::Spectrum> &spectrum() const { return spectrum_; }
    ui::Button *cancelButton() const { return cancel_; }
    ui::Button *confirmButton() const { return confirm_; }
    bool confirmShowsProgress() const;
    // The value shown beside a row's label ("节点数量", "题目数量", "席位费（积分）").
    QString rowValue(const QString &label) const;
    // While the node fetch runs.
    bool adviceLoading() const;
    // None when nothing is incomplete (or the fetch gave nothing).
    ui::Alert *adviceAlert() const;
    // The incomplete nodes' titles and their messages, in the fetched order.
    QStringList adviceTitles() const;
    QStringList adviceMessages() const;
    // The read-only view of the description; none when it could not be read.
    rich_text::Controller *descriptionController() const { return description_.get(); }
    QString descriptionFailureText() const;
    cards::SpectrumCard *spectrumCard() const { return card_; }
    ui::Alert *feeAlert() const { return feeAlert_; }

    // The action of "确定发布".
    QCoro::Task<> handlePublish();

private:
    struct NodeFetch;
    struct QuoteFetch;
    struct Inputs;

    static QCoro::Task<> fetchNodes(std::shared_ptr<protocol::Client> client,
                                    std::int64_t spectrumId, std::shared_ptr<NodeFetch> fetch,
                                    QPointer<PublishSpectrumDialog> self);
    static QCoro::Task<> fetchQuote(std::shared_ptr<protocol::Client> client,
                                    std::int64_t spectrumId, std::shared_ptr<QuoteFetch> fetch,
                                    QPointer<PublishSpectrumDialog> self);
    static QCoro::Task<> publish(QPointer<PublishSpectrumDialog> self, Inputs in);
    static QCoro::Task<>
    _showModerationRejectedDialog(QPointer<PublishSpectrumDialog> self,
                                  std::shared_ptr<const protocol::PublishResult> result,
                                  std::shared_ptr<const protocol::Spectrum> spectrum);

    QWidget *buildBody();
    QWidget *buildDescription();
    void refreshAdvice();
    void refreshCounts();
    void refreshFee();
    void refreshLoading();
    void setLoading(bool loading);

    std::shared_ptr<const protocol::Spectrum> spectrum_;
    std::function<void()> onPublished_;
    std::shared_ptr<state::Container> container_;
    std::shared_ptr<protocol::Client> client_;
    std::unique_ptr<state::Consumer> consumer_;
    std::shared_ptr<NodeFetch> nodeFetch_;
    std::shared_ptr<QuoteFetch> quoteFetch_;
    std::unique_ptr<rich_text::Controller> description_;
    // The spectrum's counts as the server holds it (as the caller holds it when it was never
    // stored); none until fetched, and none when the fetch failed.
    std::optional<Counts> counts_;
    QWidget *advice_ = nullptr;
    QWidget *rows_ = nullptr;
    QLabel *descriptionFailure_ = nullptr;
    cards::SpectrumCard *card_ = nullptr;
    ui::Alert *feeAlert_ = nullptr;
    ui::Button *cancel_ = nullptr;
    ui::Button *confirm_ = nullptr;
    QWidget *spinner_ = nullptr;
};

// Shows the dialog for the spectrum as the caller holds it (its counts as the server holds it);
// `onPublished` runs once after a successful publish. Completes when the dialog closes.
QCoro::Task<> showPublishSpectrumDialog(QWidget *context,
                                        std::shared_ptr<const protocol::Spectrum> spectrum,
                                        std::function<void()> onPublished = {});

// Opens the spectrum in the editor from inside the publish dialog (`context`): once the edit
// lock is granted, the top dialog of the context's window (the publish dialog) closes, then the
// editor's route replaces the current location. On a conflict or a failure the guard tells the
// author and the dialog stays.
QCoro::Task<>
navigateToMindmapEditFromModerationDialog(QWidget *context,
                                          std::shared_ptr<authoring::MindmapOpenLockGuard> guard,
                                          router::Router *router, std::int64_t spectrumId);

}  // namespace spectrum_management
