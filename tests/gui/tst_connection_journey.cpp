// The first run of a user, end to end: an empty data folder, the connection
// dialog opening by itself, an SQLite connection saved, the manager listing
// it, Connect opening its tab, and a query whose rows show in the grid.
#include "gui_harness.h"
#include "session_test_support.h"

#include "app/windows/editor_tab.h"
#include "app/windows/session_form.h"
#include "app/windows/session_manager.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/ui/result_grid.h"
#include "platform/ui/sql_editor.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

// An SQLite file with a small table, made through the data-access layer
// (which opens existing files only). Returns the error text, if any.
QString makeShopDatabase(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.close();
    try {
        db::Connection con;
        con.setProviderName("SQLite");
        con.setDatabase(path);
        con.setOption("Direct", "True");
        con.setAutoCommit(true);
        con.connect();
        db::Statement st(&con);
        for (const char* sql : {"create table fruit (id integer primary key, name text)",
                                "insert into fruit values (1, 'apple'), (2, 'pear'), (3, 'plum')"}) {
            st.setSql(QString::fromLatin1(sql));
            st.execute();
        }
        con.disconnect();
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

QString cell(QAbstractItemModel* model, int row, int column)
{
    return model->data(model->index(row, column)).toString();
}

} // namespace

class ConnectionJourneyTest : public QObject
{
    Q_OBJECT
private slots:
    void fromAnEmptyFolderToRowsInTheGrid();
};

void ConnectionJourneyTest::fromAnEmptyFolderToRowsInTheGrid()
{
    Harness h;
    QVERIFY(!QFileInfo::exists(h.dataHome + "/Pelmar"));
    const QString file = h.dataHome + "/shop.sqlite3";
    const QString failed = makeShopDatabase(file);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    auto main = h.makeMain<Tmain>();

    ModalScript script;
    QStringList seen;
    script
        .then<TsessionForm>([&](TsessionForm& form) {
            seen << form.windowTitle();
            QTest::keyClicks(form.edSessionName, "Fruit shop");
            form.cbProvider->setCurrentIndex(form.cbProvider->findText("SQLite"));
            QTest::keyClicks(form.edDatabase, file);
            h.prompts.expect("saved");
            form.buSave->click();
        })
        .then<TsessionManager>([&](TsessionManager& m) {
            const QTreeWidgetItem* group = m.tvSessions->topLevelItem(0);
            seen << (group ? group->text(0) + ": " + (group->childCount() ? group->child(0)->text(0) : "") : "");
            if (group && group->childCount())
                m.tvSessions->setCurrentItem(group->child(0));
            m.buConnect->click();
        });
    script.start();
    main->show(); // an empty store: the add dialog opens by itself
    QTRY_VERIFY2_WITH_TIMEOUT(script.finished(), qPrintable(script.problem()), 20000);
    QCOMPARE(seen, (QStringList{"Add Database Connection", "SQLite: Fruit shop"}));
    QCOMPARE(h.prompts.asked().first().text, QString("Connection \"Fruit shop\" saved!"));

    // Connect opened the connection's tab with an editor.
    QTRY_COMPARE_WITH_TIMEOUT(pcSessionsOf(*main)->count(), 1, 10000);
    QCOMPARE(pcSessionsOf(*main)->caption(0), QString("Fruit shop"));
    QVERIFY(h.dm->new_session.isEmpty());
    EditorTab* editor = main->activeEditorTab();
    QVERIFY(editor);

    // F9 runs the query under the caret; its rows arrive in the grid.
    editor->seSQL->setText("select id, name from fruit order by id");
    editor->seSQL->setFocus();
    QTest::keyClick(editor->seSQL, Qt::Key_F9);
    QAbstractItemModel* rows = editor->cxDataGrid->view()->model();
    QTRY_COMPARE_WITH_TIMEOUT(rows->rowCount(), 3, 10000);
    QCOMPARE(rows->columnCount(), 2);
    QCOMPARE(rows->headerData(1, Qt::Horizontal).toString(), QString("name"));
    QCOMPARE(cell(rows, 0, 1), QString("apple"));
    QCOMPARE(cell(rows, 2, 0), QString("3"));
    QCOMPARE(cell(rows, 2, 1), QString("plum"));
    QVERIFY2(h.prompts.unexpected().isEmpty(), qPrintable(h.prompts.unexpected().value(0).text));
}

QTEST_MAIN(ConnectionJourneyTest)
#include "tst_connection_journey.moc"
