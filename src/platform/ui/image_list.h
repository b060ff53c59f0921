#pragma once
// A fixed-size list of pictures addressed by index, like a toolkit image list.
// Pictures come from the desktop icon theme; where the theme has none, a
// small drawn picture (coloured badge with a letter) stands in.

#include <QColor>
#include <QIcon>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

namespace pelmar
{

struct ImageSpec {
    QStringList themeNames; // tried in order
    QString fallbackText;   // one or two letters for the drawn picture
    QColor fallbackColour;
    bool drawnOnly = false; // always draw (e.g. coloured status dots)
};

class ImageList
{
public:
    ImageList() = default;
    ImageList(QSize size, const QList<ImageSpec>& specs);

    QSize size() const { return size_; }
    int count() const { return int(icons_.size()); }
    // An empty icon for an index outside the list (such as -1, "no image").
    QIcon icon(int index) const;
    QPixmap pixmap(int index) const;
    // True when the picture came from the icon theme, false when drawn.
    bool fromTheme(int index) const;

private:
    QSize size_;
    QList<QIcon> icons_;
    QList<bool> fromTheme_;
};

// Picks an installed icon theme (Breeze, then Adwaita) when the platform names
// none, so theme pictures are found on any desktop or none.
void ensureIconTheme();

// Draws a badge picture: a rounded square (or a dot when text is empty).
QIcon drawnIcon(QSize size, const QString& text, const QColor& colour);

} // namespace pelmar
