#pragma once

// The author's invite codes ("/invite-code-management", "邀请码管理"): the invitation statistics,
// the codes with their use and expiry, creating and deleting codes.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace protocol {
struct AuthorInviteCode;
struct InviteStatsResult;
}  // namespace protocol

namespace ui {
class Button;
}

namespace social {

// Local date as "2026-03-09".
QString formatInviteDate(const QDateTime &time);

class InviteCodeManagementPage : public QWidget {
    Q_OBJECT

public:
    explicit InviteCodeManagementPage(QWidget *parent = nullptr);

    bool loading() const { return loading_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    using CodePtr = std::shared_ptr<protocol::AuthorInviteCode>;
    using StatsPtr = std::shared_ptr<protocol::InviteStatsResult>;

    QCoro::Task<> _loadCodes();
    QCoro::Task<> _createInviteCode();
    QCoro::Task<> _deleteInviteCode(std::int64_t id);
    // Both calls, then both values stored together; throws and stores nothing on a failure.
    QCoro::Task<> fetchCodesAndStats();
    void setLoading(bool loading);
    void refresh();
    QWidget *codeRow(const protocol::AuthorInviteCode &code);

    bool loading_ = false;
    bool started_ = false;
    QList<CodePtr> codes_;
    StatsPtr stats_;
    // The first load failed: the page shows why, with "重试", in place of an empty list.
    std::exception_ptr loadError_;
    ui::Button *createButton_;
    QVBoxLayout *content_;
    QWidget *shown_ = nullptr;
};

}  // namespace social
