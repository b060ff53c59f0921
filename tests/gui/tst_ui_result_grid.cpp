// The result grid and the status grid on their own: column layout, footer,
// sorting by header clicks, hidden and moved columns, the locked state, the
// cell styles and the status log.

#include "platform/db/result_builder.h"
#include "platform/ui/grid_parts.h"
#include "platform/ui/result_grid.h"
#include "platform/ui/result_model.h"
#include "platform/ui/status_model.h"

#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <optional>
#include <string>

using namespace pelmar;
using db::FieldType;

namespace
{

using Cell = std::optional<std::string>;

// Builds a result through ResultBuilder: the fields are declared once, then each row is fed cell
// by cell in column order and closed with endRow. Each row is expected to hold one cell per
// column, in the order of the columns list.
db::ResultPtr makeResult(const std::vector<std::pair<QString, FieldType>>& columns,
                         const std::vector<std::vector<Cell>>& rows)
{
    db::ResultBuilder b;
    std::vector<db::FieldInfo> fields;
    for (const auto& [name, type] : columns) {
        db::FieldInfo f;
        f.name = name;
        f.type = type;
        fields.push_back(f);
    }
    b.setFields(fields);
    for (const auto& row : rows) {
        for (const Cell& cell : row) {
            // A present value goes in as its bytes with an explicit length, so an empty string
            // stays an empty value and is kept apart from appendNull; the style test below depends
            // on that difference.
            if (cell)
                b.appendText(cell->data(), cell->size());
            else
                b.appendNull();
        }
        b.endRow();
    }
    return b.finish();
}

// n counts down while s counts up, e.g. numbers(3) gives (3, r0), (2, r1), (1, r2). Result order
// is therefore the reverse of ascending n, so reading "3" in the first cell shows the grid is
// unsorted.
db::ResultPtr numbers(int rows)
{
    std::vector<std::vector<Cell>> data;
    for (int i = 0; i < rows; ++i)
        data.push_back({std::to_string(rows - i), std::string(1, 'r').append(std::to_string(i))});
    return makeResult({{"n", FieldType::Integer}, {"s", FieldType::Text}}, data);
}

// The centre of a section in header viewport coordinates. It is looked up by logical index, so it
// still hits the right section after columns are moved.
QPoint headerPoint(QHeaderView* header, int logical)
{
    return {header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, header->height() / 2};
}

// The centre of a cell in viewport coordinates. With nearRightEdge it is 4 pixels in from the
// cell's right edge, away from the short values these tests put in cells, so a pixel there shows
// the cell background.
QPoint cellPoint(QTableView* view, int row, int column, bool nearRightEdge = false)
{
    const int x = view->columnViewportPosition(column) +
                  (nearRightEdge ? view->columnWidth(column) - 4 : view->columnWidth(column) / 2);
    return {x, view->rowViewportPosition(row) + view->rowHeight(row) / 2};
}

} // namespace

class ResultGridTest : public QObject
{
    Q_OBJECT
private slots:
    // Fixes the default locale so footer and progress texts group digits with commas, e.g. 1234 as
    // "1,234", whatever locale the machine uses.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Six records: "wide" is 300 characters long in the first record only, "late" only in the
    // sixth, and the long-captioned column holds only NULLs. Only the caption and the first five
    // records should decide the widths.
    void fitsColumnsToCaptionAndFirstFiveRecords()
    {
        const std::string wide(300, 'W');
        std::vector<std::vector<Cell>> rows;
        for (int i = 0; i < 6; ++i)
            rows.push_back({"1", i == 0 ? wide : "x", "abcdefghijklmn", i == 5 ? wide : "y", std::nullopt});
        ResultGrid grid;
        grid.setResult(makeResult({{"id", FieldType::Integer},
                                   {"wide", FieldType::Text},
                                   {"medium", FieldType::Text},
                                   {"late", FieldType::Text},
                                   {"a_rather_long_column_caption", FieldType::Text}},
                                  rows));
        QHeaderView* h = grid.view()->horizontalHeader();
        QCOMPARE(h->count(), 5);
        QCOMPARE(grid.model()->headerData(4, Qt::Horizontal).toString(), "a_rather_long_column_caption");
        QVERIFY(h->sectionSize(0) >= ResultGrid::kMinColumnWidth);
        QCOMPARE(h->sectionSize(1), ResultGrid::kMaxInitialColumnWidth); // a 300-character value
        QVERIFY(h->sectionSize(2) > h->sectionSize(0));
        QVERIFY(h->sectionSize(2) < ResultGrid::kMaxInitialColumnWidth);
        // The sixth record is not looked at.
        QVERIFY(h->sectionSize(3) < ResultGrid::kMaxInitialColumnWidth);
        // A long caption widens a column of empty values.
        QVERIFY(h->sectionSize(4) > h->sectionSize(3));
        QVERIFY(h->sectionsMovable());
        // The user may not shrink a column below the minimum.
        h->resizeSection(0, 5);
        QCOMPARE(h->sectionSize(0), ResultGrid::kMinColumnWidth);
        // The footer shows the record count, here the 6 records built above.
        QCOMPARE(grid.footerText(), "6");
    }

    // The rows cover the grouping boundary at 1000, negatives, and qint64's minimum, whose
    // magnitude does not fit in a positive qint64. The German row expects dots as separators.
    void countsRecordsWithGrouping_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "en_US"
                              << "0";
        QTest::newRow("hundreds") << qint64(999) << "en_US"
                                  << "999";
        QTest::newRow("thousand") << qint64(1000) << "en_US"
                                  << "1,000";
        QTest::newRow("millions") << qint64(1234567) << "en_US"
                                  << "1,234,567";
        QTest::newRow("negative") << qint64(-1234) << "en_US"
                                  << "-1,234";
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << "en_US"
                                  << "-9,223,372,036,854,775,808";
        QTest::newRow("german") << qint64(1234567) << "de_DE"
                                << "1.234.567";
    }
    void countsRecordsWithGrouping()
    {
        QFETCH(qint64, value);
        QFETCH(QString, locale);
        QFETCH(QString, text);
        // The locale is passed explicitly, so these rows do not depend on the default set in
        // initTestCase.
        QCOMPARE(formatCount(value, QLocale(locale)), text);
    }

    // An empty footer means no result at all, while "0" means a result with no rows; clear also
    // removes the columns.
    void footerCountsTheRecordsOfEveryResult()
    {
        ResultGrid grid;
        QCOMPARE(grid.footerText(), "");
        grid.setResult(numbers(1234));
        QCOMPARE(grid.footerText(), "1,234");
        grid.setResult(makeResult({{"n", FieldType::Integer}}, {}));
        QCOMPARE(grid.footerText(), "0");
        grid.clear();
        QCOMPARE(grid.footerText(), "");
        QCOMPARE(grid.view()->horizontalHeader()->count(), 0);
    }

    // visibleColumns gives logical indexes in screen order, skipping hidden ones.
    void visibleColumnsFollowMovesAndHiding()
    {
        ResultGrid grid;
        grid.setResult(makeResult(
            {{"a", FieldType::Text}, {"b", FieldType::Text}, {"c", FieldType::Text}, {"d", FieldType::Text}}, {}));
        QHeaderView* h = grid.view()->horizontalHeader();
        QCOMPARE(grid.visibleColumns(), (QList<int>{0, 1, 2, 3}));
        h->moveSection(3, 0); // user drags "d" to the front
        // After moveSection(3, 0) the screen order is d, a, b, c, so the logical list becomes {3,
        // 0, 1, 2}.
        QCOMPARE(grid.visibleColumns(), (QList<int>{3, 0, 1, 2}));

        // The header menu lists the columns in screen order and hides one.
        std::unique_ptr<QMenu> menu(grid.createColumnMenu(nullptr));
        // The actions follow the screen order d, a, b, c, so actions[2] is "b" (logical 1);
        // unchecking it hides that column and leaves {3, 0, 2}.
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions[0]->text(), "d");
        QVERIFY(actions[2]->isChecked());
        actions[2]->setChecked(false); // "b"
        QCOMPARE(grid.visibleColumns(), (QList<int>{3, 0, 2}));
        QCOMPARE(visibleColumnOrder(*h), grid.visibleColumns());

        // Shown again, it returns to its place.
        std::unique_ptr<QMenu> again(grid.createColumnMenu(nullptr));
        // A new menu is built to read the current state. A hidden column keeps its entry, so
        // actions[2] is still "b", now unchecked.
        QVERIFY(!again->actions()[2]->isChecked());
        again->actions()[2]->setChecked(true);
        QCOMPARE(grid.visibleColumns(), (QList<int>{3, 0, 1, 2}));

        // The last visible column cannot be hidden.
        for (int c : {0, 1, 2})
            h->setSectionHidden(c, true);
        // Only d is left visible. It is first in screen order, so actions[0] is disabled, while
        // actions[1] ("a", hidden) stays enabled so it can be shown again.
        std::unique_ptr<QMenu> last(grid.createColumnMenu(nullptr));
        QVERIFY(!last->actions()[0]->isEnabled());
        QVERIFY(last->actions()[1]->isEnabled());
    }

    void headerClicksSortAndAThirdClickRestoresResultOrder()
    {
        ResultGrid grid;
        grid.resize(400, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Ascending on n puts the NULL first and then 1, 2, 10, giving s = n, a, b, c. "10"
        // sorting after "2" shows the compare is numeric, not textual. Descending gives c, b, a,
        // n, and the top row is source row 2.
        grid.setResult(makeResult({{"n", FieldType::Integer}, {"s", FieldType::Text}},
                                  {{"2", "b"}, {std::nullopt, "n"}, {"10", "c"}, {"1", "a"}}));
        ResultModel* m = grid.model();
        QHeaderView* h = grid.view()->horizontalHeader();
        // Reads column s in view order, so each check sees the order the model currently presents.
        const auto column1 = [m] {
            QStringList out;
            for (int r = 0; r < m->rowCount(); ++r)
                out << m->index(r, 1).data().toString();
            return out;
        };
        QCOMPARE(m->sortColumn(), -1); // a new result is shown in result order

        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, headerPoint(h, 0));
        QCOMPARE(column1(), (QStringList{"n", "a", "b", "c"}));
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, headerPoint(h, 0));
        QCOMPARE(column1(), (QStringList{"c", "b", "a", "n"}));
        QCOMPARE(m->sourceRow(0), 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, headerPoint(h, 0));
        QCOMPARE(m->sortColumn(), -1);
        QCOMPARE(column1(), (QStringList{"b", "n", "c", "a"}));

        // A click on the second column sorts by it. clearSort then removes both the header
        // indicator and the order, bringing back b, n, c, a.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, headerPoint(h, 1));
        QCOMPARE(m->sortColumn(), 1);
        grid.clearSort();
        QCOMPARE(h->sortIndicatorSection(), -1);
        QCOMPARE(column1(), (QStringList{"b", "n", "c", "a"}));

        // The next result starts unsorted again.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, headerPoint(h, 0));
        // The click just before this sorted column 0; a new result must still arrive unsorted and
        // with no indicator.
        grid.setResult(numbers(3));
        QCOMPARE(m->sortColumn(), -1);
        QCOMPARE(h->sortIndicatorSection(), -1);
        QCOMPARE(m->index(0, 0).data().toString(), "3");
    }

    void largeResultSortsOffTheWindowThreadWhileLocked()
    {
        // More rows than the window sorts itself: the click locks the grid
        // with "Sorting...", the order arrives later; NULLs first, then the
        // values, ties in result order.
        ResultGrid grid;
        grid.resize(400, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Built above kBackgroundSortRows so that the click takes the background path.
        const std::int64_t rows = ResultModel::kBackgroundSortRows + 1000;
        db::ResultBuilder b;
        db::FieldInfo n, row;
        n.name = "n";
        n.type = FieldType::Integer;
        row.name = "row";
        row.type = FieldType::Integer;
        b.setFields({n, row});
        for (std::int64_t r = 0; r < rows; ++r) {
            // Every thousandth row from r = 7 is NULL. The others hold (r*7919) % 1009 - 500,
            // which lies in -500..508, so values repeat often and ties are plentiful for the
            // stability check.
            if (r % 1000 == 7)
                b.appendNull();
            else
                b.appendInt((r * 7919) % 1009 - 500);
            // The second column stores r itself, so a row's original position can be read next to
            // its sorted value.
            b.appendInt(r);
            b.endRow();
        }
        grid.setResult(b.finish());
        ResultModel* m = grid.model();
        QHeaderView* h = grid.view()->horizontalHeader();
        QSignalSpy finished(m, &ResultModel::sortFinished);

        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, headerPoint(h, 0));
        QVERIFY(grid.isLocked());
        QCOMPARE(grid.lockText(), QString("Sorting..."));
        QVERIFY(finished.wait(30000));
        QVERIFY(!grid.isLocked());
        QCOMPARE(m->sortColumn(), 0);
        QVERIFY(m->index(0, 0).data(ResultModel::IsNullRole).toBool());
        // NULLs keep result order among themselves, so the first sorted row is the earliest NULL,
        // r = 7.
        QCOMPARE(m->index(0, 1).data().toString(), "7");
        // Counts the r in [0, rows) with r % 1000 == 7; e.g. rows = 2000 gives 2992 / 1000 = 2 (r
        // = 7 and r = 1007), and rows = 1007 gives 1.
        const std::int64_t nulls = (rows + 992) / 1000;
        QVERIFY(!m->index(int(nulls), 0).data(ResultModel::IsNullRole).toBool());
        // After the NULLs, each pair must rise in value, or be equal with the earlier source row
        // first, which is what a stable sort gives.
        for (int r = int(nulls) + 1; r < m->rowCount(); ++r) {
            const auto a = m->index(r - 1, 0).data(Qt::EditRole).toLongLong();
            const auto c = m->index(r, 0).data(Qt::EditRole).toLongLong();
            QVERIFY2(a < c || (a == c && m->sourceRow(r - 1) < m->sourceRow(r)), qPrintable(QString::number(r)));
        }

        // A sort asked for, then a new result: the late order is not applied
        // to it and the grid is unlocked.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, headerPoint(h, 1));
        // This click on column 1 starts another background sort. setResult arrives before that
        // sort finishes, and the 200 ms wait below gives any late order time to be wrongly
        // applied.
        QVERIFY(grid.isLocked());
        grid.setResult(numbers(3));
        QVERIFY(!grid.isLocked());
        QTest::qWait(200);
        QCOMPARE(m->sortColumn(), -1);
        QCOMPARE(m->index(0, 0).data().toString(), "3");
    }

    void lockedGridShowsProgressAndTakesNoInput()
    {
        ResultGrid grid;
        grid.resize(400, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.setResult(numbers(3));
        auto* overlay = grid.findChild<LockOverlay*>();
        QVERIFY(overlay);
        QVERIFY(!overlay->isVisible());

        // The overlay sitting at the grid's centre is what takes the mouse input, and the view's
        // updates are switched off while locked. Two begins need two ends before the lock lifts.
        grid.beginUpdate();
        grid.beginUpdate(); // nested, as begin/end pairs of callers may be
        QVERIFY(grid.isLocked());
        QVERIFY(overlay->isVisible());
        QCOMPARE(grid.childAt(grid.rect().center()), overlay);
        QVERIFY(!grid.view()->updatesEnabled());
        QCOMPARE(grid.lockText(), "Executing...");
        // Progress replaces "Executing..." with a row count grouped in the default locale.
        grid.setProgress(123456);
        QCOMPARE(grid.lockText(), "Fetching... 123,456 rows");

        // A header click while locked does not sort.
        QHeaderView* h = grid.view()->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, headerPoint(h, 0));
        QCOMPARE(grid.model()->sortColumn(), -1);

        // The new result goes in under the picture.
        grid.setResult(numbers(5));
        // The model takes the new result while locked; only the picture is held back.
        QCOMPARE(grid.footerText(), "5");
        grid.endUpdate();
        QVERIFY(grid.isLocked());
        grid.endUpdate();
        QVERIFY(!grid.isLocked());
        QVERIFY(!overlay->isVisible());
        QVERIFY(grid.view()->updatesEnabled());
        // The extra end leaves the grid unlocked, and the header click that follows sorts right
        // away.
        grid.endUpdate(); // one too many does no harm
        QVERIFY(!grid.isLocked());
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, headerPoint(h, 0));
        QCOMPARE(grid.model()->sortColumn(), 0);
    }

    void paintsNullCellsAndOddRowsInTheirStyles()
    {
        // NULL cells get a yellow background, a bold grid font and the text "{null}", so they can
        // be told apart both by pixel and by data.
        GridStyles styles = GridStyles::defaults();
        styles.nullString.background = QColor(255, 255, 0);
        styles.nullString.font = gridFont();
        styles.nullString.font->setBold(true);
        styles.nullText = "{null}";
        ResultGrid grid;
        grid.setStyles(styles);
        grid.resize(400, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Row 1 has a NULL in column 0, row 2 an empty string in column 1, and row 3 a NULL in
        // column 1.
        grid.setResult(makeResult({{"a", FieldType::Text}, {"b", FieldType::Text}},
                                  {{"x", "x"}, {std::nullopt, "x"}, {"x", ""}, {"x", std::nullopt}}));
        QCOMPARE(grid.model()->index(1, 0).data().toString(), "{null}");
        QTableView* v = grid.view();
        const QImage image = v->viewport()->grab().toImage();
        const auto colourAt = [&](int row, int column) {
            // The grabbed image is in device pixels, so the logical point is scaled by the image's
            // ratio before reading a pixel.
            const QPoint p = cellPoint(v, row, column, true) * image.devicePixelRatio();
            return image.pixelColor(p).rgb();
        };
        // Row indexes start at 0: even rows are white, odd rows grey, and NULL is yellow on an odd
        // row too, e.g. row 3 column 1.
        const QRgb white = qRgb(255, 255, 255), grey = qRgb(240, 240, 240), yellow = qRgb(255, 255, 0);
        QCOMPARE(colourAt(1, 0), yellow); // NULL on an odd row
        QCOMPARE(colourAt(1, 1), grey);   // odd row
        QCOMPARE(colourAt(2, 0), white);
        QCOMPARE(colourAt(2, 1), white); // an empty string is not NULL
        QCOMPARE(colourAt(3, 1), yellow);
    }

    void sharedStylesChangeEveryGridAtOnce()
    {
        // All three grids read the same SharedGridStyles, so a single setStyles call must reach
        // each of them.
        SharedGridStyles shared;
        ResultGrid one(&shared), two(&shared);
        StatusGrid status(&shared);
        one.setResult(makeResult({{"a", FieldType::Text}}, {{std::nullopt}}));
        two.setResult(makeResult({{"a", FieldType::Text}}, {{std::nullopt}}));
        // With default styles a NULL shows as empty text.
        QCOMPARE(one.model()->index(0, 0).data().toString(), "");

        GridStyles s = shared.styles();
        s.nullText = "<NULL>";
        s.content.font = gridFont("DejaVu Sans", 14);
        const int rowHeightBefore = one.view()->verticalHeader()->defaultSectionSize();
        shared.setStyles(s);
        for (ResultGrid* g : {&one, &two}) {
            QCOMPARE(g->model()->index(0, 0).data().toString(), "<NULL>");
            QCOMPARE(g->view()->font().pointSize(), 14);
        }
        QCOMPARE(status.font().pointSize(), 14);
        // A larger font makes default rows taller, while the rows stay at a fixed height that the
        // user cannot drag.
        QVERIFY(one.view()->verticalHeader()->defaultSectionSize() > rowHeightBefore);
        QCOMPARE(one.view()->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    }

    void statusGridShowsLinesAndReportsDoubleClicks()
    {
        StatusGrid grid;
        // Solid-colour pixmaps let the decoration icon be compared pixel for pixel with the one
        // set for errors.
        QPixmap ok(16, 16), bad(16, 16);
        ok.fill(Qt::green);
        bad.fill(Qt::red);
        grid.statusModel()->setOutcomeIcons(QIcon(ok), QIcon(bad));
        grid.resize(900, 200);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        StatusModel* m = grid.statusModel();
        // The fields go in as history id, error flag, status text, timestamp and duration. The
        // status text is shown without its surrounding spaces and newline, and the error line's
        // outcome reads 1.
        m->append({42, false, "  3 rows updated \n", "1/2/24 10:00:00 AM", "0.012 sec"});
        m->append({0, true, "ERROR: relation \"x\" does not exist", "1/2/24 10:00:01 AM", ""});
        QCOMPARE(m->rowCount(), 2);
        QCOMPARE(m->columnCount(), 5);
        QCOMPARE(m->index(0, StatusModel::StatusColumn).data().toString(), "3 rows updated");
        QCOMPARE(m->index(0, StatusModel::HistoryIdColumn).data().toLongLong(), 42);
        QCOMPARE(m->index(1, StatusModel::OutcomeColumn).data(Qt::EditRole).toInt(), 1);
        QCOMPARE(m->index(1, StatusModel::OutcomeColumn).data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
                 bad.toImage());
        QCOMPARE(m->index(0, StatusModel::DurationColumn).data().toString(), "0.012 sec");
        QVERIFY(m->index(0, StatusModel::DurationColumn).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignRight);
        QVERIFY(
            m->headerData(StatusModel::DurationColumn, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
            Qt::AlignRight);
        const QStringList captions = {m->headerData(2, Qt::Horizontal).toString(),
                                      m->headerData(3, Qt::Horizontal).toString(),
                                      m->headerData(4, Qt::Horizontal).toString()};
        QCOMPARE(captions, (QStringList{"Status", "Timestamp", "Duration"}));

        // The history id column is hidden but still holds the id that double clicks report; the
        // other columns start at fixed widths.
        QHeaderView* h = grid.horizontalHeader();
        QVERIFY(h->isSectionHidden(StatusModel::HistoryIdColumn));
        QCOMPARE(h->sectionSize(StatusModel::OutcomeColumn), 24);
        QCOMPARE(h->sectionResizeMode(StatusModel::OutcomeColumn), QHeaderView::Fixed);
        QCOMPARE(h->sectionSize(StatusModel::StatusColumn), 450);
        QCOMPARE(h->sectionSize(StatusModel::TimestampColumn), 150);
        QCOMPARE(h->sectionSize(StatusModel::DurationColumn), 100);
        QVERIFY(grid.editTriggers() == QAbstractItemView::NoEditTriggers);

        QSignalSpy clicked(&grid, &StatusGrid::lineDoubleClicked);
        const auto doubleClick = [&](int row, int column) {
            // The view acts on a double click only after the press that precedes it.
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellPoint(&grid, row, column));
            QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cellPoint(&grid, row, column));
        };
        doubleClick(0, StatusModel::StatusColumn);
        doubleClick(1, StatusModel::TimestampColumn);
        QCOMPARE(clicked.size(), 2);
        // Each signal carries the history id of the clicked line: 42 for the first line, 0 for the
        // error line.
        QCOMPARE(clicked[0][0].value<std::int64_t>(), 42);
        QCOMPARE(clicked[1][0].value<std::int64_t>(), 0);
    }

    void timestampsHaveNoTimeZoneName()
    {
        // The expected texts use the locale's short date with seconds and no zone name, in the
        // locale's own 12- or 24-hour form.
        const QDateTime moment(QDate(2024, 1, 2), QTime(13, 4, 5));
        QCOMPARE(formatStatusTimestamp(moment, QLocale(QLocale::English, QLocale::UnitedStates)), "1/2/24 1:04:05 PM");
        QCOMPARE(formatStatusTimestamp(moment, QLocale(QLocale::German, QLocale::Germany)), "02.01.24 13:04:05");
    }
};

QTEST_MAIN(ResultGridTest)
#include "tst_ui_result_grid.moc"
