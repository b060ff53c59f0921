// Exporting the result grid: files read back by Python's csv and json modules
// and openpyxl, hidden and moved columns, the grid's sort, Cancel, the open
// question and write failures.
#include "run_support.h"

#include "app/windows/export_controller.h"
#include "app/worker.h"

#include "core/atomic_file.h"
#include "platform/ui/export_writer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

// Reads an export back with a real reader and prints [header, row...] as JSON.
const char* kReader = R"PY(
import csv, json, sys
kind, path = sys.argv[1], sys.argv[2]
if kind == "csv":
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
elif kind == "json":
    with open(path, encoding="utf-8") as f:
        data = json.load(f)["data"]
    rows = [list(data[0].keys())] if data else []
    rows += [list(r.values()) for r in data]
elif kind == "xlsx":
    import openpyxl
    ws = openpyxl.load_workbook(path, read_only=True).active
    rows = [list(r) for r in ws.iter_rows(values_only=True)]
print(json.dumps(rows))
)PY";

QJsonArray readBack(const QString& kind, const QString& path)
{
    // Runs kReader under /usr/bin/python3 with the kind and path as arguments and parses what it
    // prints. A reader that fails or runs past 60 seconds logs its error output and yields an
    // empty array, so the caller's comparison fails.
    QProcess p;
    p.start("/usr/bin/python3", {"-c", kReader, kind, path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("reader failed: %s", p.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// Runs a statement once the worker has let go of the editor's last item.
bool runSql(Tmain& main, EditorTab* tab, const QString& sql, int timeoutMs = 20000)
{
    // Polls every 5 ms until the session tab's worker has nothing queued for this editor and is
    // not busy, or the timeout runs out; with no worker it runs at once. run then gets the full
    // timeout again, so one call may wait up to twice timeoutMs.
    TWorker* worker = main.dm().GetTabWorker(main.activeSessionTab());
    QElapsedTimer t;
    t.start();
    while (worker && (worker->hasWorkFor(tab) || worker->busy()) && t.elapsed() < timeoutMs)
        QTest::qWait(5);
    return run(tab, sql, 0, timeoutMs);
}

QJsonArray rows(std::initializer_list<QJsonArray> list)
{
    // Wraps each row array as one element, giving the [header, row...] shape that kReader prints.
    QJsonArray a;
    for (const auto& r : list)
        a.append(r);
    return a;
}

} // namespace

class ExportTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void filesReadBackWithTheGridsColumnsInResultOrder();
    void htmlEscapesEveryValue();
    void cancelWritesNothingAndTheAltRowStyleComesBack();
    void emptyResultAndTheOpenQuestion();
    void failedWriteLeavesNoFileAndShowsTheSystemsMessage();
    void largeResultsRefusedForExcelAndCancelled();
    void excelKeepsTextAsTyped();
    void excelWriteFailingMidwayIsReported();
    void exportsFollowTheUmask();
    void excelCutsLongTextsAndSaysWhere_data();
    void excelCutsLongTextsAndSaysWhere();

private:
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    // A fresh temporary folder for each test, made in init; files() assumes init has run.
    std::unique_ptr<QTemporaryDir> dir;
    QTemporaryDir& files() { return *dir; }
    EditorTab* tab = nullptr;
    void exportTo(QToolButton* button, const QString& path, Answer open = Answer::No);
};

void ExportTest::init()
{
    h = std::make_unique<Harness>();
    dir = std::make_unique<QTemporaryDir>();
    main = h->makeMain<TestMain>();
    tiOpenOf(*main)->stop();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    tiOpenOf(*main)->stop();
    // An empty file is created so the SQLite connection opens an existing database; the remove
    // matters only if a file of that name is already there.
    const QString db = files().filePath("export.sqlite");
    QFile::remove(db);
    QFile f(db);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    storeConnection(*h->dm, "exp", sqliteConnection(db));
    openConnection(*main, "exp");
    tab = activeEditor(*main);
    QVERIFY(tab);
    QVERIFY(runSql(*main, tab, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, price REAL, extra TEXT)"));
    // The rows carry what each format must escape: a quote and a comma, a NULL name, and a line
    // feed next to HTML-like text that already holds an entity.
    QVERIFY(runSql(*main, tab,
                   "INSERT INTO t VALUES (1, 'say \"hi\", ok', 1.5, 'x'), (2, NULL, -2, 'y'), "
                   "(3, 'two' || char(10) || 'lines <b>&amp;</b>', 0.25, 'z')"));
}

void ExportTest::cleanup()
{
    if (main) {
        h->prompts.setDefaultAnswer("saveChanges", Answer::No);
        main->FormClose();
        const auto& unexpected = h->prompts.unexpected();
        QVERIFY2(unexpected.isEmpty(),
                 qPrintable(unexpected.isEmpty() ? QString() : unexpected.first().id + ": " + unexpected.first().text));
    }
    main.reset();
    h.reset();
}

void ExportTest::exportTo(QToolButton* button, const QString& path, Answer open)
{
    // An empty path plays a cancelled file chooser, so no open question is expected then;
    // otherwise the open question is answered with open.
    h->prompts.expectFile("sdExport", path);
    if (!path.isEmpty())
        h->prompts.expect("exportOpen", open);
    main->performClick(button->objectName());
}

void ExportTest::filesReadBackWithTheGridsColumnsInResultOrder()
{
    QVERIFY(runSql(*main, tab, "SELECT id, name, price, extra FROM t ORDER BY id"));
    QTableView* view = tab->cxDataGrid->view();
    view->horizontalHeader()->hideSection(3);    // extra
    view->horizontalHeader()->moveSection(2, 1); // price before name
    view->sortByColumn(0, Qt::DescendingOrder);  // the user's sort is not the file's
    // Row 0 now shows id 3, so the sort took effect before any export; the files still list ids 1
    // to 3 in result order, with only the visible columns in their shown order.
    QCOMPARE(cell(tab, 0, 0), QString("3"));

    const QString two = "two\nlines <b>&amp;</b>";
    const QString hi = "say \"hi\", ok";
    // CSV writes NULL as an empty field and numbers as text, while JSON and xlsx keep numbers as
    // numbers and NULL as null.
    struct Case {
        QToolButton* button;
        QString kind;
        QString file;
        QJsonArray expected;
    } cases[] = {
        {buttonOf(*main, "buExportCSV"), "csv", "out.csv",
         rows({{"id", "price", "name"}, {"1", "1.5", hi}, {"2", "-2", ""}, {"3", "0.25", two}})},
        {buttonOf(*main, "buExportJSON"), "json", "out.json",
         rows({{"id", "price", "name"}, {1, 1.5, hi}, {2, -2, QJsonValue::Null}, {3, 0.25, two}})},
        {buttonOf(*main, "buExportXLS"), "xlsx", "out.xlsx",
         rows({{"id", "price", "name"}, {1, 1.5, hi}, {2, -2, QJsonValue::Null}, {3, 0.25, two}})},
    };
    // While the Excel export runs, the grid shows no alternate-row style.
    QList<bool> altRowRemoved;
    // The callback runs when an exported file is to be opened, once per case here since each
    // answers Yes, so the list follows the CSV, JSON, Excel order.
    scriptedPrompts(*main).onDesktopOpen(
        [&](const QString&) { altRowRemoved << tab->cxDataGrid->altRowStyleRemoved(); });
    for (const Case& c : cases) {
        const QString path = files().filePath(c.file);
        exportTo(c.button, path, Answer::Yes);
        QVERIFY2(QFile::exists(path), qPrintable(c.file));
        QCOMPARE(readBack(c.kind, path), c.expected);
    }
    QCOMPARE(altRowRemoved, (QList<bool>{false, false, true}));
    QVERIFY(!tab->cxDataGrid->altRowStyleRemoved());
    QCOMPARE(h->prompts.asked().last().text, QString("Open out.xlsx?"));
    // The chooser proposes the last name again.
    QCOMPARE(main->exports().sdExportFileName(), files().filePath("out.xlsx"));
    // No temporary file is left next to the exports.
    QCOMPARE(QDir(files().path()).entryList(QDir::Files | QDir::Hidden).filter("out").size(), 3);
}

void ExportTest::htmlEscapesEveryValue()
{
    // The caption itself holds angle brackets, so headers must be escaped as well as cells.
    QVERIFY(runSql(*main, tab, "SELECT name AS \"<n>\" FROM t ORDER BY id"));
    const QString path = files().filePath("out.html");
    exportTo(buttonOf(*main, "buExportHTML"), path);
    const QByteArray html = readWholeFile(path);
    QVERIFY(html.contains("<th>&lt;n&gt;</th>"));
    QVERIFY(html.contains("<td>say &quot;hi&quot;, ok</td>"));
    // The ampersand of the stored &amp; is escaped again, which shows values are escaped as plain
    // text and not passed through as markup.
    QVERIFY(html.contains("lines &lt;b&gt;&amp;amp;&lt;/b&gt;</td>"));
    QVERIFY(!html.contains("<b>"));
}

void ExportTest::cancelWritesNothingAndTheAltRowStyleComesBack()
{
    // Each of the three kinds is cancelled at the chooser; after each, the grid's effective styles
    // must equal its configured ones, and at the end the folder holds only the database file.
    QVERIFY(runSql(*main, tab, "SELECT * FROM t"));
    for (QToolButton* b :
         {buttonOf(*main, "buExportXLS"), buttonOf(*main, "buExportCSV"), buttonOf(*main, "buExportJSON")}) {
        exportTo(b, QString()); // the chooser is cancelled
        QVERIFY(!tab->cxDataGrid->altRowStyleRemoved());
        QVERIFY(tab->cxDataGrid->effectiveStyles() == tab->cxDataGrid->styles());
    }
    QCOMPARE(h->prompts.count("exportOpen"), 0);
    QCOMPARE(QDir(files().path()).entryList(QDir::Files | QDir::Hidden), QStringList{"export.sqlite"});
}

void ExportTest::emptyResultAndTheOpenQuestion()
{
    // A fresh editor has no result set: the JSON has exactly four lines.
    main->acNewEditorExecute();
    EditorTab* fresh = activeEditor(*main);
    QVERIFY(fresh != tab);
    QStringList opened;
    scriptedPrompts(*main).onDesktopOpen([&](const QString& file) { opened << file; });
    const QString path = files().filePath("empty.json");
    exportTo(buttonOf(*main, "buExportJSON"), path, Answer::Yes);
    // The expected bytes fix the JSON layout: CRLF line ends, tab indentation and an empty data
    // array.
    QCOMPARE(readWholeFile(path), QByteArray("{\r\n\t\"data\": [\r\n\t]\r\n}\r\n"));
    // The open callback receives the file's absolute path.
    QCOMPARE(opened, QStringList{QFileInfo(path).absoluteFilePath()});

    // A query without rows writes the captions' layout with no records.
    QVERIFY(runSql(*main, fresh, "SELECT * FROM t WHERE id < 0"));
    const QString csv = files().filePath("none.csv");
    exportTo(buttonOf(*main, "buExportCSV"), csv, Answer::No);
    // Only the caption line is written, ending in CRLF; the question was answered No, so the open
    // list stays at one entry.
    QCOMPARE(readWholeFile(csv), QByteArray("id,name,price,extra\r\n"));
    QCOMPARE(opened.size(), 1);
}

void ExportTest::failedWriteLeavesNoFileAndShowsTheSystemsMessage()
{
    QVERIFY(runSql(*main, tab, "SELECT * FROM t"));
    // A folder that cannot be written (we run as root: a missing folder).
    const QString target = files().filePath("missing/out.csv");
    h->prompts.expectFile("sdExport", target);
    h->prompts.expect("error");
    main->performClick("buExportCSV");
    QCOMPARE(h->prompts.count("exportOpen"), 0);
    // The error text is the system's own message for the missing folder.
    QVERIFY(h->prompts.asked().last().text.contains("No such file or directory"));
    QVERIFY(!QFile::exists(target));

    // A target that is a folder is refused; the folder stays as it was.
    QDir(files().path()).mkdir("adir.xlsx");
    h->prompts.expectFile("sdExport", files().filePath("adir.xlsx"));
    h->prompts.expect("error");
    main->performClick("buExportXLS");
    // The folder target is neither replaced nor joined by a stray file.
    QVERIFY(QFileInfo(files().filePath("adir.xlsx")).isDir());
    QCOMPARE(QDir(files().path()).entryList(QDir::Files | QDir::Hidden), QStringList{"export.sqlite"});
}

void ExportTest::largeResultsRefusedForExcelAndCancelled()
{
    // A result one row longer than a worksheet.
    QVERIFY(runSql(*main, tab,
                   "SELECT i FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                   "WHERE i < 1048576) SELECT i FROM n)",
                   120000));
    // The recursive count yields 1,048,576 rows, equal to kMaxWorksheetDataRows + 1, so that limit
    // is 1,048,575, the figure the refusal message gives; the refusal leaves no file.
    QVERIFY2(tab->cxDataGrid->result(), qPrintable(lastStatus(tab).message));
    QCOMPARE(tab->cxDataGrid->result()->rowCount(), kMaxWorksheetDataRows + 1);
    const QString path = files().filePath("big.xlsx");
    h->prompts.expectFile("sdExport", path);
    h->prompts.expect("error");
    main->performClick("buExportXLS");
    QVERIFY(h->prompts.asked().last().text.contains("Excel worksheet holds at most 1048575"));
    QVERIFY(!QFile::exists(path));

    // Cancel in the progress dialog of a long export: no file, no question.
    QVERIFY(runSql(
        *main, tab,
        // Wide enough that writing it outlasts the progress dialog's delay.
        "SELECT i, 'row ' || i AS t, printf('%060d', i) AS a, printf('%060d', i * 7) AS b, "
        "printf('%060d', i * 13) AS c, i * 0.5 AS d FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
        "FROM n WHERE i < 1000000) SELECT i FROM n)",
        120000));
    bool cancelled = false;
    // Every 50 ms while performClick runs the export, looks for a visible progress dialog and
    // presses its push button, which must read Cancel. The timer can fire only because events keep
    // being processed during the export; poll stops itself after one press and is stopped again in
    // case no dialog showed.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<QProgressDialog*>(w); progress && progress->isVisible()) {
                auto* button = progress->findChild<QPushButton*>();
                QVERIFY(button && button->text() == "Cancel");
                button->click();
                cancelled = true;
                poll.stop();
            }
    });
    poll.start(50);
    h->prompts.expectFile("sdExport", path);
    main->performClick("buExportXLS");
    poll.stop();
    QVERIFY(cancelled);
    QVERIFY(!tab->cxDataGrid->altRowStyleRemoved());

    // A cancelled export leaves neither the file nor a temporary one behind.
    for (ExportKind kind : {ExportKind::Csv, ExportKind::Json}) {
        // writeExport is called directly with cancel already set: for CSV and JSON it must return
        // false and leave neither a file named cancelled nor any other behind.
        ExportJob job{tab->cxDataGrid->result(), nullptr, {0}, files().filePath("cancelled"), kind};
        ExportControl control;
        control.cancel = true;
        QVERIFY(!writeExport(job, control));
    }
    QCOMPARE(QDir(files().path()).entryList(QDir::Files | QDir::Hidden), QStringList{"export.sqlite"});
}

void ExportTest::excelKeepsTextAsTyped()
{
    // Blanks at either end, XML's own characters, control characters that
    // XML cannot carry, line breaks, non-Latin text; numbers stay numbers.
    QVERIFY(runSql(*main, tab,
                   "SELECT '  padded  ' AS a, 'x<y & z>w' AS b, 'ctl' || char(1) || char(31) || 'end' AS c, "
                   "'cr' || char(13) || 'lf' || char(10) || 'tab' || char(9) AS d, 'Ωμέγα 😀' AS e, "
                   "-12.5 AS f, 9007199254740993 AS g, '' AS h, NULL AS i"));
    const QString path = files().filePath("text.xlsx");
    exportTo(buttonOf(*main, "buExportXLS"), path);
    const QJsonArray back = readBack("xlsx", path);
    // back holds the caption row and one data row.
    QCOMPARE(back.size(), 2);
    const QJsonArray row = back.at(1).toArray();
    QCOMPARE(row.at(0).toString(), QString("  padded  "));
    QCOMPARE(row.at(1).toString(), QString("x<y & z>w"));
    // Control characters in Excel's own escape form, which Excel reads
    // back as the characters (openpyxl leaves the form as it is).
    QCOMPARE(row.at(2).toString(), QString("ctl_x0001__x001F_end"));
    // A carriage return too: an XML reader would turn a bare one into a line feed.
    QCOMPARE(row.at(3).toString(), QString("cr_x000D_lf\ntab\t"));
    QCOMPARE(row.at(4).toString(), QString("Ωμέγα 😀"));
    QCOMPARE(row.at(5).toDouble(), -12.5);
    QCOMPARE(row.at(6).toDouble(), 9007199254740993.0);
    // An empty text may come back from openpyxl as null or as an empty string, while the NULL cell
    // must be null.
    QVERIFY(row.at(7).isNull() || row.at(7).toString().isEmpty());
    QVERIFY(row.at(8).isNull());
}

void ExportTest::excelWriteFailingMidwayIsReported()
{
    // Files that may grow to 256 KB only: the write fails partway, while
    // the rows are being written (as a full disk would).
    QVERIFY(runSql(*main, tab,
                   "SELECT i, 'row ' || i AS t FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                   "FROM n WHERE i < 200000) SELECT i FROM n)",
                   60000));
    const QString path = files().filePath("limited.xlsx");
    struct rlimit old {
    };
    ::getrlimit(RLIMIT_FSIZE, &old);
    // SIGXFSZ is ignored so that passing the size limit makes the write fail with EFBIG, reported
    // as File too large, instead of the signal ending the test process. The limit and handler are
    // put back right after the click, before any check can return early.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered to 256 KiB; the hard limit is untouched, so the old soft
    // limit can be set back.
    small.rlim_cur = 256 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    h->prompts.expectFile("sdExport", path);
    h->prompts.expect("error");
    main->performClick("buExportXLS");
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    QCOMPARE(h->prompts.asked().last().id, QString("error"));
    QVERIFY2(h->prompts.asked().last().text.contains("File too large"), qPrintable(h->prompts.asked().last().text));
    QCOMPARE(h->prompts.count("exportOpen"), 0);
    // Besides the error, no partial workbook or temporary file remains.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(QDir(files().path()).entryList(QDir::Files | QDir::Hidden), QStringList{"export.sqlite"});
}

void ExportTest::exportsFollowTheUmask()
{
    QVERIFY(runSql(*main, tab, "SELECT * FROM t"));
    // Returns the permission bits, special bits included, for printing in octal below; -1 if stat
    // fails.
    const auto modeOf = [](const QString& p) {
        struct stat st {
        };
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const struct {
        QToolButton* button;
        const char* file;
    } kinds[] = {{buttonOf(*main, "buExportXLS"), "m.xlsx"},
                 {buttonOf(*main, "buExportCSV"), "m.csv"},
                 {buttonOf(*main, "buExportHTML"), "m.html"},
                 {buttonOf(*main, "buExportJSON"), "m.json"}};
    // Each export makes a new file, since it is removed first, so its mode is 0666 with the
    // umask's bits cleared: 644 for 022 and 600 for 077, compared as octal text.
    for (const int mask : {022, 077}) {
        const mode_t old = ::umask(mode_t(mask));
        QStringList modes;
        for (const auto& k : kinds) {
            const QString path = files().filePath(k.file);
            QFile::remove(path);
            exportTo(k.button, path);
            modes << QString::number(modeOf(path), 8);
        }
        ::umask(old);
        const QString expected = QString::number(0666 & ~mask, 8);
        QCOMPARE(modes, QStringList({expected, expected, expected, expected}));
    }
    // A file being replaced keeps its own mode.
    const QString kept = files().filePath("m.csv");
    ::chmod(QFile::encodeName(kept).constData(), 0640);
    // Exporting over m.csv after the chmod to 0640 must keep 0640 and not take the umask's mode.
    exportTo(buttonOf(*main, "buExportCSV"), kept);
    QCOMPARE(modeOf(kept), 0640);
}

void ExportTest::excelCutsLongTextsAndSaysWhere_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("where"); // the end of the message
    QTest::addColumn<QString>("unit");  // the text that was repeated
    QTest::addColumn<int>("keptUnits"); // UTF-16 units of the cut cell
    // In SQLite, printf('%.*c', 40000, 'x') builds a text of 40,000 x characters.
    const QString x40000 = "printf('%.*c', 40000, 'x')";
    QTest::newRow("text of 40,000 characters") << "SELECT 1 AS id, " + x40000 + " AS body, 'short' AS tail"
                                               << "column \"body\" (1 cell)."
                                               << "x" << 32767;
    QTest::newRow("two-byte characters") << "SELECT 1 AS id, replace(" + x40000 + ", 'x', 'é') AS body, 'short' AS tail"
                                         << "column \"body\" (1 cell)."
                                         << "é" << 32767;
    // Each emoji takes two UTF-16 units, so the cut stops at 32,766 units, 16,383 emoji, rather
    // than split a pair at 32,767.
    QTest::newRow("characters beyond the BMP count twice")
        << "SELECT 1 AS id, replace(printf('%.*c', 20000, 'x'), 'x', '😀') AS body, 'short' AS tail"
        << "column \"body\" (1 cell)."
        << "😀" << 32766;
    // Cast to BLOB, the same bytes are still expected back as cut text.
    QTest::newRow("binary data") << "SELECT 1 AS id, CAST(" + x40000 + " AS BLOB) AS body, 'short' AS tail"
                                 << "column \"body\" (1 cell)."
                                 << "x" << 32767;
    // body is over the limit in both rows and tail in the first row only, which gives the
    // per-column cell counts in the message.
    QTest::newRow("two columns, several rows")
        << "SELECT 1 AS id, " + x40000 + " AS body, " + x40000 + " AS tail UNION ALL SELECT 2, " + x40000 + ", 'short'"
        << "columns \"body\" (2 cells), \"tail\" (1 cell)."
        << "x" << 32767;
    // A 40,000-character caption is cut too, and the message names it by its first 57 characters
    // followed by "...".
    QTest::newRow("caption") << "SELECT 1 AS id, 'b' AS body, 'short' AS \"" + QString(40000, 'c') + "\""
                             << "column \"" + QString(57, 'c') + "...\" (1 cell)."
                             << "c" << 32767;
}

void ExportTest::excelCutsLongTextsAndSaysWhere()
{
    QFETCH(QString, sql);
    QFETCH(QString, where);
    QFETCH(QString, unit);
    QFETCH(int, keptUnits);
    QVERIFY(runSql(*main, tab, sql));
    QVERIFY2(tab->cxDataGrid->result(), qPrintable(lastStatus(tab).message));
    const QString path = files().filePath("long.xlsx");
    h->prompts.expectFile("sdExport", path);
    h->prompts.expect("exportCut");
    h->prompts.expect("exportOpen", Answer::No);
    main->performClick("buExportXLS");
    // The message comes first, then the open question.
    const QStringList ids = h->prompts.askedIds();
    // The last three prompts must be the chooser, the cut message and the open question, in that
    // order; the message is the middle one, at ids.size() - 2.
    QCOMPARE(ids.mid(ids.size() - 3), QStringList({"sdExport", "exportCut", "exportOpen"}));
    const QString message = h->prompts.asked().at(ids.size() - 2).text;
    QVERIFY2(message.startsWith("An Excel cell holds at most 32,767 characters; longer texts were cut to fit in "),
             qPrintable(message));
    QVERIFY2(message.endsWith(where), qPrintable(message));

    // What fits is written: the start of the text, up to the limit.
    const QJsonArray back = readBack("xlsx", path);
    QVERIFY(back.size() >= 2);
    // The longest string anywhere, captions included, is the cut cell; for the emoji row, 32,766
    // units are expected, 16,383 repeats of a two-unit unit.
    QString longest;
    for (const QJsonValue& row : back)
        for (const QJsonValue& v : row.toArray())
            if (v.isString() && v.toString().size() > longest.size())
                longest = v.toString();
    QCOMPARE(longest.size(), keptUnits);
    QCOMPARE(longest, unit.repeated(keptUnits / unit.size()));
    // The first data row's id stays the number 1 and is not turned into text.
    QCOMPARE(back.at(1).toArray().at(0), QJsonValue(1));
}

QTEST_MAIN(ExportTest)
#include "tst_export.moc"
