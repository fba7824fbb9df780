#pragma once

// The moderation status of one product ("审核状态"): the verdict, the tasks done and, for a
// rejection or a suspicious pass, the violations found. Asked for, it reloads every 3 s while
// the product is pending.

#include "lib/state_widgets/consumer.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>

class QVBoxLayout;
class QHBoxLayout;

namespace async {
class Alarm;
}
namespace protocol {
class Client;
struct ModerationStatusDetail;
struct PublishModerationViolation;
enum class ModerationStatus;
}  // namespace protocol

namespace moderation {

// Completes when the dialog closes.
QCoro::Task<> showModerationStatusDialog(QWidget *context, std::int64_t spectrumProductId,
                                         bool autoRefreshWhilePending = false);

namespace detail {
// "字段: <field>", then the trimmed sub-label and "判定: <decision>" when not blank, joined by " ·
// ".
QString violationSubtitle(const protocol::PublishModerationViolation &violation);
}  // namespace detail

// The dialog's body; its own buttons, since "重试" and "刷新" keep the dialog open.
class ModerationStatusView : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds pollInterval{3'000};

    ModerationStatusView(std::int64_t spectrumProductId, bool autoRefreshWhilePending,
                         QWidget *parent = nullptr);
    ~ModerationStatusView() override;

    // Starts a new request.
    void refreshDetail();
    int reloadCount() const { return reloadCount_; }
    // Whether the 3 s reload is armed.
    bool polling() const { return pollAlarm_ != nullptr; }

private:
    enum class Shown { none, loading, failure, reply };
    using EffectKey = std::tuple<bool, int, std::optional<protocol::ModerationStatus>>;

    void refresh();
    void load();
    QCoro::Task<> fetch(std::shared_ptr<protocol::Client> client, int generation);
    void runPollingEffect();
    void show(Shown kind);
    QWidget *buildReply(const protocol::ModerationStatusDetail &detail);
    void close();

    state::Consumer consumer_;
    std::int64_t spectrumProductId_;
    bool autoRefreshWhilePending_;
    int reloadCount_ = 0;
    // The request made for (client, product, counter), remembered so that a rebuild asks again
    // only when one of them changes.
    std::optional<std::tuple<protocol::Client *, int>> requested_;
    int generation_ = 0;
    bool loading_ = false;
    std::shared_ptr<protocol::ModerationStatusDetail> lastReply_;
    std::optional<EffectKey> effectKey_;
    std::unique_ptr<async::Alarm> pollAlarm_;
    Shown shown_ = Shown::none;
    QWidget *content_ = nullptr;
    QVBoxLayout *column_;
    QHBoxLayout *buttons_;
};

}  // namespace moderation
