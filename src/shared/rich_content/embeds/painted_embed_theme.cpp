/*
 * Asks the painter which device it draws on: a widget supplies its own theme, while another kind
 * of device, or none, leaves the choice to the fallback.
 */
#include "shared/rich_content/embeds/painted_embed_theme.h"

#include "lib/ui/theme.h"

#include <QPaintDevice>
#include <QPainter>
#include <QWidget>

namespace rich_content {

const ui::Theme &paintedEmbedTheme(const QPainter &painter, const QWidget *fallback) {
    const QPaintDevice *device = painter.device();
    const QWidget *surface = device && device->devType() == QInternal::Widget
                                 ? static_cast<const QWidget *>(device)
                                 : fallback;
    return ui::themeOf(surface);
}

}  // namespace rich_content
