#pragma once

// The state and the work of the phone-binding page: request a code, verify it, let the user
// decide on a phone that belongs to another account, and finish with the server's sign-in
// record.

#include "lib/state/state.h"
#include "protocol/generated/model_fwd.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class QWidget;

namespace app {
class AuthGate;
}

namespace protocol {
class Client;
struct SmsVerifyBindResultV2;
}  // namespace protocol

namespace auth {

struct PhoneBindUiState {
    // A request of the page is running.
    bool isLoading = false;
    // From the last code sent.
    std::optional<QUuid> bindRequestId;
    // The last verification that found the phone on another account; kept until the user
    // decides, so that a failed finish can be retried without a new code.
    std::shared_ptr<const protocol::SmsVerifyBindResultV2> pendingConflictVerifyResult;
    // The trimmed phone that went with it.
    std::optional<QString> pendingConflictPhone;

    // A clear flag removes its field whatever value is given for it; otherwise a given value
    // replaces the field and a missing one keeps it.
    struct Changes {
        std::optional<QUuid> bindRequestId;
        bool clearBindRequestId = false;
        bool clearPendingConflictPhone = false;
        bool clearPendingConflictVerifyResult = false;
        std::optional<bool> isLoading;
        std::optional<QString> pendingConflictPhone;
        std::shared_ptr<const protocol::SmsVerifyBindResultV2> pendingConflictVerifyResult;
    };
    PhoneBindUiState copyWith(const Changes &changes) const;

    friend bool operator==(const PhoneBindUiState &, const PhoneBindUiState &) = default;
};

class PhoneBindController : public state::Notifier<PhoneBindUiState>,
                            public std::enable_shared_from_this<PhoneBindController> {
public:
    static const QString startTag;
    static const QString verifyTag;
    static const QString finishTag;

    // The texts of the conflict dialog.
    static const QString conflictTitle;
    // The body of the dialog for a result: the two lines of the conflict, then why "绑定并登录"
    // is unavailable when the result says so with a reason.
    static QString conflictBody(const protocol::SmsVerifyBindResultV2 &result);
    // Empty for none.
    static QString
    disabledReasonText(std::optional<protocol::SmsBindAndLoginDisabledReason> reason);

    // Messages go to `context`'s toast area; nothing is shown, nor navigated, once it is gone.
    QCoro::Task<> startBind(QWidget *context, QString phone);
    QCoro::Task<> verifyCode(QString code, QWidget *context, QString phone);

protected:
    PhoneBindUiState build(state::Ref &ref) override;

private:
    QCoro::Task<>
    _handleConflictDecision(QPointer<QWidget> context, QString phone,
                            std::shared_ptr<const protocol::SmsVerifyBindResultV2> result);
    // None when the user cancels or dismisses the dialog.
    static QCoro::Task<std::optional<protocol::SmsBindFinishDecision>>
    _showConflictDecisionDialog(QPointer<QWidget> context,
                                std::shared_ptr<const protocol::SmsVerifyBindResultV2> result);
    QCoro::Task<> _finishBindV2(QPointer<QWidget> context, protocol::SmsBindFinishDecision decision,
                                QString phone,
                                std::shared_ptr<const protocol::SmsVerifyBindResultV2> result);

    // Whether the provider still holds this controller.
    bool alive() const;
    // Applies the changes while the controller is alive.
    void update(const PhoneBindUiState::Changes &changes);

    std::shared_ptr<protocol::Client> client_;
    std::shared_ptr<app::AuthGate> gate_;
};

// Disposed when the page goes away, which forgets the request id and any pending conflict.
inline const state::NotifierProvider<PhoneBindController>
    phoneBindControllerProvider("phoneBindControllerProvider", state::Lifetime::autoDispose);

}  // namespace auth
