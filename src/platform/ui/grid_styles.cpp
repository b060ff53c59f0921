/*
 * Lays one cell style over another, builds the default grid look, converts 0x00BBGGRR colours and
 * holds the one shared GridStyles. SharedGridStyles emits changed() only when the new styles
 * differ.
 */
#include "platform/ui/grid_styles.h"

namespace pelmar
{

// For example, a style with only a background, laid over one with a font and a text colour, keeps
// that font and colour and takes its own background.
CellStyle CellStyle::over(const CellStyle& below) const
{
    CellStyle result = below;
    if (font)
        result.font = font;
    if (textColour)
        result.textColour = textColour;
    if (background)
        result.background = background;
    return result;
}

QFont gridFont(const QString& family, int pointSize)
{
    QFont font(family, pointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

GridStyles GridStyles::defaults()
{
    GridStyles s;
    s.content.font = gridFont();
    s.content.textColour = QColor(Qt::black);
    s.content.background = QColor(Qt::white);
    s.altRow.background = colourFromBgr(0xF0F0F0);
    s.altRow.textColour = QColor(Qt::black);
    return s;
}

QColor colourFromBgr(quint32 bgr)
{
    // For example, 0x0000FF gives red 255, green 0, blue 0.
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

quint32 colourToBgr(const QColor& colour)
{
    return quint32(colour.red()) | quint32(colour.green()) << 8 | quint32(colour.blue()) << 16;
}

SharedGridStyles::SharedGridStyles(QObject* parent) : QObject(parent) {}

void SharedGridStyles::setStyles(const GridStyles& styles)
{
    // Equal styles emit nothing, so the grids are not restyled for no change.
    if (styles == styles_)
        return;
    styles_ = styles;
    emit changed();
}

} // namespace pelmar
