// Statement parameters and substitutions: the "SQL Parameters" dialog, what
// each editor remembers, and what the statement then runs with (SQLite).
#include "run_support.h"

#include "app/worker.h"

#include "app/windows/param_form.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

// Runs `fn` on the modal parameters dialog once it is up; a dialog that
// `fn` left open is cancelled. Gives up after 10 s.
void whenParamsShown(QObject* owner, std::function<void(TparamForm*)> fn)
{
    auto* timer = new QTimer(owner);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, fn, started] {
        auto* d = qobject_cast<TparamForm*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible()) {
            if (started->elapsed() > 10000)
                timer->stop();
            return;
        }
        timer->stop();
        fn(d);
        if (d->isVisible())
            d->reject();
    });
    timer->start();
}

QString rowText(const TParam& p)
{
    return QStringList({p.Active, p.ParamName, p.ParamType, p.ParamValue.isNull() ? "<null>" : p.ParamValue.toString()})
        .join('|');
}

// The worker finishes an item a moment after its status line appears; a
// run key pressed before that is ignored, so wait for the worker first.
void waitIdle(Tmain& main, EditorTab* tab)
{
    TWorker* worker = main.dm().GetTabWorker(main.activeSessionTab());
    QElapsedTimer t;
    t.start();
    while (worker && (worker->busy() || worker->hasWorkFor(tab)) && t.elapsed() < 10000)
        QTest::qWait(5);
}

bool runIdle(Tmain& main, EditorTab* tab, const QString& sql)
{
    waitIdle(main, tab);
    return run(tab, sql);
}

} // namespace

class ParamsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstRunRememberedPerEditorAndCancel();
    void nullsAndSubstitutions();
    void decimalInTheUsersLocaleAndBadValues();
    void moreNamesThanAnEditorRemembers();
    void editingTheGridWithKeysAndMouse();

private:
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    std::unique_ptr<QObject> owner;
    QTemporaryDir files;
    EditorTab* openEditor();
    // Presses the run key and waits a moment: true when a status line came.
    bool runsSomething(EditorTab* tab, const QString& sql);
};

void ParamsTest::init()
{
    owner = std::make_unique<QObject>();
    h = std::make_unique<Harness>();
    main = h->makeMain<TestMain>();
    tiOpenOf(*main)->stop();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    tiOpenOf(*main)->stop();
}

void ParamsTest::cleanup()
{
    if (main) {
        h->prompts.setDefaultAnswer("saveChanges", Answer::No);
        main->FormClose();
        const auto& unexpected = h->prompts.unexpected();
        QVERIFY2(unexpected.isEmpty(),
                 qPrintable(unexpected.isEmpty() ? QString() : unexpected.first().id + ": " + unexpected.first().text));
    }
    owner.reset();
    main.reset();
    h.reset();
}

EditorTab* ParamsTest::openEditor()
{
    const QString file = files.filePath(QString::fromLatin1(QTest::currentTestFunction()) + ".sqlite");
    QFile(file).open(QIODevice::WriteOnly);
    storeConnection(*h->dm, "p", sqliteConnection(file));
    openConnection(*main, "p");
    return activeEditor(*main);
}

bool ParamsTest::runsSomething(EditorTab* tab, const QString& sql)
{
    waitIdle(*main, tab);
    const int before = statusLines(tab);
    pressRun(tab, sql);
    QTest::qWait(300);
    return statusLines(tab) > before;
}

void ParamsTest::firstRunRememberedPerEditorAndCancel()
{
    EditorTab* tab = openEditor();
    QVERIFY(tab);
    whenParamsShown(owner.get(), [](TparamForm* d) {
        QCOMPARE(d->windowTitle(), QString("SQL Parameters"));
        QCOMPARE(d->rowCount(), 1);
        QCOMPARE(rowText(d->row(0)), QString("1|id|String|<null>"));
        d->setCell(0, TparamForm::tcType, "Integer");
        d->setCell(0, TparamForm::tcValue, "5");
        d->buOK->click();
    });
    QVERIFY(runIdle(*main, tab, "select :id + 1 as v"));
    QCOMPARE(cell(tab, 0, 0), QString("6"));
    QCOMPARE(rowText(main->EditorParams().GetEditorParams(tab->seSQL)[0]), QString("1|id|Integer|5"));

    // The next run of the same editor starts from what was entered; a
    // cancelled dialog runs nothing and keeps what was remembered.
    whenParamsShown(owner.get(), [](TparamForm* d) {
        QCOMPARE(rowText(d->row(0)), QString("1|id|Integer|5"));
        d->setCell(0, TparamForm::tcValue, "7");
        d->buCancel->click();
    });
    QVERIFY(!runsSomething(tab, "select :id + 1 as v"));
    QCOMPARE(rowText(main->EditorParams().GetEditorParams(tab->seSQL)[0]), QString("1|id|Integer|5"));

    // Another editor starts from the defaults.
    main->performClick("buNewEditor");
    EditorTab* other = activeEditor(*main);
    QVERIFY(other != tab);
    QString seen;
    whenParamsShown(owner.get(), [&](TparamForm* d) {
        seen = rowText(d->row(0));
        d->buCancel->click();
    });
    QVERIFY(!runsSomething(other, "select :id + 1 as v"));
    QCOMPARE(seen, QString("1|id|String|<null>"));

    // A statement without names leaves the remembered entries alone.
    QVERIFY(runIdle(*main, tab, "select 1"));
    QCOMPARE(rowText(main->EditorParams().GetEditorParams(tab->seSQL)[0]), QString("1|id|Integer|5"));
}

void ParamsTest::nullsAndSubstitutions()
{
    EditorTab* tab = openEditor();
    QVERIFY(runIdle(*main, tab, "create table customers (id integer, name text)"));
    QVERIFY(runIdle(*main, tab, "insert into customers values (1, 'a')"));

    // A substitution in a statement without rows and an unticked parameter.
    whenParamsShown(owner.get(), [](TparamForm* d) {
        QCOMPARE(d->rowCount(), 2);
        QCOMPARE(rowText(d->row(0)), QString("1|name|String|<null>"));
        QCOMPARE(rowText(d->row(1)), QString("1|tab|Substitution|<null>"));
        d->setCell(0, TparamForm::tcActive, false);
        d->setCell(0, TparamForm::tcValue, "ignored");
        d->setCell(1, TparamForm::tcValue, "customers");
        d->buOK->click();
    });
    QVERIFY(runIdle(*main, tab, "insert into &tab values (2, :name)"));
    QVERIFY2(!lastStatus(tab).error, qPrintable(lastStatus(tab).message));

    // The same names in a query: the NULL really is NULL.
    whenParamsShown(owner.get(), [](TparamForm* d) {
        QCOMPARE(rowText(d->row(0)), QString("0|name|String|ignored"));
        QCOMPARE(rowText(d->row(1)), QString("1|tab|Substitution|customers"));
        d->buOK->click();
    });
    QVERIFY(runIdle(*main, tab, "select count(*) as n from &tab where name is null and :name is null"));
    QCOMPARE(cell(tab, 0, 0), QString("1"));

    // An unticked substitution pastes nothing; a name that is both kinds is
    // one substitution row (the parameter then stays unbound: NULL).
    whenParamsShown(owner.get(), [](TparamForm* d) {
        QCOMPARE(d->rowCount(), 2);
        QCOMPARE(rowText(d->row(0)), QString("1|t|Substitution|<null>"));
        QCOMPARE(rowText(d->row(1)), QString("1|x|Substitution|<null>"));
        d->setCell(0, TparamForm::tcValue, "7");
        d->setCell(1, TparamForm::tcActive, false);
        d->setCell(1, TparamForm::tcValue, "+ 100");
        d->buOK->click();
    });
    QVERIFY(runIdle(*main, tab, "select &t &x as v where :t is null"));
    QVERIFY2(!lastStatus(tab).error, qPrintable(lastStatus(tab).message));
    QCOMPARE(cell(tab, 0, 0), QString("7"));
}

void ParamsTest::decimalInTheUsersLocaleAndBadValues()
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Restore {
        QLocale l;
        ~Restore() { QLocale::setDefault(l); }
    } restore{before};

    EditorTab* tab = openEditor();
    whenParamsShown(owner.get(), [](TparamForm* d) {
        d->setCell(0, TparamForm::tcType, "Decimal");
        d->setCell(0, TparamForm::tcValue, "1,5");
        d->buOK->click();
    });
    QVERIFY(runIdle(*main, tab, "select :d = 1.5 as ok, typeof(:d) as t"));
    QCOMPARE(cell(tab, 0, 0), QString("1"));
    QCOMPARE(cell(tab, 0, 1), QString("real"));

    // A value that does not convert: the error box, nothing queued; the
    // entry is remembered as typed.
    h->prompts.expect("error");
    whenParamsShown(owner.get(), [](TparamForm* d) {
        d->setCell(0, TparamForm::tcType, "Integer");
        d->setCell(0, TparamForm::tcValue, "abc");
        d->buOK->click();
    });
    QVERIFY(!runsSomething(tab, "select :d = 1.5 as ok, typeof(:d) as t"));
    QCOMPARE(h->prompts.asked().last().text, QString("'abc' is not a valid integer value"));
    QCOMPARE(rowText(main->EditorParams().GetEditorParams(tab->seSQL)[0]), QString("1|d|Integer|abc"));

    // A row turned into a substitution names a macro the statement lacks.
    h->prompts.expect("error");
    whenParamsShown(owner.get(), [](TparamForm* d) {
        d->setCell(0, TparamForm::tcType, "Substitution");
        d->buOK->click();
    });
    QVERIFY(!runsSomething(tab, "select :d as v"));
    QCOMPARE(h->prompts.asked().last().id, QString("error"));
}

void ParamsTest::moreNamesThanAnEditorRemembers()
{
    EditorTab* tab = openEditor();
    QStringList names;
    for (int i = 1; i <= 21; ++i)
        names << QString(":p%1").arg(i, 2, 10, QChar('0'));
    const QString sql = "select " + names.join(" + ") + " as v";
    whenParamsShown(owner.get(), [](TparamForm* d) {
        QCOMPARE(d->rowCount(), 21);
        for (int k = 0; k < 21; ++k)
            d->setCell(k, TparamForm::tcValue, "1");
        d->buOK->click();
    });
    QVERIFY(runIdle(*main, tab, sql));
    QCOMPARE(cell(tab, 0, 0), QString("21")); // every row was applied
    const TParams kept = main->EditorParams().GetEditorParams(tab->seSQL);
    QCOMPARE(kept[0].ParamName, QString("p01"));
    QCOMPARE(kept[19].ParamName, QString("p20"));
    QCOMPARE(kept[19].ParamValue.toString(), QString("1"));

    whenParamsShown(owner.get(), [](TparamForm* d) {
        QCOMPARE(rowText(d->row(19)), QString("1|p20|String|1"));
        QCOMPARE(rowText(d->row(20)), QString("1|p21|String|<null>"));
        d->buCancel->click();
    });
    QVERIFY(!runsSomething(tab, sql));
}

void ParamsTest::editingTheGridWithKeysAndMouse()
{
    EditorTab* tab = openEditor();
    QStringList shown;
    whenParamsShown(owner.get(), [&](TparamForm* d) {
        QTableView* view = d->tvParams;
        QVERIFY(QTest::qWaitForWindowActive(d));
        // The grid has the focus, with the first value open for typing.
        const auto inGrid = [view] {
            QWidget* f = QApplication::focusWidget();
            return f && (f == view || view->isAncestorOf(f));
        };
        QTRY_VERIFY(inGrid());
        QAbstractItemModel* m = view->model();
        for (int r = 0; r < m->rowCount(); ++r)
            shown << m->index(r, TparamForm::tcParam).data().toString();
        // Display row 0 is "a" (sorted), appended row 1.
        QCOMPARE(view->currentIndex(), m->index(0, TparamForm::tcValue));
        QTest::keyClicks(QApplication::focusWidget(), "41");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        view->setCurrentIndex(m->index(0, TparamForm::tcType));
        view->edit(m->index(0, TparamForm::tcType));
        auto* box = view->findChild<QComboBox*>();
        QVERIFY(box);
        QCOMPARE(box->count(), 4);
        box->setCurrentText("Integer");
        QTest::keyClick(box, Qt::Key_Return);
        // Untick "b" with the mouse.
        const QRect r = view->visualRect(m->index(1, TparamForm::tcActive));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        if (d->row(0).Active == "1") // the click landed beside the box: use the key
            QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(rowText(d->row(0)), QString("0|b|String|<null>"));
        QCOMPARE(rowText(d->row(1)), QString("1|a|Integer|41"));
        QTest::keyClick(d, Qt::Key_Return); // "Execute" is the default button
    });
    QVERIFY(runIdle(*main, tab, "select :b is null as b_null, :a + 1 as a"));
    QCOMPARE(shown, QStringList({"a", "b"}));
    QCOMPARE(cell(tab, 0, 0), QString("1"));
    QCOMPARE(cell(tab, 0, 1), QString("42"));
}

QTEST_MAIN(ParamsTest)
#include "tst_params.moc"
