#pragma once

// The feedback centre "反馈中心" ("/feedback"): the user's cases with their status and tags, and
// the creation of a case in the dialog "新建反馈".

#include "features/account/feedback/feedback_center_state.h"
#include "lib/ui/overlays.h"
#include "lib/ui/pressable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ui {
class Alert;
class Button;
class TextArea;
class TextField;
}  // namespace ui

namespace app {
class RefreshArea;
}

namespace account {

// A filter chip of the create dialog: a rounded toggle, filled while chosen.
class FeedbackTagChip : public ui::Pressable {
    Q_OBJECT

public:
    FeedbackTagChip(protocol::FeedbackTagType tag, QWidget *parent = nullptr);
    protocol::FeedbackTagType tag() const { return tag_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    protocol::FeedbackTagType tag_;
};

// The dialog "新建反馈". "提交" refuses a title or content that is blank after trimming and stays
// open with what was typed; otherwise it closes with the result as a CreateFeedbackResult.
class CreateFeedbackDialog : public ui::Dialog {
    Q_OBJECT

public:
    // `draft` fills the fields again after a failed submission; toasts go to `page`.
    CreateFeedbackDialog(QWidget *window, QPointer<QWidget> page,
                         const std::optional<CreateFeedbackResult> &draft = std::nullopt);

    ui::TextField *titleField() const { return title_; }
    ui::TextArea *contentField() const { return content_; }
    const QList<FeedbackTagChip *> &chips() const { return chips_; }
    ui::Button *submitButton() const { return submit_; }
    // The tags chosen so far, in the order they were chosen.
    const QList<protocol::FeedbackTagType> &chosenTags() const { return chosen_; }

private:
    void submit();

    QPointer<QWidget> page_;
    ui::TextField *title_;
    ui::TextArea *content_;
    QList<FeedbackTagChip *> chips_;
    QList<protocol::FeedbackTagType> chosen_;
    ui::Button *submit_;
};

// One case of the list: its title on one line, its badges and a chevron.
class FeedbackCaseTile : public ui::Pressable {
    Q_OBJECT

public:
    explicit FeedbackCaseTile(const protocol::FeedbackCase &feedbackCase,
                              QWidget *parent = nullptr);
    QLabel *titleLabel() const { return title_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString fullTitle_;
    QLabel *title_;
};

class FeedbackCenterPage : public QWidget {
    Q_OBJECT

public:
    explicit FeedbackCenterPage(QWidget *parent = nullptr);

    FeedbackCenterState &centerState() const { return *state_; }
    app::RefreshArea *refreshArea() const { return refreshArea_; }
    // Views of the state shown now: each is null while another shows.
    QWidget *spinner() const { return spinner_; }
    ui::Alert *errorAlert() const { return errorAlert_; }
    ui::Button *retryButton() const { return retry_; }
    QLabel *emptyLabel() const { return empty_; }
    QLabel *countLabel() const { return count_; }
    // The button "新建反馈" shown now, in the empty view or over the list.
    ui::Button *createButton() const { return create_; }
    const QList<FeedbackCaseTile *> &tiles() const { return tiles_; }

    QCoro::Task<> createCase();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void openCase(const QUuid &id);

    FeedbackCenterState *state_;
    app::RefreshArea *refreshArea_;
    QVBoxLayout *content_;
    QWidget *shown_ = nullptr;
    QWidget *spinner_ = nullptr;
    ui::Alert *errorAlert_ = nullptr;
    ui::Button *retry_ = nullptr;
    QLabel *empty_ = nullptr;
    QLabel *count_ = nullptr;
    ui::Button *create_ = nullptr;
    QList<FeedbackCaseTile *> tiles_;
    bool started_ = false;
};

}  // namespace account

Q_DECLARE_METATYPE(account::CreateFeedbackResult)
