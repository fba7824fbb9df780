#pragma once

// Small views every screen uses: the back button, the help button, the avatar, the error view,
// and the two toasts.

#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace ui {
class IconButton;
}

class QLabel;

namespace app {

// A ghost back button with the tooltip "返回". Pressed, it may first ask "确认返回", then runs
// its press action or leaves the page.
class FBackButton : public QWidget {
    Q_OBJECT

public:
    struct Options {
        std::function<QWidget *()> confirmContentBuilder;       // the confirmation's body
        std::function<std::optional<bool>()> confirmPredicate;  // whether to ask now
        std::function<void()> onPress;                          // instead of leaving
    };

    FBackButton();
    explicit FBackButton(Options options, QWidget *parent = nullptr);
    ui::IconButton *button() const { return button_; }
    ui::Tooltip *tooltip() const { return tooltip_; }
    // A control outside the page's header that is still its way back (the mind-map pane's): the
    // keys that leave a page go through it, and so ask what it asks.
    void setPageBackControl(bool pageBackControl) { pageBackControl_ = pageBackControl; }
    bool isPageBackControl() const { return pageBackControl_; }

signals:
    // After a press has been handled (left, run or stopped at the confirmation).
    void pressHandled();

private:
    QCoro::Task<> press();

    Options options_;
    ui::IconButton *button_;
    ui::Tooltip *tooltip_;
    bool pageBackControl_ = false;
};

// The help dialog of a help icon: the title, the text and "我知道了".
void showQuestionHelp(QWidget *context, const QString &title, const QString &text);

// A help icon; a click opens a dialog with the title, the text and "我知道了".
class QuestionHelpButton : public QAbstractButton {
    Q_OBJECT

public:
    QuestionHelpButton(const QString &title, const QString &text, int size = 16,
                       QWidget *parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString title_;
    QString text_;
    int size_;
};

// A round avatar: the picture at url when it is an http(s) address with a host and loads, else
// a person icon on the theme's muted ground.
class Avator : public QWidget {
    Q_OBJECT

public:
    Avator(const std::optional<QString> &url, int size, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }
    // Whether the url is one to load.
    static bool isLoadableUrl(const std::optional<QString> &url);
    bool showsImage() const { return !image_.isNull(); }
    bool loading() const { return loading_; }

signals:
    void loadFinished(bool ok);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int size_;
    QImage image_;
    bool loading_ = false;
};

// The error branch of asynchronous values: logs the error and its stack trace, shows the text,
// and, given a way to load again, the button "重试" under it.
class OnErrorWidget : public QWidget {
    Q_OBJECT

public:
    OnErrorWidget(const QString &error, const QString &stackTrace = {}, QWidget *parent = nullptr);
    QString errorText() const { return error_; }
    void setRetry(std::function<void()> retry);
    // None until a retry is set.
    ui::Button *retryButton() const { return retryButton_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void recolor();

    QString error_;
    QLabel *label_ = nullptr;
    ui::Button *retryButton_ = nullptr;
};

// A button whose click pays for something acts on a single click only: the second click of a
// double click does nothing, whatever the first one changed under the pointer.
void ignoreSecondClickOfDoubleClick(QAbstractButton *button);

// A short centred text on the window's toast layer (nothing happens without one).
bool showPlainToast(QWidget *context, const QString &text);
// A themed toast in the toast area that holds context (none: not shown, false).
bool showThemedToast(QWidget *context, const QString &title, const QString &description = {},
                     const QString &actionText = {}, std::function<void()> onAction = {},
                     ui::ButtonVariant actionVariant = ui::ButtonVariant::outline);
// The same with an icon before the texts.
bool showThemedToast(QWidget *context, ui::IconKind icon, const QString &title,
                     const QString &description = {});

}  // namespace app
