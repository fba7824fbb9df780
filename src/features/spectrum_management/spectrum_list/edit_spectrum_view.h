#pragma once

// The spectrum form of the create, copy and edit dialogs: the header image with its pick
// button, the name, and the introduction with its formatting toolbar.

#include "lib/state_widgets/consumer.h"

#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedLayout;

namespace app {
class TextValue;
}
namespace rich_text {
class Controller;
class Editor;
}  // namespace rich_text
namespace ui {
class CircularProgress;
class IconButton;
class TextField;
}  // namespace ui

namespace spectrum_management {

struct EditSpectrumState;

// The preview's size for the width it is given: 0.9 of it (520 when unbounded), within 0…520,
// at 16:9.
QSizeF headerPreviewSize(std::optional<double> availableWidth);

class SpectrumHeaderImageNotifierEditor : public QWidget {
    Q_OBJECT

public:
    static constexpr double maxWidth = 520;
    static constexpr double widthFactor = 0.9;
    static constexpr double aspectRatio = 16.0 / 9.0;
    static constexpr int cornerRadius = 8;

    explicit SpectrumHeaderImageNotifierEditor(QWidget *parent = nullptr);

    // What the box shows now.
    enum class Shown { loading, error, placeholder, imageLoading, picture };
    Shown shown() const;
    QRect previewRect() const { return preview_; }
    QImage picture() const { return picture_; }
    ui::IconButton *editButton() const { return edit_; }
    QWidget *errorView() const { return error_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void place();

    state::Consumer consumer_;
    ui::IconButton *edit_;
    ui::CircularProgress *progress_;
    QPointer<QWidget> error_;
    QRect preview_;
    QImage picture_;
    Shown shown_ = Shown::loading;
    // What the picture was made from, so that an unchanged state loads nothing again.
    std::optional<QByteArray> shownKey_;
    int generation_ = 0;
};

class EditSpectrumView : public QWidget {
    Q_OBJECT

public:
    static inline const QString placeholder =
        QStringLiteral("为题谱添加精讲吧, 精讲将展示在题谱的详情界面供用户查看。");

    explicit EditSpectrumView(QWidget *parent = nullptr);

    // Present once the state has data.
    SpectrumHeaderImageNotifierEditor *headerEditor() const { return header_; }
    ui::TextField *nameField() const { return nameField_; }
    rich_text::Editor *editor() const { return editor_; }
    QWidget *toolbar() const { return toolbar_; }
    QWidget *formulaButton() const { return formula_; }
    QWidget *symbolButton() const { return symbol_; }
    QWidget *errorView() const { return error_; }
    bool isLoading() const;

    QSize sizeHint() const override;

private:
    enum class Pending { nothing, loading, error, form };
    Pending shownPending() const;
    void refresh();
    void showForm(const EditSpectrumState &form);

    state::Consumer consumer_;
    QStackedLayout *stack_;
    QWidget *progress_;
    QScrollArea *scroll_ = nullptr;
    QPointer<QWidget> error_;
    QPointer<QWidget> form_;
    SpectrumHeaderImageNotifierEditor *header_ = nullptr;
    ui::TextField *nameField_ = nullptr;
    rich_text::Editor *editor_ = nullptr;
    QWidget *toolbar_ = nullptr;
    QWidget *formula_ = nullptr;
    QWidget *symbol_ = nullptr;
    // The controllers shown, so that an unchanged state keeps its widgets.
    std::shared_ptr<rich_text::Controller> shownDescription_;
    std::shared_ptr<app::TextValue> shownName_;
};

}  // namespace spectrum_management
