/*
 * Shows the spectrum form and keeps it in step with two providers: the dialog state drives the
 * outer view, the header image state drives the preview at its top. Each widget queues a first
 * refresh() in its constructor; refresh() watches the provider, sends loading and error values
 * through app::showPendingValue, and goes on to the content only when there is data. The form is
 * built whole for each new pair of controllers and left alone otherwise. Pictures load in
 * coroutines numbered by a counter, so an earlier load cannot overwrite a later one.
 */
#include "features/spectrum_management/spectrum_list/edit_spectrum_view.h"

#include "features/spectrum_management/spectrum_list/edit_spectrum_dialog_state.h"
#include "features/spectrum_management/spectrum_list/spectrum_header_image.h"
#include "features/spectrum_management/spectrum_list/spectrum_list_internal.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "lib/ui/field_text.h"
#include "lib/ui/flow_layout.h"
#include "lib/ui/focus_ring.h"
#include "lib/ui/icons.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/progress.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "services/session/email_sign_in_controller.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "shared/rich_content/toolbar/quill_toolbar_tables.h"
#include "shared/rich_content/toolbar/special_character_buttons.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/shown_body.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace spectrum_management {

namespace {

constexpr int editButtonSize = 36;
constexpr int editButtonInset = 8;
constexpr int editorMinHeight = 180;

// The round button over the preview's corner.
class RoundIconButton : public ui::IconButton {
public:
    RoundIconButton(ui::IconKind icon, QWidget *parent)
        : ui::IconButton(icon, ui::ButtonVariant::secondary, parent) {
        setFixedSize(editButtonSize, editButtonSize);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Colors c = colors();
        // One pixel in from the edge leaves room for the border's pen: a 36 pixel button gets a
        // circle 34 across. The focus ring goes one pixel further in, where its 2 pixel pen covers
        // the border's inner part and still stays within the widget.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(ui::themeOf(this).border, 1));
        painter.setBrush(isHighlighted() ? ui::themeOf(this).accent : c.ground);
        painter.drawEllipse(box);
        if (ui::showsFocusRing(this)) {
            painter.setPen(QPen(ui::themeOf(this).ring, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(box.adjusted(1, 1, -1, -1));
        }
        const double icon = ui::metrics::iconSize;
        ui::paintIcon(painter, *iconKind(),
                      QRectF((width() - icon) / 2, (height() - icon) / 2, icon, icon), c.text);
    }
};

// The returned holder has no parent yet; the caller must place it. The equal stretches above and
// below keep the child in the middle at its own height.
QWidget *centred(QWidget *child) {
    auto *holder = new QWidget();
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(child, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return holder;
}

}  // namespace

QSizeF headerPreviewSize(std::optional<double> availableWidth) {
    using Editor = SpectrumHeaderImageNotifierEditor;
    // A width of 400 wants 360 and gives 360 by 202.5. A width of 600 wants 540, is cut to 520 and
    // gives 520 by 292.5. The lower bound turns a negative width into an empty size.
    const double wanted = availableWidth ? *availableWidth * Editor::widthFactor : Editor::maxWidth;
    const double width = std::clamp(wanted, 0.0, Editor::maxWidth);
    return {width, width / Editor::aspectRatio};
}

// ---- SpectrumHeaderImageNotifierEditor -------------------------------------------------------

SpectrumHeaderImageNotifierEditor::SpectrumHeaderImageNotifierEditor(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); })
    , edit_(new RoundIconButton(ui::IconKind::edit, this))
    , progress_(new ui::CircularProgress(28, this)) {
    setObjectName(QStringLiteral("SpectrumHeaderImageNotifierEditor"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The height follows from the width by way of heightForWidth(), so the layout has to be told
    // to ask for it; the Fixed vertical policy then keeps it from stretching the box.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    edit_->setAccessibleName(QStringLiteral("选择头图"));
    edit_->hide();
    connect(edit_, &ui::Button::clicked, this, [this] {
        auto &header = consumer_.container().notifier(spectrumHeaderImageProvider);
        // The lambda captures nothing and takes the task as a parameter, so the task lives in the
        // coroutine's own frame after this handler returns. The result is dropped because a picked
        // image arrives through the watched state.
        detail::runFlow(
            [](QCoro::Task<bool> picking) -> QCoro::Task<> {
                co_await std::move(picking);
            }(header.pickImage(this)),
            QStringLiteral("SpectrumHeaderImageNotifier.pickImage"), this);
    });
    // Queued, so that whoever creates the widget can first put it in its parent. With this widget
    // as the context, the call is dropped if the widget is destroyed before it runs.
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

SpectrumHeaderImageNotifierEditor::Shown SpectrumHeaderImageNotifierEditor::shown() const {
    return shown_;
}

int SpectrumHeaderImageNotifierEditor::heightForWidth(int width) const {
    // Rounded up so that the box is not cut at the bottom: 202.5 asks for 203, the height that
    // place() gives the preview too.
    return int(std::ceil(headerPreviewSize(width).height()));
}

QSize SpectrumHeaderImageNotifierEditor::sizeHint() const {
    const QSizeF unbounded = headerPreviewSize(std::nullopt);
    return {int(std::ceil(unbounded.width())), int(std::ceil(unbounded.height()))};
}

void SpectrumHeaderImageNotifierEditor::refresh() {
    // Watching on each refresh keeps the subscription, and a true result below means that the
    // pending view has been dealt with and there is no data to read.
    const auto &value = consumer_.watch(spectrumHeaderImageProvider);
    const bool pending = app::showPendingValue(
        value, value.hasData(), shown_, Shown::error, Shown::loading,
        [this] { consumer_.container().invalidate(spectrumHeaderImageProvider); },
        [this](Shown kind, QWidget *view) {
            // The spinner is the editor's own, over the box.
            delete error_;
            // The error view sits in no layout, so it is made a child here and gets its geometry
            // from place(). Forgetting the key and the picture makes the next data load its image
            // again, even if it is the same one.
            if (kind == Shown::error) {
                view->setParent(this);
                error_ = view;
                error_->show();
                shownKey_.reset();
                picture_ = {};
            } else {
                delete view;
            }
            shown_ = kind;
        });
    if (!pending) {
        delete error_;
        // The key is the encoded address for a web image and the bytes themselves for one in
        // memory. A state that differs only in its upload flag therefore yields the same key and
        // leaves the picture alone.
        const std::optional<rich_content::ImageSource> &image = value.value()->image;
        std::optional<QByteArray> key;
        if (image)
            key = image->kind == rich_content::ImageSource::Kind::web ? image->url.toEncoded()
                                                                      : image->bytes;
        if (!image) {
            shown_ = Shown::placeholder;
            // Without an image there is nothing to fetch, so the box goes straight to its
            // placeholder icon and the empty key is recorded below.
            picture_ = {};
        } else if (key != shownKey_ || shown_ == Shown::loading) {
            // Ticket, picture and shown state are set before the load is called, because a QCoro
            // task runs at once up to its first suspension. If load 1 ends after load 2 has begun,
            // its ticket 1 no longer equals the counter's 2 and it returns without touching the
            // widget.
            const int generation = ++generation_;
            picture_ = {};
            shown_ = Shown::imageLoading;
            const QPointer<SpectrumHeaderImageNotifierEditor> editor(this);
            // All that the coroutine needs is passed as parameters, which are copied into its
            // frame. Captures would belong to this local closure and be gone when the coroutine
            // resumes. The QPointer tells it whether the widget was destroyed meanwhile.
            auto load = [](QPointer<SpectrumHeaderImageNotifierEditor> owner,
                           rich_content::ImageSource source, int ticket) -> QCoro::Task<> {
                QImage loaded;
                try {
                    loaded = co_await rich_content::loadImage(source);
                } catch (...) {
                    loaded = {};
                }
                if (!owner || owner->generation_ != ticket)
                    co_return;
                // A picture that fails to load leaves the plain box.
                owner->picture_ = loaded;
                owner->shown_ = loaded.isNull() ? Shown::placeholder : Shown::picture;
                // The spinner's visibility is decided in place(), so a repaint alone would leave
                // it turning over the finished picture.
                owner->place();
                owner->update();
            };
            QCoro::connect(load(editor, *image, generation), this, [] {});
        }
        shownKey_ = key;
    }
    // The button stays while a picture is being fetched, so another one can be chosen without
    // waiting; it goes only when the state itself is loading or has failed.
    edit_->setVisible(shown_ != Shown::loading && shown_ != Shown::error);
    place();
    update();
}

void SpectrumHeaderImageNotifierEditor::place() {
    const QSizeF size = headerPreviewSize(width());
    // The preview is centred across the widget and starts at its top. At a width of 400 it is 360
    // by 203 with its left edge at 20.
    preview_ = QRect(int(std::round((width() - size.width()) / 2)), 0,
                     int(std::round(size.width())), int(std::round(size.height())));
    // QRect's right() and bottom() name the last pixel inside, hence the added 1. In that example
    // right() is 379, so the button starts at 380 - 36 - 8 = 336 and ends 8 pixels short of the
    // preview's edge.
    edit_->move(preview_.right() + 1 - editButtonSize - editButtonInset,
                preview_.bottom() + 1 - editButtonSize - editButtonInset);
    edit_->raise();
    const QSize spinner = progress_->sizeHint();
    progress_->setGeometry(preview_.center().x() - spinner.width() / 2,
                           preview_.center().y() - spinner.height() / 2, spinner.width(),
                           spinner.height());
    progress_->setVisible(shown_ == Shown::loading || shown_ == Shown::imageLoading);
    if (error_)
        error_->setGeometry(preview_);
}

void SpectrumHeaderImageNotifierEditor::resizeEvent(QResizeEvent *) {
    place();
}

void SpectrumHeaderImageNotifierEditor::paintEvent(QPaintEvent *) {
    // Loading and error are shown by child widgets, the spinner and the error view, so nothing is
    // painted beneath them. An empty box is also left out, as there is nothing to fill or scale
    // into.
    if (shown_ == Shown::loading || shown_ == Shown::error || preview_.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const ui::Theme &theme = ui::themeOf(this);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(preview_), cornerRadius, cornerRadius);
    // The clip does two jobs: it rounds the corners of the fill and the picture, and it cuts off
    // what a covering picture has too much of.
    painter.setClipPath(clip);
    // This fill is all that is painted while a picture loads, and it shows through the transparent
    // parts of a loaded one.
    painter.fillRect(preview_, theme.muted);
    if (shown_ == Shown::picture && !picture_.isNull()) {
        // Cover: scaled until both sides fill the box, the overflow cropped evenly.
        const QSizeF source = picture_.size();
        // A 1000 by 1000 picture in a 360 by 203 box gives the factors 0.36 and 0.203. The larger
        // one draws it 360 by 360, so 78.5 pixels are cropped at the top and as many at the
        // bottom.
        const double scale =
            std::max(preview_.width() / source.width(), preview_.height() / source.height());
        const QSizeF drawn = source * scale;
        // QRect::center() is a whole pixel, and the added half moves to that pixel's middle: for
        // rows 0 to 202 it gives 101, and the true middle is 101.5.
        const QRectF target(preview_.center().x() + 0.5 - drawn.width() / 2,
                            preview_.center().y() + 0.5 - drawn.height() / 2, drawn.width(),
                            drawn.height());
        painter.drawImage(target, picture_);
    } else if (shown_ == Shown::placeholder) {
        const double icon = 40;
        ui::paintIcon(painter, ui::IconKind::image,
                      QRectF(preview_.center().x() + 0.5 - icon / 2,
                             preview_.center().y() + 0.5 - icon / 2, icon, icon),
                      theme.mutedForeground);
    }
}

// ---- EditSpectrumView ------------------------------------------------------------------------

EditSpectrumView::EditSpectrumView(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); })
    , stack_(new QStackedLayout(this))
    , progress_(centred(new ui::CircularProgress())) {
    setObjectName(QStringLiteral("EditSpectrumView"));
    // The spinner page stays in the stack for the view's whole life; isLoading() recognises the
    // loading state by comparing the current page with it.
    stack_->addWidget(progress_);
    stack_->setCurrentWidget(progress_);
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

bool EditSpectrumView::isLoading() const {
    return stack_->currentWidget() == progress_;
}

// Read from the page the stack shows, so there is no separate flag to keep in step. The error view
// is held by a QPointer, which turns null when the view is deleted and so never matches a stale
// page.
EditSpectrumView::Pending EditSpectrumView::shownPending() const {
    if (error_ && stack_->currentWidget() == error_)
        return Pending::error;
    return isLoading() ? Pending::loading : Pending::form;
}

QSize EditSpectrumView::sizeHint() const {
    // A QScrollArea limits its own size hint, so the hint is taken from the content and the view
    // can ask for the form's full size. While the spinner or an error shows, a fixed size stands
    // in.
    if (scroll_ && scroll_->widget() && stack_->currentWidget() == scroll_)
        return scroll_->widget()->sizeHint() + QSize(2, 2);
    return {480, 240};
}

void EditSpectrumView::refresh() {
    const state::AsyncValue<EditSpectrumState> &value = consumer_.watch(editSpectrumDialogProvider);
    if (app::showPendingValue(
            value, value.hasData(), shownPending(), Pending::error, Pending::loading,
            [this] { consumer_.container().invalidate(editSpectrumDialogProvider); },
            [this](Pending kind, QWidget *view) {
                delete error_;
                if (kind == Pending::error) {
                    error_ = view;
                    stack_->addWidget(error_);
                    stack_->setCurrentWidget(error_);
                } else {
                    // The view handed over for loading is not used, since the stack has its own
                    // spinner page; it is owned here and must be deleted.
                    delete view;
                    stack_->setCurrentWidget(progress_);
                }
                // sizeHint() depends on the current page, so the surrounding layout has to ask
                // again after each switch.
                updateGeometry();
            }))
        return;
    delete error_;
    showForm(*value.value());
}

void EditSpectrumView::showForm(const EditSpectrumState &form) {
    // The controllers are compared by identity. Each build of the state makes new ones, so the
    // same pair means the same form, and returning keeps the widgets with their cursor, focus and
    // scroll position.
    if (form_ && form.descriptionController == shownDescription_ &&
        form.nameController == shownName_)
        return;
    // The widgets below get plain pointers, so these members keep the controllers alive for them.
    // Letting go of the old pair here may be its end, but that deletion waits for a later turn,
    // after the old content has been taken out.
    shownDescription_ = form.descriptionController;
    shownName_ = form.nameController;
    if (!scroll_) {
        scroll_ = new QScrollArea();
        scroll_->setFrameShape(QFrame::NoFrame);
        // The content follows the viewport's width, which lets the header work out its height from
        // it. Only vertical scrolling is left, and the area itself is kept when the form is
        // rebuilt.
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setAutoFillBackground(false);
        scroll_->viewport()->setAutoFillBackground(false);
        stack_->addWidget(scroll_);
    }
    // New controllers: the widgets bound to the old ones go with them.
    auto *content = new QWidget();
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::md);

    header_ = new SpectrumHeaderImageNotifierEditor();
    column->addWidget(header_);

    nameField_ = new ui::TextField(QStringLiteral("题谱名称"));
    nameField_->setPlaceholder(QStringLiteral("请输入题谱名称"));
    // The stored name stays whole in the form until the author edits the field.
    ui::bindKeptText(nameField_->lineEdit(), form.nameController.get());
    column->addWidget(nameField_);

    rich_text::Controller *controller = form.descriptionController.get();
    // The node editor's formatting, none of its insertions: the form has no media or flows.
    auto *toolbar = new node_content::NodeRichToolbar(
        controller, {.fontSizeItems = rich_content::buildQuillFontSizeItems(),
                     .fontFamilies = node_content::nodeRichToolbarFontFamilies(),
                     .fontDefaultLabel = QStringLiteral("默认"),
                     .fontSizeDefaultLabel = QStringLiteral("正文"),
                     .insertButtons = false});
    toolbar->bar()->setCentred(true);
    toolbar_ = toolbar;
    column->addWidget(toolbar_);

    formula_ = new math_input::MathToolbarButton(controller);
    symbol_ = new rich_content::QuillSpecialCharacterPortalButton(
        controller, {.label = QStringLiteral("符号"), .iconOnly = false});
    auto *buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(ui::space::sm);
    buttons->addStretch(1);
    buttons->addWidget(formula_);
    buttons->addWidget(symbol_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    rich_text::EditorConfig config;
    config.placeholder = placeholder;
    config.embedSearch = false;
    // Held weakly, so that an embed builder stored in the editor's configuration does not keep the
    // container alive.
    const std::weak_ptr<state::Container> container = consumer_.container().shared_from_this();
    // The configuration is moved into the editor, so the wiring has to be complete before the
    // editor is made.
    rich_content::applyQuillEditorWiring(config, rich_content::buildEditableQuillEditorWiring(),
                                         {math_input::editableMathEmbedBuilder(),
                                          rich_content::editableAuthorTodoEmbedBuilder(container)});
    editor_ = new rich_text::Editor(controller, std::move(config));
    editor_->textEdit()->setFrameShape(QFrame::NoFrame);
    editor_->setMinimumHeight(editorMinHeight);
    auto *box = new ui::FieldBox();
    box->setObjectName(QStringLiteral("descriptionBox"));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(ui::space::sm, ui::space::xs, ui::space::sm, ui::space::xs);
    boxLayout->addWidget(new rich_content::QuillContextMenuRegion(editor_));
    // The only item with a stretch factor, so spare height goes to the introduction, which never
    // falls below its minimum height.
    column->addWidget(box, 1);

    // setWidget() deletes a previous content at once. Taking it out first and deleting it later
    // lets an event still being handled by one of the old widgets finish.
    QWidget *old = scroll_->takeWidget();
    scroll_->setWidget(content);
    if (old)
        old->deleteLater();
    form_ = content;
    stack_->setCurrentWidget(scroll_);
    updateGeometry();
}

}  // namespace spectrum_management
