#pragma once

// The errata publication of an errata session: the session's current content sent as one
// content-level revision of the published product, which moderation checks again. A refusal by
// moderation lists the findings and can jump to the first one in the node editor.

#include "features/mindmap_editor/widgets/fixed_width_dialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;

namespace protocol {
class Client;
struct PublishResult;
struct Spectrum;
}  // namespace protocol

namespace state {
class Consumer;
class Container;
}  // namespace state

namespace ui {
class Button;
}

namespace mindmap_editor {

class PublishErrataDialog : public FixedWidthDialog {
    Q_OBJECT

public:
    static constexpr int maxCardWidth = 560;

    // `storedContext`: the view that opened the dialog (the drawer's panel), which outlives it
    // and shows what follows a publish once the dialog has closed. `onPublished` runs once
    // after a successful publish.
    PublishErrataDialog(QWidget *window, std::int64_t spectrumProductId,
                        QPointer<QWidget> storedContext, std::function<void()> onPublished);
    ~PublishErrataDialog() override;

    std::int64_t spectrumProductId() const { return spectrumProductId_; }
    bool isPublishing() const { return publishing_; }
    ui::Button *cancelButton() const { return cancel_; }
    ui::Button *confirmButton() const { return confirm_; }
    // The body text and the rows' values, label by label.
    QString introText() const;
    QString rowValue(const QString &label) const;
    bool rowsShown() const;

    // The confirm action; nothing while a publish runs. Once sent, the publish is carried to
    // its end and reported whatever happens to the dialog.
    QCoro::Task<> handlePublish();

private:
    struct Publish;
    static QCoro::Task<> publish(QPointer<PublishErrataDialog> self, Publish inputs);
    void refresh();
    void setPublishing(bool publishing);
    void updateActions();

    std::int64_t spectrumProductId_;
    QPointer<QWidget> storedContext_;
    std::function<void()> onPublished_;
    std::shared_ptr<state::Container> container_;
    std::shared_ptr<protocol::Client> client_;
    std::unique_ptr<state::Consumer> consumer_;
    bool publishing_ = false;
    bool loaded_ = false;
    QLabel *intro_ = nullptr;
    QWidget *rows_ = nullptr;
    ui::Button *cancel_ = nullptr;
    ui::Button *confirm_ = nullptr;
};

// Shows the dialog as a plain dialog on the context's window, the context keeping the messages
// that follow a publish; done when it closes.
QCoro::Task<> showPublishErrataDialog(QWidget *context, std::int64_t spectrumProductId,
                                      std::function<void()> onPublished = {});

namespace detail {

// The findings of a moderation refusal on the context's window; done when that dialog closes.
// Its "一键定位" reaches the jump request and the workspace layout through the context's
// provider scope.
QCoro::Task<>
_showErrataModerationRejectedDialog(QPointer<QWidget> context,
                                    std::shared_ptr<const protocol::PublishResult> result,
                                    std::shared_ptr<const protocol::Spectrum> spectrum);

}  // namespace detail

}  // namespace mindmap_editor
