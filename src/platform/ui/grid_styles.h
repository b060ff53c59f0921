#pragma once
// The look shared by every result and status grid: four cell styles and the
// text shown for NULL. Each style may carry a font, a text colour and a
// background; what it does not carry comes from the style under it (the
// content style) or from the grid's own defaults. All grids watch one
// SharedGridStyles object, so changing it restyles every grid at once.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <optional>

namespace pelmar
{

struct CellStyle {
    std::optional<QFont> font;
    std::optional<QColor> textColour;
    std::optional<QColor> background;

    // This style laid over `below`: what this one carries wins.
    CellStyle over(const CellStyle& below) const;
    bool operator==(const CellStyle&) const = default;
};

struct GridStyles {
    CellStyle content;    // every cell
    CellStyle altRow;     // alternate (odd) rows, over content
    CellStyle header;     // column headers
    CellStyle nullString; // cells whose value is NULL, over the row's style
    QString nullText;     // shown in a NULL cell

    // The look before any preferences are read: content black on white in
    // "Tahoma" 8 pt (a sans-serif stand-in where Tahoma is not installed),
    // odd rows on light grey 0xF0F0F0, header and NULL style empty, empty
    // NULL text.
    static GridStyles defaults();
    bool operator==(const GridStyles&) const = default;
};

// "Tahoma" at the given size with a sans-serif fallback.
QFont gridFont(const QString& family = QStringLiteral("Tahoma"), int pointSize = 8);

// Colours in the preference files are 0x00BBGGRR (red in the low byte).
QColor colourFromBgr(quint32 bgr);
quint32 colourToBgr(const QColor& colour);

class SharedGridStyles : public QObject
{
    Q_OBJECT
public:
    explicit SharedGridStyles(QObject* parent = nullptr);

    const GridStyles& styles() const { return styles_; }
    // Emits changed() when anything differs.
    void setStyles(const GridStyles& styles);

signals:
    void changed();

private:
    GridStyles styles_ = GridStyles::defaults();
};

} // namespace pelmar
