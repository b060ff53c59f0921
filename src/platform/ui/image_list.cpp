/*
 * Builds fixed-size icon lists. ensureIconTheme picks an installed theme when the platform names
 * none. ImageList takes each spec's first theme icon that can render at the list's size, or else
 * draws a badge with drawnIcon, and records which source each index got.
 */
#include "platform/ui/image_list.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

namespace pelmar
{

void ensureIconTheme()
{
    // Only the first call in the process does anything.
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString current = QIcon::themeName();
    // A theme the platform chose is kept; only none or the "hicolor" fallback is replaced.
    if (!current.isEmpty() && current != QLatin1String("hicolor"))
        return;
    for (const QString& base : QIcon::themeSearchPaths()) {
        for (const char* name : {"breeze", "Adwaita"}) {
            // Search paths are tried in order. Within each path, breeze comes before Adwaita, and
            // the first index.theme found wins.
            if (QFileInfo::exists(base + "/" + name + "/index.theme")) {
                QIcon::setThemeName(QString::fromLatin1(name));
                return;
            }
        }
    }
}

QIcon drawnIcon(QSize size, const QString& text, const QColor& colour)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1);
    if (text.isEmpty()) {
        // The dot's diameter is 70% of the smaller side. For example, a 16×16 icon gives a 14×14
        // rect and a 9.8 px dot.
        const qreal d = std::min(r.width(), r.height()) * 0.7;
        const QRectF dot(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
        p.setPen(QPen(colour.darker(150), 1));
        p.setBrush(colour);
        p.drawEllipse(dot);
    } else {
        QPainterPath path;
        path.addRoundedRect(r, size.width() / 5.0, size.height() / 5.0);
        p.fillPath(path, colour);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setBold(true);
        // One letter takes 0.62 of the height and two letters take 0.45, never below 6 px. For
        // example, at 16 px one letter is 9 px and two are 7 px.
        f.setPixelSize(std::max(6, int(size.height() * (text.size() > 1 ? 0.45 : 0.62))));
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, text);
    }
    // Painting must end before the pixmap is wrapped in an icon.
    p.end();
    return QIcon(pm);
}

ImageList::ImageList(QSize size, const QList<ImageSpec>& specs) : size_(size)
{
    ensureIconTheme();
    for (const ImageSpec& s : specs) {
        QIcon icon;
        if (!s.drawnOnly) {
            for (const QString& name : s.themeNames) {
                if (QIcon::hasThemeIcon(name)) {
                    icon = QIcon::fromTheme(name);
                    break;
                }
            }
        }
        // A theme icon that cannot draw at this size (no SVG support) is no use.
        if (!icon.isNull() && icon.pixmap(size).isNull())
            icon = QIcon();
        // fromTheme_ runs parallel to icons_, one entry per spec.
        fromTheme_.append(!icon.isNull());
        if (icon.isNull())
            icon = drawnIcon(size, s.fallbackText, s.fallbackColour);
        icons_.append(icon);
    }
}

QIcon ImageList::icon(int index) const
{
    // An out-of-range index, such as -1, gives an empty icon.
    return index >= 0 && index < icons_.size() ? icons_[index] : QIcon();
}

QPixmap ImageList::pixmap(int index) const
{
    return icon(index).pixmap(size_);
}

bool ImageList::fromTheme(int index) const
{
    return index >= 0 && index < fromTheme_.size() && fromTheme_[index];
}

} // namespace pelmar
