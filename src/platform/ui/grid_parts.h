#pragma once
// Pieces of ResultGrid: the footer strip that shows the record count under
// the first column, and the overlay that shows the frozen, dimmed picture of
// a locked grid with a progress text.

#include <QPixmap>
#include <QString>
#include <QWidget>

class QTableView;

namespace pelmar
{

class GridFooter : public QWidget
{
    Q_OBJECT
public:
    GridFooter(QTableView* view, QWidget* parent);

    // Shown under logical column 0, wherever it has been moved; not shown
    // while that column is hidden.
    void setText(const QString& text);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTableView* view_;
    QString text_;
};

class LockOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit LockOverlay(QWidget* parent);

    void lock(const QPixmap& picture);
    void unlock();
    void setText(const QString& text);
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The grid under the picture takes no input while locked.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPixmap picture_;
    QString text_;
};

} // namespace pelmar
