// Exports of a PostgreSQL result read back by Python's csv and json modules
// and openpyxl: the values the database holds, type by type.
#include "run_support.h"

#include "app/worker.h"
#include "platform/db/connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

// The reader turns each format into a list of rows with the header first and prints them as one
// JSON array. For JSON the header comes from the first object's keys. For xlsx the rows are the
// cell values of the active sheet. default=str prints any value json cannot encode, such as a
// datetime cell, as its str form.
const char* kReader = R"PY(
import csv, datetime, json, sys
kind, path = sys.argv[1], sys.argv[2]
if kind == "csv":
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
elif kind == "json":
    with open(path, encoding="utf-8") as f:
        data = json.load(f)["data"]
    rows = [list(data[0].keys())] + [list(r.values()) for r in data]
else:
    import openpyxl
    ws = openpyxl.load_workbook(path, read_only=True).active
    rows = [list(r) for r in ws.iter_rows(values_only=True)]
print(json.dumps(rows, default=str))
)PY";

// Runs the reader under python3 on the exported file and returns its rows. A run that takes over
// 60 s, exits nonzero, or prints something that is not a JSON array gives an empty array, which
// then fails the row count compare.
QJsonArray readBack(const QString& kind, const QString& path)
{
    QProcess p;
    p.start("/usr/bin/python3", {"-c", kReader, kind, path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("reader failed: %s", p.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

} // namespace

class ExportServerTest : public QObject
{
    Q_OBJECT
private slots:
    void postgresValuesReadBackTypeByType();
};

void ExportServerTest::postgresValuesReadBackTypeByType()
{
    Harness h;
    QTemporaryDir dir;
    auto main = h.makeMain<TestMain>();
    tiOpenOf(*main)->stop();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    tiOpenOf(*main)->stop();
    storeConnection(*h.dm, "pg", postgresConnection());
    openConnection(*main, "pg");
    EditorTab* tab = activeEditor(*main);
    QVERIFY(tab);
    // Two rows covering a bigint, an exact numeric with a trailing zero, a float8 written with an
    // exponent, a boolean, a leap-day timestamp, text with a comma and double quotes, non-ASCII
    // text and a typed NULL. The descending order puts 42 first.
    QVERIFY(run(tab, "select 42::bigint as id, 12.34::numeric(10,2) as amount, 0.5::float8 as ratio, true as flag, "
                     "timestamp '2024-02-29 13:45:00' as ts, 'a,\"b\"' as txt, null::text as nothing "
                     "union all select -7, -0.10, -1e10, false, timestamp '1999-12-31 00:00:00', 'ü €', null "
                     "order by id desc"));
    QCOMPARE(tab->cxDataGrid->result()->rowCount(), 2);

    // The header each reader returns: the CSV header line, the JSON object keys, the first sheet
    // row.
    const QJsonArray header = {"id", "amount", "ratio", "flag", "ts", "txt", "nothing"};
    // Each case pairs an export button with the reader kind and the two data rows as read back.
    // CSV gives only text, with NULL as "" and the float8 -1e10 as "-1e+10". xlsx gives numbers,
    // so the exact -0.10 comes back as the float -0.1.
    struct Case {
        QToolButton* button;
        QString kind;
        QJsonArray first, second;
    } cases[] = {
        {buttonOf(*main, "buExportCSV"),
         "csv",
         {"42", "12.34", "0.5", "true", "2024-02-29 13:45:00", "a,\"b\"", ""},
         {"-7", "-0.10", "-1e+10", "false", "1999-12-31 00:00:00", "ü €", ""}},
        // Exact decimals and times stay text in JSON, as their exact form.
        {buttonOf(*main, "buExportJSON"),
         "json",
         {42, "12.34", 0.5, true, "2024-02-29 13:45:00", "a,\"b\"", QJsonValue::Null},
         {-7, "-0.10", -1e10, false, "1999-12-31 00:00:00", "ü €", QJsonValue::Null}},
        {buttonOf(*main, "buExportXLS"),
         "xlsx",
         {42, 12.34, 0.5, true, "2024-02-29 13:45:00", "a,\"b\"", QJsonValue::Null},
         {-7, -0.1, -1e10, false, "1999-12-31 00:00:00", "ü €", QJsonValue::Null}},
    };
    // One file per kind in the temporary folder. Before the click, the file prompt is answered
    // with that path and the "exportOpen" question with No.
    for (const Case& c : cases) {
        const QString path = dir.filePath("pg." + c.kind);
        h.prompts.expectFile("sdExport", path);
        h.prompts.expect("exportOpen", Answer::No);
        main->performClick(c.button->objectName());
        const QJsonArray rows = readBack(c.kind, path);
        // Three rows: the header and the two data rows.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].toArray(), header);
        QCOMPARE(rows[1].toArray(), c.first);
        QCOMPARE(rows[2].toArray(), c.second);
    }
    // Closing may ask about saving the editor; that is answered No, and every other prompt during
    // the test must have been expected.
    h.prompts.setDefaultAnswer("saveChanges", Answer::No);
    main->FormClose();
    QVERIFY(h.prompts.unexpected().isEmpty());
}

QTEST_MAIN(ExportServerTest)
#include "tst_export_server.moc"
